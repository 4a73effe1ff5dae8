// The system calls a running process makes over a few seconds, two ways. strace -c -f gives
// each call's count and needs no root where one may trace one's own processes (Yama's
// ptrace_scope 0, or no Yama), but it stops the process at every call and so slows it.
// perf's count of the raw_syscalls:sys_enter tracepoint costs next to nothing but needs
// root (or perf_event_paranoid -1 with tracefs readable). Each takes `sample`, called as the
// window opens and as it closes, and gives its growth over the window beside the counts; each
// resolves with `{ unavailable }` and the tool's reason when it cannot run.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function start(command, args) {
  const child = spawn(command, args, { stdio: ["ignore", "ignore", "pipe"] });
  const run = { child, errors: "", failed: null };
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => { run.errors += text; });
  run.ended = new Promise((resolve) => {
    child.on("error", (error) => { run.failed = error.message; resolve(); });
    child.on("exit", resolve);
  });
  return run;
}

function outputFile(tool) {
  return path.join(os.tmpdir(), `load_bench-${tool}-${process.pid}-${Date.now()}.txt`);
}

// strace's table: each call's count and errors, most called first, and the total.
function parseStraceTable(text) {
  const byCall = [];
  let total = 0;
  for (const row of text.split("\n")) {
    const cells = row.trim().split(/\s+/);
    if (cells.length < 5 || !/^\d+(\.\d+)?$/.test(cells[0])) continue;
    const calls = Number(cells[3]);
    const errors = cells.length === 6 ? Number(cells[4]) : 0;
    if (cells.at(-1) === "total") total = calls;
    else byCall.push({ name: cells.at(-1), calls, errors });
  }
  return { total, byCall: byCall.sort((a, b) => b.calls - a.calls) };
}

export async function straceCalls(pid, seconds, sample) {
  const file = outputFile("strace");
  const run = start("strace", ["-c", "-f", "-p", String(pid), "-o", file]);
  // The window opens as it names the process it attached to; any other thread follows
  // within moments.
  for (let waited = 0; !/attached/.test(run.errors); waited += 20) {
    if (run.failed || run.child.exitCode !== null || waited > 10000) {
      run.child.kill("SIGKILL");
      await run.ended;
      fs.rmSync(file, { force: true });
      return { unavailable: run.failed ?? (run.errors.trim().split("\n")[0] || "did not attach") };
    }
    await sleep(20);
  }
  const before = sample();
  await sleep(seconds * 1000);
  const sampled = sample() - before;
  run.child.kill("SIGINT");
  await run.ended;
  const table = fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "";
  fs.rmSync(file, { force: true });
  return { ...parseStraceTable(table), sampled, seconds };
}

// perf prints the count every quarter of a second; `sample` is taken as each count arrives,
// so that the two cover the same window, from the first count to the last.
export async function perfCalls(pid, seconds, sample) {
  const run = start("perf", ["stat", "-I", "250", "-x,", "-e", "raw_syscalls:sys_enter",
                             "-p", String(pid), "--", "sleep", String(seconds)]);
  const counts = [];
  const samples = [];
  let partial = "";
  run.child.stderr.on("data", (text) => {
    const rows = (partial + text).split("\n");
    partial = rows.pop();
    for (const row of rows) {
      const cells = row.trim().split(",");
      if (cells[3] !== "raw_syscalls:sys_enter") continue;
      counts.push(Number(cells[1]));
      samples.push(sample());
    }
  });
  await run.ended;
  if (run.failed || counts.length < 2 || !counts.every(Number.isFinite)) {
    const reason = run.failed ?? run.errors.split("\n").find((row) => /not|denied|perm|error/i.test(row));
    return { unavailable: `perf cannot count raw_syscalls:sys_enter here (it needs root, or ` +
                          `perf_event_paranoid -1 and a readable tracefs): ${reason?.trim() || "no count"}` };
  }
  const total = counts.slice(1).reduce((sum, count) => sum + count, 0);
  return { total, sampled: samples.at(-1) - samples[0], seconds };
}
