// Load on loopback: SESSIONS sessions (default 50) opened at once, each driven to the menu
// by a headless terminal; prints the start-up time per session, the memory each costs, the
// CPU the server and the programs take on the title screen and while the menu waits, and
// how many sessions this machine could hold before memory or CPU runs out. Bounded: at
// most 500 sessions, and the whole run stops itself after 3 minutes.
//
//   node web/bench/load_bench.mjs BUILD_DIR [SESSIONS]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import {
  availableMemoryKiB, cpuPercent, median, memoryKiB, percentile,
} from "./process_usage.mjs";

const build = path.resolve(process.argv[2] ?? "build-release");
const sessions = Math.min(Number(process.argv[3] ?? 50), 500);
process.env.VORNAPP_WEB ??= path.join(build, "vornapp-web");
process.env.VORNAPP ??= path.join(build, "vornapp");
const deadline = setTimeout(() => {
  console.error("load_bench: stopped after 3 minutes");
  process.exit(1);
}, 180000);

const { screenDifference } = await import("../tests/support/browser.mjs");
const { ScreenSession } = await import("../tests/support/screen.mjs");

// The title picture as the program means it, its prompt's row left out (from the build's
// helper, which wants a courier form's answers too: blanks will do).
const splash = JSON.parse(execFileSync(path.join(build, "web/tests/expected_screens"),
                                       { input: "x\n".repeat(23) })).splash;
splash[22] = null;
const { TestServer, processesIn, waitFor } = await import("../tests/support/server.mjs");

const server = await TestServer.start({
  args: ["--max-sessions", String(sessions), "--idle-timeout", "600"],
});
const serverPid = server.process.pid;
const available = availableMemoryKiB();
const serverBefore = memoryKiB(serverPid);

// Start-up to the whole title picture, measured on a session's own terminal.
async function startSession(started) {
  const at = performance.now();
  const session = await ScreenSession.open(server);
  started.push(session);
  let picture = 0;
  const watch = session.terminal.onWriteParsed(() => {
    if (screenDifference(splash, session.terminal) !== "") return;
    picture = performance.now() - at;
    watch.dispose();
  });
  await waitFor(() => session.row(23).includes("Press Enter!"), "the title's prompt", 60000);
  return { session, title: picture, prompt: performance.now() - at };
}

// One at a time first, then all at once.
const alone = [];
for (let round = 0; round < 10; ++round) {
  const solo = [];
  alone.push((await startSession(solo)).title);
  solo[0].socket.vanish();
  await waitFor(() => processesIn(server.sessions).length === 0, "the lone session's end");
}
const started = [];
const titles = await Promise.all(Array.from({ length: sessions }, () => startSession(started)));
const programs = processesIn(server.sessions);

const titleServer = await cpuPercent([serverPid], 5);
const titlePrograms = await cpuPercent(programs, 5);

const menus = await Promise.all(titles.map(async ({ session }) => {
  const at = performance.now();
  session.type("\r");
  await waitFor(() => /Codez By:/.test(session.text()),
                "the menu", 60000);
  return performance.now() - at;
}));
await new Promise((resolve) => setTimeout(resolve, 2000));  // the credit sweep ends

const memory = programs.map(memoryKiB);
const serverAfter = memoryKiB(serverPid);
const idleServer = await cpuPercent([serverPid], 10);
const idlePrograms = await cpuPercent(programs, 10);

const programPss = memory.reduce((sum, one) => sum + one.pss, 0) / programs.length;
const programRss = memory.reduce((sum, one) => sum + one.rss, 0) / programs.length;
const serverShare = Math.max(0, serverAfter.rss - serverBefore.rss) / sessions;
const perSessionKiB = programPss + serverShare;
const perTitleCpu = (titleServer + titlePrograms) / sessions;
const byMemory = Math.floor(available / perSessionKiB);
const byCpu = Math.floor((os.cpus().length * 100) / perTitleCpu);
// The server is one thread: it is full when it takes one whole core.
const byServerThread = Math.floor((sessions * 100) / titleServer);
// Each session holds one pseudo-terminal of the kernel's limited number.
const ptyMax = Number(fs.readFileSync("/proc/sys/kernel/pty/max", "utf8"));
const startups = titles.map((one) => one.title);
const prompts = titles.map((one) => one.prompt);

const line = (label, value) => console.log(`${label.padEnd(64)} ${value}`);
console.log(`${sessions} sessions at once on loopback, ${os.cpus().length} cores, ` +
            `${Math.round(available / 1024)} MiB available at the start`);
line("one session alone: start-up to the title picture", `${median(alone).toFixed(0)} ms (median of 10)`);
line("all at once: start-up to the title picture (median, 90th, max)",
     `${median(startups).toFixed(0)} / ${percentile(startups, 0.9).toFixed(0)} / ` +
     `${Math.max(...startups).toFixed(0)} ms`);
line("all at once: start-up to the prompt moving (median)", `${median(prompts).toFixed(0)} ms`);
line("all at once: Enter to the menu (median)", `${median(menus).toFixed(0)} ms`);
line("memory per session: program PSS (RSS)",
     `${(programPss / 1024).toFixed(2)} MiB (${(programRss / 1024).toFixed(2)} MiB)`);
line("memory per session: server's growth", `${(serverShare / 1024).toFixed(2)} MiB`);
line("server RSS with all sessions", `${(serverAfter.rss / 1024).toFixed(1)} MiB`);
line("CPU on the title screen: server, programs",
     `${titleServer.toFixed(1)} %, ${titlePrograms.toFixed(1)} % of one core`);
line("CPU while the menus wait: server, programs",
     `${idleServer.toFixed(2)} %, ${idlePrograms.toFixed(2)} % of one core`);
line("sessions before memory runs out", `${byMemory}`);
line("sessions on the title screen before CPU runs out", `${byCpu}`);
line("sessions on the title screen before the server's thread is full", `${byServerThread}`);
line("pseudo-terminals the kernel allows (kernel.pty.max)", `${ptyMax}`);
const limits = [[byMemory, "memory"], [byCpu, "the machine's CPU on the title screen"],
                [byServerThread, "the server's one thread on the title screen"],
                [ptyMax, "the kernel's pseudo-terminals"]].sort((a, b) => a[0] - b[0]);
line("so this machine holds at once", `about ${limits[0][0]} sessions (${limits[0][1]} ` +
     "limits it; sessions waiting at the menu or in a form cost no CPU)");

for (const session of started) session.socket.vanish();
await server.stop();
clearTimeout(deadline);
