// A session on a headless terminal that parses each message as it comes, as an independent
// client does: the terminal's own write parses later, on a timer (a millisecond or more in
// node), which held up both the answers to the program's queries (so the program itself
// waited) and the moment a picture was seen. The load benchmark's sessions, so that its
// figures agree with the listeners' benchmark's.
import xtermHeadless from "@xterm/headless";

const { ScreenSession } = await import("../tests/support/screen.mjs");
const { RawWebSocket } = await import("../tests/support/raw_websocket.mjs");

const { Terminal } = xtermHeadless;

// Parses `bytes` now; the checks waiting on the session are run after it.
export function feed(session, bytes) {
  session.terminal._core.writeSync(bytes);
  const at = performance.now();
  for (const check of [...session.checks]) check(at);
}

// A session on `port` whose output is fed as it comes, answering the program's queries.
export async function openPromptSession(port) {
  const terminal = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, logLevel: "off" });
  if (typeof terminal._core?.writeSync !== "function") {
    throw new Error("this @xterm/headless parses nothing at once (no writeSync)");
  }
  const socket = await RawWebSocket.connect(port);
  if (socket.status !== 101) throw new Error(`session refused: ${socket.status} ${socket.body}`);
  const session = Object.assign(new ScreenSession(), { terminal, socket, checks: new Set() });
  terminal.onData((data) => socket.sendBinary(Buffer.from(data, "utf8")));
  socket.onBinary = (bytes) => feed(session, new Uint8Array(bytes));
  return session;
}

// The time (performance.now()) at which `condition()` first held after a message was
// parsed, at once if it holds already; rejects after `timeout` ms.
export function shownAt(session, condition, what, timeout) {
  if (condition()) return Promise.resolve(performance.now());
  return new Promise((resolve, reject) => {
    const check = (at) => {
      if (!condition()) return;
      session.checks.delete(check);
      clearTimeout(timer);
      resolve(at);
    };
    const timer = setTimeout(() => {
      session.checks.delete(check);
      reject(new Error(`timed out waiting for ${what}`));
    }, timeout);
    session.checks.add(check);
  });
}
