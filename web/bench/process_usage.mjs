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
