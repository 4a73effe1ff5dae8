// Load on loopback, against vornapp-server or (--bare) the bare ws + node-pty server of
// bare_server.mjs, both driven the same way: SESSIONS sessions (default 50, at most 1,000)
// opened at once and left animating on the title screen, whose sliding prompt is the
// program's busiest idle state. While they animate it measures the server's CPU per session
// and per thread (a thread per core it uses), its memory per session, its system calls per
// prompt step (strace, and perf where allowed), and key to screen in a probe session beside
// them: Enter at the title to the menu's picture (the program takes the key at its next
// prompt step, up to 9 ms later), and Down and Up at the menu to the highlight. Then Enter in all of them: the time to the menu, the memory each session costs,
// the CPU while the menus wait, and how many sessions this machine could hold. The crowd's
// terminals run in worker threads, a hundred sessions each, so that the probe is never held
// up by them. Bounded: the sessions and key presses are counted, and the whole run stops
// itself after 5 minutes.
//
//   node server/bench/load_bench.mjs BUILD_DIR [SESSIONS] [--bare] [--server PATH]
//        [--program PATH] [--port PORT] [--telnet-port PORT] [--ssh-port PORT] [--hold SECONDS]
//        [--server-cores LIST]
//
// --server and --program: the server (or with --bare the bare server's program) to run, by
// default BUILD_DIR's (or $VORNAPP_SERVER and $VORNAPP); --port: the page's loopback port,
// a free one by default. --telnet-port and --ssh-port open those listeners too, and --hold
// keeps the crowd animating that long (at most 120 s) after the probe, so that another
// client can be aimed at the loaded server meanwhile (listeners_bench --attach).
// --server-cores: the server and its programs run on those cores only (taskset -c LIST), so
// that this benchmark's own clients, run on others, do not take its time.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { Worker } from "node:worker_threads";

import {
  availableMemoryKiB, cpuPercent, median, memoryKiB, percentile, runningSeconds,
  threadCpuSeconds, ioCalls,
} from "./process_usage.mjs";
import { perfCalls, straceCalls } from "./system_calls.mjs";

const MAX_SESSIONS = 1000;
const SESSIONS_PER_WORKER = 100;
const WINDOW_SECONDS = 5;
const ENTER_PROBES = 5;
const MOVES = 40;
// Places beyond the crowd's: the probes, and one whose program is still ending.
const PROBE_PLACES = ENTER_PROBES + 2;
// And a few for the clients aimed at the server while it holds the crowd.
const HELD_PLACES = 8;
const PATIENCE_MS = 120000;
const RUN_MS = 5 * 60 * 1000;

const here = path.dirname(fileURLToPath(import.meta.url));
const { values: flags, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    bare: { type: "boolean", default: false }, server: { type: "string" },
    program: { type: "string" }, port: { type: "string", default: "0" },
    "telnet-port": { type: "string" }, "ssh-port": { type: "string" },
    hold: { type: "string", default: "0" }, "server-cores": { type: "string" },
  },
});
const MAX_HOLD_SECONDS = 120;
const portOf = (name) => {
  const text = flags[name];
  if (text === undefined) return undefined;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`load_bench: --${name} is a port from 0 to 65535`);
    process.exit(2);
  }
  return port;
};
const [webPort, telnetPort, sshPort] = ["port", "telnet-port", "ssh-port"].map(portOf);
const holdSeconds = Number(flags.hold);
if (!Number.isFinite(holdSeconds) || holdSeconds < 0 || holdSeconds > MAX_HOLD_SECONDS) {
  console.error(`load_bench: --hold is a number of seconds from 0 to ${MAX_HOLD_SECONDS}`);
  process.exit(2);
}
if (flags["server-cores"] !== undefined && !/^[0-9]+([-,][0-9]+)*$/.test(flags["server-cores"])) {
  console.error("load_bench: --server-cores is a list of cores as taskset takes it (0-7 or 0,2,4)");
  process.exit(2);
}
const onCores = flags["server-cores"] === undefined ? [] : ["taskset", "-c", flags["server-cores"]];
if (flags.bare && (telnetPort !== undefined || sshPort !== undefined)) {
  console.error("load_bench: the bare server offers the page only");
  process.exit(2);
}
const build = path.resolve(positionals[0] ?? "build-release");
const sessions = Number(positionals[1] ?? 50);
if (!Number.isInteger(sessions) || sessions < 1 || sessions > MAX_SESSIONS) {
  console.error(`load_bench: SESSIONS is a whole number from 1 to ${MAX_SESSIONS}`);
  process.exit(2);
}
// Each session holds one pseudo-terminal of the kernel's limited number.
const ptyMax = Number(fs.readFileSync("/proc/sys/kernel/pty/max", "utf8"));
const ptyFree = ptyMax - Number(fs.readFileSync("/proc/sys/kernel/pty/nr", "utf8"));
if (ptyFree < sessions + PROBE_PLACES) {
  console.error(`load_bench: ${sessions + PROBE_PLACES} pseudo-terminals needed, ${ptyFree} free ` +
                "(raise kernel.pty.max)");
  process.exit(2);
}
if (flags.bare && !fs.existsSync(path.join(here, "node_modules/node-pty"))) {
  console.error("load_bench: the bare server needs its packages: run `npm ci` in server/bench/");
  process.exit(2);
}
process.env.VORNAPP_SERVER = path.resolve(flags.server ?? process.env.VORNAPP_SERVER ??
                                          path.join(build, "vornapp-server"));
process.env.VORNAPP = path.resolve(flags.program ?? process.env.VORNAPP ?? path.join(build, "vornapp"));

const { screenDifference } = await import("../tests/support/browser.mjs");
const { openPromptSession, shownAt } = await import("./prompt_screen.mjs");
const { SOURCE_DIR, TestServer, giveToServer, processesIn, waitFor } =
  await import("../tests/support/server.mjs");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ms = (value) => `${value.toFixed(1)} ms`;
const medianAnd90th = (values) =>
  `${ms(median(values))} / ${ms(percentile(values, 0.9))} (of ${values.length})`;
const line = (label, value) => console.log(`${label.padEnd(72)} ${value}`);
const loadAverage = () => os.loadavg().map((value) => value.toFixed(2)).join(", ");

// The pictures as the program means them, from the build's helper (which wants a courier
// form's answers too: blanks will do). The title's prompt row is left out; of the menu,
// the credit's row (swept after the picture) and the rows the highlight moves between.
const expected = JSON.parse(execFileSync(path.join(build, "server/tests/expected_screens"),
                                         { input: "x\n".repeat(23) }));
const splash = expected.splash.map((row, at) => (at === 22 ? null : row));
const highlightRow = expected.menu[0].map((row, at) =>
  JSON.stringify(row) !== JSON.stringify(expected.menu[1][at]));
const menuPicture = expected.menu[0].map((row, at) => (at === 22 || highlightRow[at] ? null : row));
const highlighted = (item) =>
  expected.menu[item - 1].map((row, at) => (highlightRow[at] ? row : null));

// bare_server.mjs in the same files and folders as TestServer gives vornapp-server.
async function startBareServer() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-bare-"));
  const files = path.join(root, "files");
  const folder = path.join(root, "sessions");
  for (const made of [files, folder]) fs.mkdirSync(made);
  // The board's two files, the examples, as TestServer gives them.
  for (const name of ["Vornrule.txt", "members.ans"]) {
    fs.copyFileSync(path.join(SOURCE_DIR, "examples", name), path.join(files, name));
  }
  const [command, ...prefix] = [...onCores, process.execPath];
  const child = spawn(command, [
    ...prefix, path.resolve(flags.server ?? path.join(here, "bare_server.mjs")), "--listen", `127.0.0.1:${webPort}`, "--program",
    process.env.VORNAPP, "--files", files, "--sessions", folder,
  ], { stdio: ["ignore", "ignore", "pipe"] });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  let log = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => { log += text; });
  const match = await waitFor(() => log.match(/listening on 127\.0\.0\.1:(\d+)/),
                              "the bare server to listen");
  return {
    process: child, port: Number(match[1]), sessions: folder,
    async stop() {
      child.kill("SIGTERM");
      await exited;
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// Start-up to the whole title picture and to the prompt moving, on a session's own terminal.
async function openSession(server) {
  const at = performance.now();
  const session = await openPromptSession(server.port);
  const [title, prompt] = await Promise.all([
    shownAt(session, () => screenDifference(splash, session.terminal) === "", "the title picture",
            PATIENCE_MS),
    shownAt(session, () => session.row(23).includes("Press Enter!"), "the title's prompt",
            PATIENCE_MS),
  ]);
  return { session, title: title - at, prompt: prompt - at };
}

// The next message from `worker`; a message with an error rejects.
function reply(worker) {
  return new Promise((resolve, reject) => {
    const onError = (error) => {
      worker.off("message", onMessage);
      reject(error);
    };
    const onMessage = (message) => {
      worker.off("error", onError);
      if (message.error) reject(new Error(`a crowd worker: ${message.error}`));
      else resolve(message);
    };
    worker.once("message", onMessage);
    worker.once("error", onError);
  });
}

// The prompt steps `programs` have taken so far: one write each.
const promptSteps = (programs) => programs.reduce((sum, pid) => sum + ioCalls(pid).writes, 0);

// Over `seconds`: each server thread's share of a core and the part of it spent in the
// kernel, the server's read calls, the programs' share, and the prompt steps they took.
async function usageOver(serverPid, programs, seconds) {
  const steps = () => promptSteps(programs);
  const programTime = () => programs.reduce((sum, pid) => sum + runningSeconds(pid), 0);
  const threadsBefore = threadCpuSeconds(serverPid);
  const readsBefore = ioCalls(serverPid).reads;
  const [programsBefore, stepsBefore, at] = [programTime(), steps(), performance.now()];
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - at) / 1000;
  const share = (after, before) => ((after - before) / elapsed) * 100;
  const threads = [...threadCpuSeconds(serverPid)].map(([tid, after]) => {
    const before = threadsBefore.get(tid) ?? { user: 0, system: 0, running: 0 };
    return { name: after.name, total: share(after.running, before.running),
             user: after.user - before.user, system: after.system - before.system };
  }).sort((a, b) => b.total - a.total);
  const sum = (field) => threads.reduce((total, thread) => total + thread[field], 0);
  const ticks = sum("user") + sum("system");
  return { threads, total: sum("total"), kernel: ticks > 0 ? sum("system") / ticks : 0,
           reads: ioCalls(serverPid).reads - readsBefore,
           programs: share(programTime(), programsBefore), steps: steps() - stepsBefore, elapsed };
}

// Key to screen in a probe session while the crowd animates: Enter at the title to the
// menu's picture, once in each of ENTER_PROBES fresh sessions, then in the last of them
// Down and Up at the menu to the highlight, MOVES times. A short pause of no fixed length
// comes before each key, so that keys fall at every phase of the crowd's steps.
async function probe(server) {
  const enters = [];
  let session;
  for (let round = 0; round < ENTER_PROBES; ++round) {
    session?.socket.vanish();
    ({ session } = await openSession(server));
    await sleep(100 + Math.random() * 100);
    const at = performance.now();
    session.type("\r");
    enters.push(await shownAt(
      session, () => screenDifference(menuPicture, session.terminal) === "", "the probe's menu",
      PATIENCE_MS) - at);
  }
  await shownAt(session, () => screenDifference(expected.menu[0], session.terminal) === "",
                "the menu's first item lit", PATIENCE_MS);
  const cursorKey = (final) =>
    (session.terminal.modes.applicationCursorKeysMode ? "\x1bO" : "\x1b[") + final;
  const moves = [];
  for (let move = 0; move < MOVES; ++move) {
    const item = move % 2 === 0 ? 2 : 1;
    const lit = highlighted(item);
    await sleep(20 + Math.random() * 20);
    const at = performance.now();
    session.type(cursorKey(item === 2 ? "B" : "A"));
    moves.push(await shownAt(session, () => screenDifference(lit, session.terminal) === "",
                             `item ${item} lit`, PATIENCE_MS) - at);
  }
  session.socket.vanish();
  return { enters, moves };
}

function perStep(count, steps) {
  return steps > 0 ? (count / steps).toFixed(2) : "no steps";
}

function describeStrace(traced) {
  if (traced.unavailable) return `not measured: ${traced.unavailable}`;
  const calls = traced.byCall.slice(0, 5).map(({ name, calls, errors }) =>
    `${name} ${perStep(calls, traced.sampled)}` +
    (errors ? ` (${perStep(errors, traced.sampled)} failed)` : ""));
  return `${perStep(traced.total, traced.sampled)}: ${calls.join(", ")}`;
}

const available = availableMemoryKiB();
const loadAtStart = loadAverage();
let server;
let stateFolder;
const workers = [];
// Past the deadline the server is asked to end its sessions, and given a few seconds.
const deadline = setTimeout(() => {
  console.error("load_bench: stopped after 5 minutes");
  for (const worker of workers) worker.terminate();
  server?.process.on("exit", () => process.exit(1));
  server?.process.kill("SIGTERM");
  setTimeout(() => process.exit(1), 5000);
}, RUN_MS);

try {
  const moreListeners = [];
  if (telnetPort !== undefined) moreListeners.push("--telnet", `127.0.0.1:${telnetPort}`);
  if (sshPort !== undefined) {
    stateFolder = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-load-state-"));
    giveToServer(stateFolder);
    moreListeners.push("--ssh", `127.0.0.1:${sshPort}`, "--state", stateFolder);
  }
  server = flags.bare ? await startBareServer() : await TestServer.start({
    listen: `127.0.0.1:${webPort}`, command: onCores,
    args: ["--max-sessions", String(sessions + PROBE_PLACES + HELD_PLACES), "--idle-timeout",
           "600", ...moreListeners],
  });
  const serverPid = server.process.pid;
  const serverBefore = memoryKiB(serverPid);

  // One at a time first.
  const alone = [];
  for (let round = 0; round < 10; ++round) {
    const { session, title } = await openSession(server);
    alone.push(title);
    session.socket.vanish();
    await waitFor(() => processesIn(server.sessions).length === 0, "the lone session's end");
  }

  // Then the crowd, all at once, left animating.
  const workerCount = Math.ceil(sessions / SESSIONS_PER_WORKER);
  const started = [];
  for (let at = 0; at < workerCount; ++at) {
    const count = Math.floor(sessions / workerCount) + (at < sessions % workerCount ? 1 : 0);
    const worker = new Worker(new URL("./animating_sessions.mjs", import.meta.url), {
      workerData: { port: server.port, count, splash, menuPicture },
    });
    workers.push(worker);
    started.push(reply(worker));
  }
  const startups = (await Promise.all(started)).flatMap((message) => message.started);
  const programs = processesIn(server.sessions);
  await sleep(1000);  // the last start-ups' work is over

  const animating = await usageOver(serverPid, programs, WINDOW_SECONDS);
  const serverAnimating = memoryKiB(serverPid);
  const steps = () => promptSteps(programs);
  const counted = await perfCalls(serverPid, WINDOW_SECONDS, steps);
  const traced = await straceCalls(serverPid, WINDOW_SECONDS, steps);
  await sleep(2000);  // what piled up while strace held the server is sent
  const keys = await probe(server);
  if (holdSeconds > 0) {
    const ports = [`page ${server.port}`];
    for (const [name, pattern] of [["telnet", /listening for telnet on 127\.0\.0\.1:(\d+)/],
                                   ["ssh", /listening for SSH on 127\.0\.0\.1:(\d+)/]]) {
      const found = server.log?.match(pattern);
      if (found) ports.push(`${name} ${found[1]}`);
    }
    console.log(`load_bench: holding ${sessions} sessions animating for ${holdSeconds} s ` +
                `(${ports.join(", ")}); load average ${loadAverage()}`);
    await sleep(holdSeconds * 1000);
  }

  const menus = (await Promise.all(workers.map((worker) => {
    const menu = reply(worker);
    worker.postMessage("enter");
    return menu;
  }))).flatMap((message) => message.menus);
  await sleep(2000);  // the credit sweeps end

  const memory = programs.map(memoryKiB);
  const serverAfter = memoryKiB(serverPid);
  const [idleServer, idlePrograms] = await Promise.all([cpuPercent([serverPid], 10),
                                                        cpuPercent(programs, 10)]);

  const programPss = memory.reduce((sum, one) => sum + one.pss, 0) / programs.length;
  const programRss = memory.reduce((sum, one) => sum + one.rss, 0) / programs.length;
  const serverShare = Math.max(0, serverAnimating.rss - serverBefore.rss) / sessions;
  const perSessionKiB = programPss + serverShare;
  const busiest = animating.threads[0];
  const byMemory = Math.floor(available / perSessionKiB);
  const byCpu = Math.floor((os.cpus().length * 100) / ((animating.total + animating.programs) /
                                                        sessions));
  // A thread is full when it takes one whole core.
  const byServerThread = Math.floor((sessions * 100) / busiest.total);
  const titles = startups.map((one) => one.title);
  const prompts = startups.map((one) => one.prompt);
  const stepRate = animating.steps / animating.elapsed / sessions;
  // The threads that take a part worth naming of the server's time, at most eight.
  const busy = animating.threads.filter((thread) => thread.total >= animating.total / 50)
    .slice(0, 8);

  console.log(`${flags.bare ? "bare ws + node-pty server" : "vornapp-server"}: ${sessions} ` +
              `sessions animating on loopback, ${os.cpus().length} cores, ` +
              `${Math.round(available / 1024)} MiB available, load average ${loadAtStart} at the start`);
  line("one session alone: start-up to the title picture", `${ms(median(alone))} (median of 10)`);
  line("all at once: start-up to the title picture (median, 90th, max)",
       `${ms(median(titles))} / ${ms(percentile(titles, 0.9))} / ${ms(Math.max(...titles))}`);
  line("all at once: start-up to the prompt moving (median)", ms(median(prompts)));
  line("animating: prompt steps a second per session (the programs' writes)", stepRate.toFixed(1));
  line("animating: server CPU, all its threads (the kernel's part)",
       `${animating.total.toFixed(1)} % of one core (${(animating.kernel * 100).toFixed(0)} %)`);
  line("animating: server CPU per session", `${(animating.total / sessions).toFixed(3)} % of one core`);
  line("animating: server CPU per core used (its busy threads, % of a core each)",
       busy.map((thread) => `${thread.name} ${thread.total.toFixed(1)}`).join(", "));
  line("animating: programs' CPU per session", `${(animating.programs / sessions).toFixed(3)} % of one core`);
  line("animating: server memory per session (its RSS growth)", `${serverShare.toFixed(1)} KiB`);
  line("animating: server RSS", `${(serverAnimating.rss / 1024).toFixed(1)} MiB`);
  line(`animating: server system calls per prompt step (perf, ${WINDOW_SECONDS} s)`,
       counted.unavailable ? `not measured: ${counted.unavailable}`
                           : perStep(counted.total, counted.sampled));
  line("animating: server read calls per prompt step, failed ones too (/proc io)",
       perStep(animating.reads, animating.steps));
  // strace stops the server at every call; slowed, it takes several steps a read, so its
  // count is lower than the untraced one, but it names the calls.
  line(`animating: server system calls per prompt step (strace -c -f, ${WINDOW_SECONDS} s, slowed)`,
       describeStrace(traced));
  line("key to screen beside them: Enter at the title to the menu (median, 90th)",
       medianAnd90th(keys.enters));
  line("key to screen beside them: Down/Up at the menu to the highlight (median, 90th)",
       medianAnd90th(keys.moves));
  line("all at once: Enter to the menu's picture (median, 90th)", medianAnd90th(menus));
  line("memory per session: program PSS (RSS)",
       `${(programPss / 1024).toFixed(2)} MiB (${(programRss / 1024).toFixed(2)} MiB)`);
  line("server RSS with all sessions at the menu", `${(serverAfter.rss / 1024).toFixed(1)} MiB`);
  line("CPU while the menus wait: server, programs",
       `${idleServer.toFixed(2)} %, ${idlePrograms.toFixed(2)} % of one core`);
  line("sessions before memory runs out", `${byMemory}`);
  line("sessions animating before CPU runs out", `${byCpu}`);
  line("sessions animating before the server's busiest thread is full", `${byServerThread}`);
  line("pseudo-terminals the kernel allows (kernel.pty.max)", `${ptyMax}`);
  const limits = [[byMemory, "memory"], [byCpu, "the machine's CPU on the title screen"],
                  [byServerThread, "the server's busiest thread on the title screen"],
                  [ptyMax, "the kernel's pseudo-terminals"]].sort((a, b) => a[0] - b[0]);
  line("so this machine holds at once", `about ${limits[0][0]} sessions (${limits[0][1]} ` +
       "limits it; sessions waiting at the menu or in a form cost no CPU)");
  line("load average at the end", loadAverage());

  await Promise.all(workers.map((worker) => {
    const left = reply(worker);
    worker.postMessage("leave");
    return left;
  }));
} finally {
  for (const worker of workers) await worker.terminate();
  await server?.stop();
  if (stateFolder) fs.rmSync(stateFolder, { recursive: true, force: true });
  clearTimeout(deadline);
}
