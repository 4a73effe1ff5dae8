// What processes cost, from /proc: CPU time and memory.
import fs from "node:fs";

const TICKS_PER_SECOND = 100;  // USER_HZ on Linux

// User + system CPU seconds of `pid` so far.
export function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

// Each thread of `pid` by thread id: its name, its user and system CPU seconds so far (in
// clock ticks), and the seconds it has run (the scheduler's own count, in nanoseconds).
export function threadCpuSeconds(pid) {
  const threads = new Map();
  let tids = [];
  try {
    tids = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return threads;
  }
  for (const tid of tids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const schedstat = fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      threads.set(tid, { name, user: Number(fields[11]) / TICKS_PER_SECOND,
                         system: Number(fields[12]) / TICKS_PER_SECOND,
                         running: Number(schedstat.split(" ")[0]) / 1e9 });
    } catch {
      // ended meanwhile
    }
  }
  return threads;
}

// The seconds all of `pid`'s threads have run so far.
export function runningSeconds(pid) {
  let total = 0;
  for (const thread of threadCpuSeconds(pid).values()) total += thread.running;
  return total;
}

// The read and write system calls `pid` has made so far, failed ones too (/proc/PID/io;
// calls on sockets through sendmsg and recvmsg are not among them). A program on the title
// screen writes once a prompt step.
export function ioCalls(pid) {
  try {
    const io = fs.readFileSync(`/proc/${pid}/io`, "utf8");
    return { reads: Number(io.match(/^syscr:\s+(\d+)/m)[1]),
             writes: Number(io.match(/^syscw:\s+(\d+)/m)[1]) };
  } catch {
    return { reads: 0, writes: 0 };
  }
}

// Resident and proportional set size of `pid`, in KiB.
export function memoryKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
    return { rss: field("Rss"), pss: field("Pss") };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

export function availableMemoryKiB() {
  const info = fs.readFileSync("/proc/meminfo", "utf8");
  return Number(info.match(/^MemAvailable:\s+(\d+) kB/m)[1]);
}

// The share of one core that `pids` take over `seconds`, in percent.
export async function cpuPercent(pids, seconds) {
  const total = () => pids.reduce((sum, pid) => sum + cpuSeconds(pid), 0);
  const before = total();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return ((total() - before) / seconds) * 100;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}
