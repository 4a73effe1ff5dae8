// Headless browsers for the tests and benchmarks: Debian's chromium (or $CHROMIUM) and
// Debian's firefox-esr (or $FIREFOX, driven by WebDriver BiDi), never a downloaded browser,
// started with the flags and preferences that keep them off the network, in a fresh profile
// that is removed afterwards.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

// The engines the page's browser tests run in.
export const ENGINES = ["chromium", "firefox"];

function findOnPath(variable, names) {
  if (process.env[variable]) return process.env[variable];
  for (const folder of (process.env.PATH ?? "").split(":")) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`no ${names[0]} on PATH: install it (scripts/install-build-deps --tests) ` +
                  `or name it in $${variable}`);
}

export function findChromium() {
  return findOnPath("CHROMIUM", ["chromium", "chromium-browser"]);
}

// Firefox ESR, kept from every service it would reach out to by itself.
const FIREFOX_PREFERENCES = {
  "app.update.enabled": false,
  "browser.safebrowsing.malware.enabled": false,
  "browser.safebrowsing.phishing.enabled": false,
  "browser.shell.checkDefaultBrowser": false,
  "datareporting.policy.dataSubmissionEnabled": false,
  "extensions.update.enabled": false,
  "network.captive-portal-service.enabled": false,
  "network.connectivity-service.enabled": false,
  "network.dns.disablePrefetch": true,
  "network.http.speculative-parallel-limit": 0,
  "toolkit.telemetry.enabled": false,
  "browser.newtabpage.enabled": false,
  "browser.startup.homepage": "about:blank",
  "remote.prefs.recommended": true,
};

// Starts `engine` ("chromium" by default, or "firefox"); `close` ends it and removes its
// profile.
export async function launchBrowser(engine = "chromium") {
  if (engine === "firefox") return launchFirefox();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-server-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: findChromium(), headless: true, args, userDataDir: profile,
    protocolTimeout: 120000,
  });
  return {
    browser,
    engine,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function launchFirefox() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-server-firefox-"));
  const browser = await puppeteer.launch({
    browser: "firefox", protocol: "webDriverBiDi", executablePath: findOnPath("FIREFOX", ["firefox-esr", "firefox"]),
    headless: true, userDataDir: profile, extraPrefsFirefox: FIREFOX_PREFERENCES,
    protocolTimeout: 120000,
  });
  return {
    browser,
    engine: "firefox",
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A terminal's cells (the page's, by default) against a screen the program means (from
// expected_screens: [character, PC foreground, PC background, blink] a cell; a row given as
// null is left out). Returns the first difference as text, or "" when they agree. A blank
// shows no ink, so only its background counts. It uses nothing outside itself, so that it
// can be installed in the page.
export function screenDifference(expected, terminal = window.vornapp.terminal) {
  const ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7];
  const pcColour = (isDefault, isPalette, value, fallback) => {
    if (isDefault) return fallback;
    if (!isPalette || value > 15) return -1;
    return ANSI_TO_PC[value & 7] + (value & 8);
  };
  const blank = (code) => code === 0x20 || code === 0xa0 || code === 0;
  const buffer = terminal.buffer.active;
  for (let row = 0; row < expected.length; ++row) {
    if (!expected[row]) continue;
    const line = buffer.getLine(row);
    for (let column = 0; column < expected[row].length; ++column) {
      const [code, foreground, background, blink] = expected[row][column];
      const cell = line && line.getCell(column);
      if (!cell) return `row ${row + 1}: missing`;
      const chars = cell.getChars();
      const shown = chars ? chars.codePointAt(0) : 0x20;
      const fg = pcColour(cell.isFgDefault(), cell.isFgPalette(), cell.getFgColor(), 7);
      const bg = pcColour(cell.isBgDefault(), cell.isBgPalette(), cell.getBgColor(), 0);
      const blinks = cell.isBlink() ? 1 : 0;
      const wrong = blank(code)
        ? !blank(shown) || bg !== background
        : shown !== code || fg !== foreground || bg !== background || blinks !== blink;
      if (wrong) {
        return `row ${row + 1}, column ${column + 1}: shows U+${shown.toString(16)} ` +
               `${fg} on ${bg}${blinks ? " blinking" : ""}, meant U+${code.toString(16)} ` +
               `${foreground} on ${background}${blink ? " blinking" : ""}`;
      }
    }
  }
  return "";
}

// What goes wrong on a page, as text: script errors, console errors (a missing file among
// them), answers of 400 and above, and requests that failed.
export function watchProblems(page) {
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} ${response.url()}`);
  });
  page.on("requestfailed", (request) => problems.push(`failed: ${request.url()}`));
  return problems;
}

// The WebSocket messages the page sends, seen by the browser's debugging protocol: `binary`
// holds each binary message's bytes, `text` each text message.
export async function recordSentMessages(page) {
  const sent = { binary: [], text: [] };
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  session.on("Network.webSocketFrameSent", ({ response }) => {
    if (response.opcode === 2) sent.binary.push(Buffer.from(response.payloadData, "base64"));
    else if (response.opcode === 1) sent.text.push(response.payloadData);
  });
  sent.session = session;
  return sent;
}

// Where the page's 80 x 25 screen lies: `outside` names the first of its cells (from the
// rows xterm.js draws, each 80 cells wide) not wholly inside the viewport, or text drawn
// outside the view or half a cell past its row (the browser's text runs may pass the cells
// by a pixel), or a page wider than the viewport ("" when none is); `fills` says the screen
// takes at least 95% of its stage's width or height (a step of the font size more would
// not fit). It uses nothing outside itself, so that it can be installed in the page.
export function screenLayout() {
  const SLACK = 0.5;  // CSS pixels a box may pass an edge by, for rounding
  const viewWidth = document.documentElement.clientWidth;
  const viewHeight = document.documentElement.clientHeight;
  const rows = Array.from(document.querySelectorAll("#screen .xterm-rows > div"));
  const terminal = window.vornapp.terminal;
  const layout = { outside: "", fills: false, fontSize: terminal.options.fontSize,
                   size: `${terminal.cols} x ${terminal.rows}` };
  const say = (text) => { layout.outside ||= text; };
  if (rows.length !== 25) say(`${rows.length} rows drawn`);
  if (document.documentElement.scrollWidth > viewWidth) {
    say(`the page is ${document.documentElement.scrollWidth} px wide in a ${viewWidth} px view`);
  }
  let cellWidth = 0;
  let cellHeight = 0;
  rows.forEach((row, at) => {
    const box = row.getBoundingClientRect();
    cellWidth = box.width / 80;
    cellHeight = box.height;
    for (let column = 0; column < 80; ++column) {
      const left = box.left + column * cellWidth;
      if (left < -SLACK || left + cellWidth > viewWidth + SLACK || box.top < -SLACK ||
          box.bottom > viewHeight + SLACK) {
        say(`row ${at + 1}, column ${column + 1}: the cell at ${left.toFixed(1)}, ` +
            `${box.top.toFixed(1)} (${cellWidth.toFixed(2)} x ${cellHeight.toFixed(2)}) is ` +
            `outside the ${viewWidth} x ${viewHeight} view`);
      }
    }
    const text = document.createRange();
    text.selectNodeContents(row);
    for (const drawn of text.getClientRects()) {
      const past = cellWidth / 2;
      if (drawn.left < Math.max(-SLACK, box.left - past) ||
          drawn.right > Math.min(viewWidth + SLACK, box.right + past)) {
        say(`row ${at + 1}: text drawn from ${drawn.left.toFixed(1)} to ` +
            `${drawn.right.toFixed(1)}, past the row's cells (${box.left.toFixed(1)} to ` +
            `${box.right.toFixed(1)}) or the ${viewWidth} px view`);
      }
    }
  });
  const stage = document.getElementById("stage");
  const screen = document.getElementById("screen").getBoundingClientRect();
  layout.fills = screen.width >= 0.95 * stage.clientWidth ||
                 screen.height >= 0.95 * stage.clientHeight;
  return layout;
}
