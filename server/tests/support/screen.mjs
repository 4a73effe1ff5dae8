// A terminal emulator (xterm.js, headless) on a raw WebSocket session, answering the
// program's queries as the page's terminal would, and what tests look for on it.
import xtermHeadless from "@xterm/headless";

import { RawWebSocket } from "./raw_websocket.mjs";
import { waitFor } from "./server.mjs";

const { Terminal } = xtermHeadless;

export class ScreenSession {
  // A session at `server` whose output feeds an 80 x 25 emulator; `answer` false leaves
  // the program's queries unanswered (a client that never sends anything). `from` and
  // `headers` as RawWebSocket.connect takes them.
  static async open(server, { answer = true, from, headers } = {}) {
    const session = new ScreenSession();
    session.terminal = new Terminal({ cols: 80, rows: 25, allowProposedApi: true });
    session.socket = await RawWebSocket.connect(server.port, { from, headers });
    if (session.socket.status !== 101) {
      throw new Error(`session refused: ${session.socket.status} ${session.socket.body}`);
    }
    session.socket.onBinary = (bytes) => session.terminal.write(new Uint8Array(bytes));
    if (answer) {
      session.terminal.onData((data) => session.socket.sendBinary(Buffer.from(data, "utf8")));
    }
    return session;
  }

  row(number) {
    return this.terminal.buffer.active.getLine(number - 1)?.translateToString(true) ?? "";
  }

  text() {
    return Array.from({ length: 25 }, (_, at) => this.row(at + 1)).join("\n");
  }

  // Row and column (from 1) of the cursor.
  cursor() {
    const buffer = this.terminal.buffer.active;
    return { row: buffer.cursorY + 1, column: buffer.cursorX + 1 };
  }

  async waitForText(pattern, what) {
    return waitFor(() => pattern.test(this.text()), what ?? `the screen to show ${pattern}`);
  }

  // Resolves with the time (performance.now()) of the first parsed write after which
  // `condition()` holds, at once if it holds already; rejects after `timeout` ms. Unlike
  // waitFor it sees the very write that made the change, for timing.
  whenShown(condition, what, timeout = 20000) {
    if (condition()) return Promise.resolve(performance.now());
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        watch.dispose();
        reject(new Error(`timed out waiting for ${what}`));
      }, timeout);
      const watch = this.terminal.onWriteParsed(() => {
        if (!condition()) return;
        const at = performance.now();
        clearTimeout(timer);
        watch.dispose();
        resolve(at);
      });
    });
  }

  type(text) {
    this.socket.sendBinary(Buffer.from(text, "utf8"));
  }

  // From the title screen into the courier form, its first field waiting for the handle.
  async startCourierForm() {
    await waitFor(() => this.row(23).includes("Press Enter!"), "the title screen's prompt");
    this.type("\r");
    await this.waitForText(/Courier Application[\s\S]*Codez By:/, "the menu");
    this.type("\r");
    await waitFor(() => this.row(4).includes("HANDLE") &&
                        this.cursor().row === 4 && this.cursor().column === 17,
                  "the courier form's first field");
  }
}
