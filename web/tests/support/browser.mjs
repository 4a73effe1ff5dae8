// Headless Chromium for the tests and benchmarks: Debian's chromium (or $CHROMIUM), never a
// downloaded browser, started with the flags that keep it off the network, in a fresh
// profile that is removed afterwards.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH ?? "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error("no chromium on PATH: install it (scripts/install-build-deps --tests) " +
                  "or name it in $CHROMIUM");
}

export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-web-chromium-"));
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
