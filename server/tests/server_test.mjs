// vornapp-server against hostile and careless clients, over loopback: every failure ends in a
// clear refusal or a cleanly ended session (program gone, directory removed, nothing in the
// inbox), and the server goes on serving.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";
import zlib from "node:zlib";

import { OPCODE, RawWebSocket, frame, httpGet } from "./support/raw_websocket.mjs";
import { ScreenSession } from "./support/screen.mjs";
import { TestServer, giveToServer, isRunning, processesIn, waitFor } from "./support/server.mjs";

const ASSETS = process.env.VORNAPP_SERVER_ASSETS;

// The session's program's processes, once it has started.
async function programOf(server) {
  return waitFor(() => {
    const pids = processesIn(server.sessions);
    return pids.length ? pids : null;
  }, "the session's program");
}

// The session numbered `number` has ended for `cause`, and left nothing behind.
async function assertEndedClean(server, number, cause, pids) {
  const line = await server.waitForLog(new RegExp(`session ${number} end: ([^\\n]*)`));
  assert.match(line[1], new RegExp(`^${cause}, no application, \\d+ bytes in, \\d+ bytes out$`));
  await waitFor(() => pids.every((pid) => !isRunning(pid)), "the program's processes to end");
  assert.deepEqual(server.inboxFiles(), []);
  await waitFor(() => server.sessionDirectories().length === 0, "the directory's removal");
}

test("serves the page and nothing outside its asset folder, however the URL is put",
     async () => {
  const place = fs.mkdtempSync(path.join(path.dirname(ASSETS), "escape-test-"));
  const assets = path.join(place, "assets");
  fs.cpSync(ASSETS, assets, { recursive: true });
  fs.writeFileSync(path.join(place, "secret.txt"), "SECRET");
  fs.symlinkSync(path.join(place, "secret.txt"), path.join(assets, "leak.txt"));
  fs.symlinkSync(place, path.join(assets, "up"));
  giveToServer(place);  // the secret too: only the server's own rules keep it in
  const server = await TestServer.start({ assets });
  try {
    const page = await httpGet(server.port, "/");
    assert.equal(page.status, 200);
    assert.match(page.body, /<title>VORN application<\/title>/);
    assert.match(page.head, /Content-Security-Policy: default-src 'none'/);
    assert.equal((await httpGet(server.port, "/xterm.js")).status, 200);

    for (const target of ["/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
                          "/.%2e/secret.txt", "/..%5csecret.txt", "/leak.txt",
                          "/up/secret.txt", "/up/assets/index.html", "//secret.txt",
                          `/${"../".repeat(10)}etc/passwd`, "/licences/../../secret.txt"]) {
      const answer = await httpGet(server.port, target);
      assert.ok(answer.status === 404 || answer.status === 400, `${target}: ${answer.status}`);
      assert.doesNotMatch(answer.body, /SECRET|root:/, target);
    }
  } finally {
    await server.stop();
    fs.rmSync(place, { recursive: true, force: true });
  }
});

// A response's header by name, or undefined.
function headerOf(answer, name) {
  const line = answer.head.split("\r\n")
    .find((text) => text.toLowerCase().startsWith(`${name.toLowerCase()}:`));
  return line?.slice(name.length + 1).trim();
}

test("serves each file compressed as the browser takes it, hashed names kept, others validated",
     async () => {
  const place = fs.mkdtempSync(path.join(path.dirname(ASSETS), "coding-test-"));
  const assets = path.join(place, "assets");
  fs.cpSync(ASSETS, assets, { recursive: true });
  giveToServer(place);
  const server = await TestServer.start({ assets });
  try {
    const BROWSER = { "Accept-Encoding": "gzip, deflate, br, zstd" };
    const plain = await httpGet(server.port, "/");
    assert.equal(headerOf(plain, "Content-Encoding"), undefined);
    const plainBody = Buffer.from(plain.body, "latin1");
    const br = await httpGet(server.port, "/", BROWSER);
    assert.equal(headerOf(br, "Content-Encoding"), "br");
    assert.deepEqual(zlib.brotliDecompressSync(Buffer.from(br.body, "latin1")), plainBody);
    const gzip = await httpGet(server.port, "/", { "Accept-Encoding": "gzip;q=1, br;q=0.5" });
    assert.equal(headerOf(gzip, "Content-Encoding"), "gzip");
    assert.deepEqual(zlib.gunzipSync(Buffer.from(gzip.body, "latin1")), plainBody);
    for (const answer of [plain, br, gzip]) {
      assert.equal(answer.status, 200);
      assert.equal(headerOf(answer, "Vary"), "Accept-Encoding");
      assert.equal(headerOf(answer, "Cache-Control"), "no-cache");
      assert.match(headerOf(answer, "ETag"), /^"[^"]+"$/, "a strong tag");
      assert.match(headerOf(answer, "Last-Modified"), /^\w{3}, \d{2} \w{3} \d{4} [\d:]{8} GMT$/);
      assert.match(answer.head, /Content-Security-Policy: default-src 'none'/);
    }
    assert.equal(new Set([plain, br, gzip].map((answer) => headerOf(answer, "ETag"))).size, 3,
                 "each coding its own tag");

    // The copy a browser holds is answered 304, with no body; another coding's tag is not it.
    const current = await httpGet(server.port, "/",
                                  { ...BROWSER, "If-None-Match": headerOf(br, "ETag") });
    assert.equal(current.status, 304);
    assert.equal(current.body, "");
    assert.equal(headerOf(current, "ETag"), headerOf(br, "ETag"));
    assert.equal(headerOf(current, "Vary"), "Accept-Encoding");
    assert.match(current.head, /X-Content-Type-Options: nosniff/);
    const otherTag = { ...BROWSER, "If-None-Match": headerOf(gzip, "ETag") };
    assert.equal((await httpGet(server.port, "/", otherTag)).status, 200);
    const since = { "If-Modified-Since": headerOf(plain, "Last-Modified") };
    assert.equal((await httpGet(server.port, "/", since)).status, 304);

    // The page names hashed copies, which are kept a year; their plain names stay asked again.
    const start = plainBody.toString().match(/src="(start\.[0-9a-f]{8}\.js)"/)[1];
    assert.match(plainBody.toString(), /href="xterm\.[0-9a-f]{8}\.css"/);
    const loader = await httpGet(server.port, `/${start}`, BROWSER);
    assert.equal(loader.status, 200);
    assert.equal(headerOf(loader, "Cache-Control"), "public, max-age=31536000, immutable");
    const terminal = zlib.brotliDecompressSync(Buffer.from(loader.body, "latin1")).toString()
      .match(/"(xterm\.[0-9a-f]{8}\.js)"/)[1];
    const hashed = await httpGet(server.port, `/${terminal}`, BROWSER);
    assert.equal(headerOf(hashed, "Cache-Control"), "public, max-age=31536000, immutable");
    assert.equal(headerOf(hashed, "Content-Encoding"), "br");
    const unhashed = await httpGet(server.port, "/xterm.js", BROWSER);
    assert.equal(headerOf(unhashed, "Cache-Control"), "no-cache");

    // Where a compressed copy is missing the next one the browser takes goes, else the file.
    fs.rmSync(path.join(assets, "index.html.br"));
    assert.equal(headerOf(await httpGet(server.port, "/", BROWSER), "Content-Encoding"), "gzip");
    fs.rmSync(path.join(assets, "index.html.gz"));
    const left = await httpGet(server.port, "/", BROWSER);
    assert.equal(headerOf(left, "Content-Encoding"), undefined);
    assert.deepEqual(Buffer.from(left.body, "latin1"), plainBody);
    assert.equal((await httpGet(server.port, "/index.html.gz")).status, 404);
  } finally {
    await server.stop();
    fs.rmSync(place, { recursive: true, force: true });
  }
});

test("refuses a WebSocket from another page's origin, or with none", async () => {
  const server = await TestServer.start();
  try {
    for (const origin of ["http://evil.example", `http://127.0.0.1:${server.port + 1}`, null]) {
      const socket = await RawWebSocket.connect(server.port, { origin });
      assert.equal(socket.status, 403, `origin ${origin}`);
      await socket.ended;
    }
    assert.deepEqual(server.sessionDirectories(), []);
    assert.equal((await httpGet(server.port, "/ws")).status, 426);  // not an upgrade
  } finally {
    await server.stop();
  }
});

test("a malformed frame ends its session with the protocol's close code", async () => {
  const cases = [
    { name: "unmasked frame", bytes: frame(OPCODE.binary, Buffer.from("x"), { mask: false }),
      close: 1002 },
    { name: "reserved opcode", bytes: frame(3, Buffer.from("x")), close: 1002 },
    { name: "reserved bit set", bytes: frame(OPCODE.binary, Buffer.from("x"), { rsv: 4 }),
      close: 1002 },
    { name: "control frame over 125 bytes", bytes: frame(OPCODE.ping, Buffer.alloc(126)),
      close: 1002 },
    { name: "fragmented ping", bytes: frame(OPCODE.ping, Buffer.from("x"), { fin: false }),
      close: 1002 },
    { name: "continuation with nothing to continue",
      bytes: frame(OPCODE.continuation, Buffer.from("x")), close: 1002 },
    { name: "text that is not UTF-8", bytes: frame(OPCODE.text, Buffer.from([0xc3, 0x28])),
      close: 1007 },
    { name: "text that is not a resize", bytes: frame(OPCODE.text, Buffer.from("hello")),
      close: 1008 },
    { name: "resize beyond 200 x 100",
      bytes: frame(OPCODE.text, Buffer.from('{"cols":201,"rows":100}')), close: 1008 },
  ];
  const server = await TestServer.start();
  try {
    await Promise.all(cases.map(async (one) => {
      const session = await ScreenSession.open(server);
      await waitFor(() => session.row(23).includes("Press Enter!"), `${one.name}: the title`);
      session.socket.sendRaw(one.bytes);
      await session.socket.ended;
      assert.equal(session.socket.closeCode, one.close, one.name);
    }));
    await waitFor(() => (server.log.match(/session \d+ end: protocol error, no application/g)
                         ?? []).length === cases.length, "every session's end in the log");
    await waitFor(() => processesIn(server.sessions).length === 0, "every program to end");
    await waitFor(() => server.sessionDirectories().length === 0, "every directory's removal");
    // The server goes on serving.
    const after = await ScreenSession.open(server);
    await waitFor(() => after.row(23).includes("Press Enter!"), "a new session's title");
  } finally {
    await server.stop();
  }
});

test("a 10 MB message is refused at its header with close 1009", async () => {
  const server = await TestServer.start();
  try {
    const session = await ScreenSession.open(server);
    const pids = await programOf(server);
    // The header announces 10 MB and the client then waits for the answer. None of the
    // payload is sent: bytes the server has not read when it closes make its kernel answer
    // with a reset, which can overtake the close frame and lose it.
    session.socket.sendRaw(frame(OPCODE.binary, Buffer.alloc(0), { length: 10 * 1024 * 1024 }));
    await session.socket.ended;
    assert.equal(session.socket.closeCode, 1009);
    await assertEndedClean(server, 1, "protocol error", pids);
  } finally {
    await server.stop();
  }
});

test("over --max-sessions a visitor gets a clear refusal, and a place once one ends",
     async () => {
  const server = await TestServer.start({ args: ["--max-sessions", "2"] });
  try {
    const first = await ScreenSession.open(server);
    await ScreenSession.open(server);
    const refused = await RawWebSocket.connect(server.port);
    assert.equal(refused.status, 503);
    await refused.ended;
    assert.match(refused.body, /All places are taken/);
    const page = await httpGet(server.port, "/");
    assert.equal(page.status, 503);
    assert.match(page.body, /All places are taken/);
    assert.match(server.log, /refused a session: all 2 places taken/);

    first.socket.vanish();
    await server.waitForLog(/session 1 end: visitor left/);
    const next = await ScreenSession.open(server);
    await waitFor(() => next.row(23).includes("Press Enter!"), "the new session's title");
    // Two sessions still running when the server is told to stop: stop() checks that
    // they are ended and their directories removed.
    const pids = processesIn(server.sessions);
    assert.equal(pids.length, 2);
    await server.stop();
    assert.ok(pids.every((pid) => !isRunning(pid)));
  } finally {
    if (server.process.exitCode === null) await server.stop();
  }
});

test("a visitor who vanishes mid-form leaves no file, no directory, no process", async () => {
  const server = await TestServer.start();
  try {
    const session = await ScreenSession.open(server);
    await session.startCourierForm();
    session.type("Ra");
    const pids = await programOf(server);
    session.socket.vanish();
    await assertEndedClean(server, 1, "visitor left", pids);
  } finally {
    await server.stop();
  }
});

test("a session that never sends anything ends at the idle timeout", async () => {
  const server = await TestServer.start({ args: ["--idle-timeout", "1"] });
  try {
    const session = await ScreenSession.open(server, { answer: false });
    const pids = await programOf(server);
    await session.socket.ended;
    assert.deepEqual(session.socket.texts, ['{"end":"timeout"}']);
    assert.equal(session.socket.closeCode, 1000);
    await assertEndedClean(server, 1, "idle timeout", pids);
  } finally {
    await server.stop();
  }
});

// The silence is timed from the last message: each Down goes just after a ping, where a timer
// that only looked once per interval would ping nearly two intervals after the highlight's
// update.
test("a quiet page is pinged --ping-interval after the last message, not up to twice that",
     async () => {
  const server = await TestServer.start({ args: ["--ping-interval", "1"] });
  try {
    const session = await ScreenSession.open(server);
    await waitFor(() => session.row(23).includes("Press Enter!"), "the title screen's prompt");
    session.type("\r");
    await session.waitForText(/Courier Application[\s\S]*Codez By:/, "the menu");
    let lastMessage = performance.now();
    const toTerminal = session.socket.listener;
    session.socket.onBinary = (bytes) => {
      lastMessage = performance.now();
      toTerminal(bytes);
    };
    const silenceBeforePing = () => new Promise((resolve) => {
      session.socket.onPing = () => {
        const at = performance.now();
        resolve(at - lastMessage);
        lastMessage = at;
      };
    });
    await silenceBeforePing();
    for (let round = 1; round <= 3; ++round) {
      const down = session.terminal.modes.applicationCursorKeysMode ? "\x1bOB" : "\x1b[B";
      const silence = silenceBeforePing();
      session.type(down);
      const waited = await silence;
      assert.ok(waited >= 950 && waited <= 1500,
                `round ${round}: the ping came ${Math.round(waited)} ms after the last message`);
    }
  } finally {
    await server.stop();
  }
});
