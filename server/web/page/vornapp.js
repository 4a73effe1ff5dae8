// The page's side of a session: an 80 x 25 terminal in the PC's colours, joined to the
// server's WebSocket at /ws. Binary messages carry the terminal's bytes both ways; the
// server's one text message, {"end":"..."}, says how the session ended. The screen is
// scaled to the window by its font size alone: the terminal stays 80 x 25, and the page
// never sends a resize.
(function () {
  "use strict";

  const FONT = '"VORN DejaVu Sans Mono"';
  const FIRST_FONT_SIZE = 18;
  // The font sizes tried when fitting the screen, in CSS pixels.
  const SMALLEST_FONT_SIZE = 4;
  const FONT_SIZE_STEP = 0.25;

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
    timeout: "The session was ended after a long time without a key. No application.",
    stopped: "The server was stopped, and the session with it.",
    error: "The server could not start a session just now. Please try again later.",
    time_limit: "The session was ended at the longest time a session may last. No application.",
    refused: "Your application was not accepted: enough came from your address this hour.",
  };
  const NEVER_OPENED =
    "No session could be opened: all places may be taken, or the server is not reachable. " +
    "Please try again in a few minutes.";
  const LOST = "The connection was lost, and the session has ended.";
  const HELP_KEYS = "Keys: Up, Down and Enter in the menu; type each answer and press Enter. " +
    "Tab goes to the program: F6 leaves the screen for the page's controls, Shift+F6 too.";
  const HELP_TOUCH =
    "Tap Up, Down and Enter to work the menu; Keyboard brings up the keyboard for each answer.";
  // The key that takes the focus out of the screen to the page's controls (the program has no
  // use for it), Shift with it to the last of them.
  const LEAVE_KEY = "F6";
  // How soon after the terminal has drawn the screen is looked at for a screen reader.
  const READING_PAUSE = 200;

  // What the on-screen keys send: the same bytes as the keys themselves in this terminal,
  // the cursor keys as its cursor key mode has them (ESC [ A, or ESC O A once the program
  // has asked for application cursor keys), Backspace as DEL.
  const cursorKey = (modes, final) =>
    "\x1b" + (modes.applicationCursorKeysMode ? "O" : "[") + final;
  const ON_SCREEN_KEYS = {
    up: (modes) => cursorKey(modes, "A"),
    down: (modes) => cursorKey(modes, "B"),
    enter: () => "\r",
    escape: () => "\x1b",
    backspace: () => "\x7f",
  };

  const page = document.getElementById("page");
  const stage = document.getElementById("stage");
  const screen = document.getElementById("screen");
  const keys = document.getElementById("keys");
  const status = document.getElementById("status");
  const notice = document.getElementById("notice");
  const noticeText = document.getElementById("notice-text");
  const again = document.getElementById("again");
  const reader = document.getElementById("reader");
  const reading = document.getElementById("reading");
  const Reading = window.VornappScreenReading;
  const encoder = new TextEncoder();
  page.hidden = false;
  document.getElementById("loading").hidden = true;

  const terminal = new Terminal({
    cols: 80,
    rows: 25,
    fontFamily: FONT + ", monospace",
    fontSize: FIRST_FONT_SIZE,
    lineHeight: 1,
    letterSpacing: 0,
    scrollback: 0,
    cursorStyle: "underline",
    cursorBlink: true,
    theme: PC_THEME,
    screenReaderMode: readerWanted(),
  });

  // What the tests and the curious can see: the terminal and how the session went.
  const state = { terminal: terminal, phase: "connecting", end: null };
  window.vornapp = state;

  let socket = null;

  // --- The screen's size ---

  // The page's height is what the visitor sees: the visual viewport, unzoomed, which an
  // on-screen keyboard makes smaller.
  function followViewport() {
    const view = window.visualViewport;
    const height = view ? view.height * view.scale : window.innerHeight;
    document.documentElement.style.setProperty("--page-height", height + "px");
  }

  function screenFits(width, height) {
    const box = screen.getBoundingClientRect();
    return box.width <= width && box.height <= height;
  }

  // The largest font size (in steps) at which the screen, border and all, fits the stage.
  // The terminal measures its cells from the font, rounded to the display's pixels, so the
  // size worked out in proportion is only the first guess, tried a few steps either way.
  function fitScreen() {
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    const now = screen.getBoundingClientRect();
    if (!terminal.element || !now.width || !now.height) return;
    const steps = Math.floor(terminal.options.fontSize / FONT_SIZE_STEP *
                             Math.min(width / now.width, height / now.height));
    let size = Math.max(SMALLEST_FONT_SIZE, steps * FONT_SIZE_STEP);
    terminal.options.fontSize = size;
    for (let tries = 0; tries < 40 && size > SMALLEST_FONT_SIZE && !screenFits(width, height);
         ++tries) {
      size -= FONT_SIZE_STEP;
      terminal.options.fontSize = size;
    }
    for (let tries = 0; tries < 8; ++tries) {
      terminal.options.fontSize = size + FONT_SIZE_STEP;
      if (!screenFits(width, height)) {
        terminal.options.fontSize = size;
        break;
      }
      size += FONT_SIZE_STEP;
    }
  }

  let fitPending = false;
  function fitSoon() {
    if (fitPending) return;
    fitPending = true;
    requestAnimationFrame(function () {
      fitPending = false;
      fitScreen();
    });
  }

  // --- Touch: the on-screen keys ---

  // A device whose main pointer is a finger, or one that has been touched. (A machine with
  // no pointer at all cannot hover either, so "no hover" alone does not tell a phone.)
  const coarsePointer = matchMedia("(pointer: coarse)");
  let touchSeen = false;

  function showKeysIfTouch() {
    const touch = touchSeen || coarsePointer.matches;
    keys.hidden = !touch;
    if (state.phase === "running") status.textContent = touch ? HELP_TOUCH : HELP_KEYS;
  }

  // A key tapped leaves the focus where it was, so that an open keyboard stays open (or a
  // closed one closed); a key clicked with a mouse or pressed from the keyboard gives the
  // focus back to the screen, which takes the keys again.
  let lastPointer = "";
  keys.addEventListener("pointerdown", function (event) { lastPointer = event.pointerType; });
  keys.addEventListener("mousedown", function (event) { event.preventDefault(); });
  keys.addEventListener("click", function (event) {
    const button = event.target.closest("button");
    const tapped = event.detail > 0 && lastPointer === "touch";
    lastPointer = "";
    if (!button) return;
    if (button.id === "keyboard") {
      terminal.focus();
      return;
    }
    const key = ON_SCREEN_KEYS[button.dataset.key];
    if (key) terminal.input(key(terminal.modes), true);
    if (!tapped) terminal.focus();
  });

  // --- The keyboard's way out of the screen ---

  // The page's controls that can take the focus now, in the page's order.
  function controls() {
    return Array.from(page.querySelectorAll("button, input")).filter(function (control) {
      return !control.disabled && control.getClientRects().length > 0;
    });
  }

  // The screen keeps Tab for the program; the leave key moves the focus on to the first of
  // the page's controls (with Shift, to the last), from where Tab and Shift+Tab go on as
  // anywhere on a page.
  terminal.attachCustomKeyEventHandler(function (event) {
    if (event.key !== LEAVE_KEY || event.ctrlKey || event.altKey || event.metaKey) return true;
    if (event.type === "keydown") {
      event.preventDefault();
      const all = controls();
      const next = event.shiftKey ? all[all.length - 1] : all[0];
      if (next) next.focus();
    }
    return false;
  });

  // --- Screen reader mode, remembered in this browser ---

  function readerWanted() {
    try {
      return localStorage.getItem("vornapp.screenReaderMode") === "on";
    } catch (ignored) {
      return false;  // no storage here
    }
  }

  // xterm.js's own live region tells every character written, the title's prompt many
  // times a second among them; the page's own region (below) tells the screen's state
  // instead, so xterm.js's is kept silent.
  function quietTerminalRegion() {
    const region = screen.querySelector(".xterm-accessibility .live-region");
    if (!region) return;
    region.setAttribute("aria-live", "off");
    region.setAttribute("aria-hidden", "true");
  }

  reader.checked = terminal.options.screenReaderMode;
  reader.addEventListener("change", function () {
    terminal.options.screenReaderMode = reader.checked;
    quietTerminalRegion();
    try {
      localStorage.setItem("vornapp.screenReaderMode", reader.checked ? "on" : "off");
    } catch (ignored) {
      // not remembered, then
    }
    terminal.focus();
  });

  // --- What a screen reader is told, in the page's polite live region ---

  const announcer = new Reading.Announcer();
  let lookPending = null;
  state.announced = [];

  function announce(words) {
    if (!words) return;
    state.announced.push(words);
    reading.textContent = words;
  }

  function lookSoon() {
    if (lookPending !== null) return;
    lookPending = setTimeout(function () {
      lookPending = null;
      if (state.phase !== "running") return;
      const look = announcer.look(Reading.screenOf(terminal.buffer.active));
      announce(look.words);
      if (look.settling) lookSoon();
    }, READING_PAUSE);
  }
  terminal.onWriteParsed(lookSoon);

  // --- The session ---

  function show(text, button) {
    const answered = announcer.answered(Reading.screenOf(terminal.buffer.active));
    const sentence = (words) => (/[.!?]$/.test(words) ? words : words + ".");
    announce([answered, text, "To begin a new session, press the button " + button]
      .filter(Boolean).map(sentence).join(" "));
    noticeText.textContent = text;
    again.textContent = button;
    notice.hidden = false;
    again.focus();
  }

  function connect() {
    notice.hidden = true;
    terminal.reset();
    terminal.focus();
    state.phase = "connecting";
    state.end = null;
    announcer.reset();
    status.textContent = "Connecting…";
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const current = new WebSocket(scheme + "//" + location.host + "/ws");
    current.binaryType = "arraybuffer";
    socket = current;
    let opened = false;

    current.onopen = function () {
      opened = true;
      state.phase = "running";
      showKeysIfTouch();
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
      if (state.end && ENDINGS[state.end]) show(ENDINGS[state.end], "Start again");
      else if (opened) show(LOST, "Start again");
      else show(NEVER_OPENED, "Try again");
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

  coarsePointer.addEventListener("change", showKeysIfTouch);
  window.addEventListener("touchstart", function () {
    touchSeen = true;
    showKeysIfTouch();
  }, { once: true, passive: true });
  showKeysIfTouch();

  followViewport();
  if (window.visualViewport) window.visualViewport.addEventListener("resize", followViewport);
  window.addEventListener("resize", followViewport);
  window.addEventListener("orientationchange", followViewport);

  // The font first, so that the terminal measures its cells with it.
  document.fonts.load(FIRST_FONT_SIZE + "px " + FONT).catch(function () {}).then(function () {
    terminal.open(screen);
    terminal.textarea.setAttribute("aria-describedby", "status");
    quietTerminalRegion();
    fitScreen();
    // The stage changes size with the window, a turned phone, an on-screen keyboard, and the
    // rows beneath it; the screen follows.
    new ResizeObserver(fitSoon).observe(stage);
    connect();
  });
})();
