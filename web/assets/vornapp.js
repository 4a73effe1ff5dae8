// The page's side of a session: an 80 x 25 terminal in the PC's colours, joined to the
// server's WebSocket at /ws. Binary messages carry the terminal's bytes both ways; the
// server's one text message, {"end":"..."}, says how the session ended.
(function () {
  "use strict";

  const FONT = '"VORN DejaVu Sans Mono"';

  // The PC's sixteen text colours, in the terminal's (ANSI) order.
  const PC_THEME = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
    brightYellow: "#ffff55", brightBlue: "#5555ff", brightMagenta: "#ff55ff",
    brightCyan: "#55ffff", brightWhite: "#ffffff",
  };

  const ENDINGS = {
    received: "Your application was received. Thank you!",
    none: "The program has ended. No application was written.",
    timeout: "The session was ended after a long time without a key. No application was written.",
    stopped: "The server was stopped, and the session with it.",
    error: "The server could not start a session just now. Please try again later.",
  };
  const NEVER_OPENED =
    "No session could be opened: all places may be taken, or the server is not reachable. " +
    "Please try again in a few minutes.";
  const LOST = "The connection was lost, and the session has ended.";

  const status = document.getElementById("status");
  const notice = document.getElementById("notice");
  const noticeText = document.getElementById("notice-text");
  const again = document.getElementById("again");
  const encoder = new TextEncoder();

  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    fontFamily: FONT + ", monospace",
    fontSize: 18,
    lineHeight: 1,
    letterSpacing: 0,
    scrollback: 0,
    cursorStyle: "underline",
    cursorBlink: true,
    theme: PC_THEME,
  });

  // What the tests and the curious can see: the terminal and how the session went.
  const state = { terminal: terminal, phase: "connecting", end: null };
  window.vornapp = state;

  let socket = null;

  function show(text) {
    noticeText.textContent = text;
    notice.hidden = false;
    again.focus();
  }

  function connect() {
    notice.hidden = true;
    terminal.reset();
    terminal.focus();
    state.phase = "connecting";
    state.end = null;
    status.textContent = "Connecting…";
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const current = new WebSocket(scheme + "//" + location.host + "/ws");
    current.binaryType = "arraybuffer";
    socket = current;
    let opened = false;

    current.onopen = function () {
      opened = true;
      state.phase = "running";
      status.textContent = "Keys: Up, Down and Enter in the menu; type each answer and press Enter.";
    };
    current.onmessage = function (event) {
      if (typeof event.data === "string") {
        try {
          const message = JSON.parse(event.data);
          if (message && typeof message.end === "string") state.end = message.end;
        } catch (ignored) {
          // not a message of ours
        }
        return;
      }
      terminal.write(new Uint8Array(event.data));
    };
    current.onclose = function () {
      if (socket !== current) return;
      socket = null;
      state.phase = "ended";
      status.textContent = "";
      if (state.end && ENDINGS[state.end]) show(ENDINGS[state.end]);
      else show(opened ? LOST : NEVER_OPENED);
    };
  }

  function send(bytes) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(bytes);
  }

  terminal.onData(function (data) { send(encoder.encode(data)); });
  terminal.onBinary(function (data) {
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 0xff;
    send(bytes);
  });
  again.addEventListener("click", connect);

  // The font first, so that the terminal measures its cells with it.
  document.fonts.load("18px " + FONT).catch(function () {}).then(function () {
    terminal.open(document.getElementById("screen"));
    connect();
  });
})();
