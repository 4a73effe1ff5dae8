// vornapp-server's web page against clients who would shut others out, over loopback, each
// load bounded: half-open connections by the hundred under a small descriptor limit, one
// address hoarding places, a session kept busy for ever, scripted applications, a forged
// proxy header; and the stop with sessions open, and the drop from root. The addresses
// 127.0.0.2 and on stand for other clients than 127.0.0.1.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import test from "node:test";

import { ANSWERS } from "./support/courier_form.mjs";
import { RawWebSocket, httpGet } from "./support/raw_websocket.mjs";
import { ScreenSession } from "./support/screen.mjs";
import {
  RUNNING_AS_ROOT, TEST_USER, TestServer, processesIn, testUserIds, waitFor,
} from "./support/server.mjs";

// The server under a limit of 256 open files, as under a small LimitNOFILE.
const SMALL_LIMIT = ["prlimit", "--nofile=256:256", "--"];

// A connection from `from` that sends the start of a request and never its end.
function halfOpen(port, from) {
  const socket = net.connect({ port, host: "127.0.0.1", localAddress: from });
  const connection = { socket, closed: false };
  connection.connected = new Promise((resolve) => socket.on("connect", resolve));
  socket.on("connect", () => socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  socket.on("error", () => {});  // a reset from the server is what some get
  socket.on("close", () => { connection.closed = true; });
  return connection;
}

// `promise`, or a rejection naming `what` after `ms`: a visitor who is kept waiting fails.
function within(ms, promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took over ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function titleOf(session) {
  await waitFor(() => session.row(23).includes("Press Enter!"), "the title screen");
}

async function completeCourierForm(session) {
  await session.startCourierForm();
  for (const answer of ANSWERS) session.type(`${answer}\r`);
  await session.socket.ended;
  return session.socket.texts;
}

test("half-open connections from one address are cut off at its cap, and others get in",
     async () => {
  const server = await TestServer.start({ addressCaps: true, command: SMALL_LIMIT });
  const flood = Array.from({ length: 300 }, () => halfOpen(server.port, "127.0.0.1"));
  try {
    await Promise.all(flood.map((connection) => connection.connected));
    // All but the 16 an address may hold are closed at once, not after a timeout.
    await waitFor(() => flood.filter((connection) => connection.closed).length === 300 - 16,
                  "the connections past the cap to be closed", 10000);
    const page = await within(5000, httpGet(server.port, "/", {}, { from: "127.0.0.2" }),
                              "the page for another address");
    assert.equal(page.status, 200);
    const visitor = await within(5000, ScreenSession.open(server, { from: "127.0.0.2" }),
                                 "a session for another address");
    await titleOf(visitor);
    assert.equal(flood.filter((connection) => !connection.closed).length, 16);
    // 284 refusals make a line or two in the log, each naming the address.
    const lines = server.log.match(
      /127\.0\.0\.1 refused a web connection: its address has 16 connections open/g);
    assert.ok(lines.length >= 1 && lines.length <= 2, server.log);
    await server.waitForLog(/127\.0\.0\.2 web session 1 start, 80x25/);
  } finally {
    for (const connection of flood) connection.socket.destroy();
    await server.stop();
  }
});

test("a header that never ends is cut off at its deadline, and a flood from many addresses " +
     "leaves the running session alone", async () => {
  const server = await TestServer.start({ addressCaps: true, command: SMALL_LIMIT });
  const visitor = await ScreenSession.open(server, { from: "127.0.0.2" });
  const flood = [];
  let trickle;
  try {
    await titleOf(visitor);
    const started = Date.now();
    // One sends its header a byte a second; ten addresses open 16 each, more than the
    // descriptors a limit of 256 leaves beside the sessions'.
    trickle = net.connect({ port: server.port, host: "127.0.0.1", localAddress: "127.0.0.3" });
    trickle.on("error", () => {});
    let trickleClosed = false;
    trickle.on("close", () => { trickleClosed = true; });
    const bytes = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    let sent = 0;
    const dripping = setInterval(() => {
      if (!trickle.destroyed) trickle.write(bytes[sent++ % bytes.length]);
    }, 1000);
    for (let address = 10; address < 20; ++address) {
      for (let at = 0; at < 16; ++at) flood.push(halfOpen(server.port, `127.0.0.${address}`));
    }
    await server.waitForLog(
      /refused a web connection: the descriptors left are kept for the sessions/);
    visitor.type("\r");
    await visitor.waitForText(/Courier Application[\s\S]*Codez By:/, "the running session's menu");
    await waitFor(() => trickleClosed && flood.every((connection) => connection.closed),
                  "every unfinished header to be cut off", 20000);
    clearInterval(dripping);
    assert.ok(Date.now() - started < 20000);
    const page = await within(5000, httpGet(server.port, "/", {}, { from: "127.0.0.30" }),
                              "the page once the flood is gone");
    assert.equal(page.status, 200);
  } finally {
    trickle?.destroy();
    for (const connection of flood) connection.socket.destroy();
    await server.stop();
  }
});

test("one address hoarding places is refused past its cap, and another still gets a session",
     async () => {
  const server = await TestServer.start({ addressCaps: true, args: ["--max-sessions", "5"] });
  try {
    const hoard = [];
    for (let at = 0; at < 4; ++at) hoard.push(await ScreenSession.open(server));
    const fifth = await RawWebSocket.connect(server.port);
    assert.equal(fifth.status, 429);
    await fifth.ended;
    assert.match(fifth.body, /Too many sessions are open from your address/);
    const other = await ScreenSession.open(server, { from: "127.0.0.2" });
    await titleOf(other);
    await server.waitForLog(/127\.0\.0\.1 refused a session: its address has 4 sessions open/);
    await server.waitForLog(/127\.0\.0\.2 web session 5 start, /);
  } finally {
    await server.stop();
  }
});

test("a session kept busy ends at --max-session-length all the same", async () => {
  const server = await TestServer.start({ args: ["--max-session-length", "2"] });
  try {
    const session = await ScreenSession.open(server);
    await titleOf(session);
    const busy = setInterval(() => session.type("x"), 300);  // never idle
    await session.socket.ended;
    clearInterval(busy);
    assert.deepEqual(session.socket.texts, ['{"end":"time_limit"}']);
    assert.equal(session.socket.closeCode, 1000);
    await server.waitForLog(
      /127\.0\.0\.1 web session 1 end: time limit, no application, \d+ bytes/);
  } finally {
    await server.stop();
  }
});

test("behind a trusted proxy the client is the header's; from anywhere else the header is " +
     "ignored", async () => {
  const server = await TestServer.start({
    addressCaps: true, args: ["--trust-proxy", "127.0.0.2", "--max-sessions-per-address", "1"],
  });
  const through = (client) => ({ from: "127.0.0.2", headers: { "X-Forwarded-For": client } });
  try {
    // Two visitors through the proxy are two clients, each with its own cap ...
    const first = await ScreenSession.open(server, through("198.51.100.7"));
    const second = await ScreenSession.open(server, through("192.0.2.66, 198.51.100.8"));
    await titleOf(first);
    await titleOf(second);
    const again = await RawWebSocket.connect(server.port, through("198.51.100.7"));
    assert.equal(again.status, 429);
    // ... and a client that names itself, not through the proxy, is its own address.
    const direct = await ScreenSession.open(server,
                                            { headers: { "X-Forwarded-For": "203.0.113.9" } });
    await titleOf(direct);
    const forged = await RawWebSocket.connect(server.port,
                                              { headers: { "X-Forwarded-For": "203.0.113.10" } });
    assert.equal(forged.status, 429);
    await server.waitForLog(/198\.51\.100\.7 web session 1 start, /);
    await server.waitForLog(/198\.51\.100\.8 web session 2 start, /);
    // (The forged one's refusal is of the same kind within seconds: counted, not logged again.)
    await server.waitForLog(/198\.51\.100\.7 refused a session: its address has 1 sessions open/);
    await server.waitForLog(/127\.0\.0\.1 web session 3 start, /);
    assert.doesNotMatch(server.log, /203\.0\.113|192\.0\.2\.66/);
    first.socket.vanish();
    await server.waitForLog(/198\.51\.100\.7 web session 1 end: visitor left/);
  } finally {
    await server.stop();
  }
});

test("past --max-applications-per-address-hour an application is not accepted, and the " +
     "address's sessions are refused at their start", async () => {
  const server = await TestServer.start({
    addressCaps: true, args: ["--max-applications-per-address-hour", "1"],
  });
  try {
    // Two sessions of one address at once: the first application is accepted, the second not.
    const first = await ScreenSession.open(server);
    const second = await ScreenSession.open(server);
    assert.deepEqual(await completeCourierForm(first), ['{"end":"received"}']);
    assert.deepEqual(await completeCourierForm(second), ['{"end":"refused"}']);
    assert.equal(second.socket.closeCode, 1000);
    assert.equal(server.inboxFiles().length, 1);
    await server.waitForLog(new RegExp(
      "127\\.0\\.0\\.1 web session 2 end: program ended, application not accepted \\(its " +
      "address handed in 1 applications within the hour\\), removed"));
    await waitFor(() => server.sessionDirectories().length === 0, "the refused one's removal");
    // From then on the address is told at once, on the page and at the session's start.
    const page = await httpGet(server.port, "/");
    assert.equal(page.status, 429);
    assert.match(page.body, /Enough applications have come from your address this hour/);
    const third = await RawWebSocket.connect(server.port);
    assert.equal(third.status, 429);
    await server.waitForLog(
      /127\.0\.0\.1 refused a session: its address handed in 1 applications within/);
    const other = await ScreenSession.open(server, { from: "127.0.0.2" });
    await titleOf(other);
  } finally {
    await server.stop();
  }
});

test("on SIGTERM every one of 8 sessions gets its end message and a close", async () => {
  const server = await TestServer.start();
  const sessions = [];
  for (let at = 0; at < 8; ++at) sessions.push(await ScreenSession.open(server));
  await Promise.all(sessions.map(titleOf));
  const stopped = server.stop();
  await Promise.all(sessions.map((session) => session.socket.ended));
  for (const [at, session] of sessions.entries()) {
    assert.deepEqual(session.socket.texts, ['{"end":"stopped"}'], `session ${at + 1}`);
    assert.equal(session.socket.closeCode, 1000, `session ${at + 1}`);
  }
  await stopped;
});

test("started as root, the server and every program run as --user, never as root",
     { skip: !RUNNING_AS_ROOT && "the tests do not run as root" }, async () => {
  const refused = spawnSync(process.env.VORNAPP_SERVER, ["--listen", "127.0.0.1:0"],
                            { encoding: "utf8", timeout: 20000 });
  assert.equal(refused.status, 1);
  assert.match(refused.stderr, /started as root: give --user NAME/);

  const server = await TestServer.start();
  try {
    const session = await ScreenSession.open(server);
    await titleOf(session);
    const { uid, gid } = testUserIds();
    const programs = processesIn(server.sessions);
    assert.ok(programs.length > 0);
    for (const pid of [server.process.pid, ...programs]) {
      const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
      assert.match(status, new RegExp(`^Uid:\\t${uid}\\t${uid}\\t${uid}\\t${uid}$`, "m"), `${pid}`);
      assert.match(status, new RegExp(`^Gid:\\t${gid}\\t${gid}\\t${gid}\\t${gid}$`, "m"), `${pid}`);
      assert.match(status, new RegExp(`^Groups:\\t${gid} ?$`, "m"), `${pid}`);
    }
    await server.waitForLog(new RegExp(`running as ${TEST_USER}\\n`));
    // What the server made, it made as that user.
    const run = path.join(server.sessions, fs.readdirSync(server.sessions)[0]);
    for (const made of [server.inbox, run]) {
      assert.equal(fs.statSync(made).uid, uid, made);
    }
  } finally {
    await server.stop();
  }
});
