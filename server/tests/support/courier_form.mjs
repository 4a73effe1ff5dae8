// A courier form as the browser tests type it: its answers, the screens the program means to
// show for them (from the build's expected_screens), the application file they make, and
// waiting for the page's terminal to show a screen.
import { execFileSync } from "node:child_process";

import { screenDifference } from "./browser.mjs";

// One answer a field (UTF-8; é is 0x82 and £ 0x9C in code page 437).
export const ANSWERS = [
  "Rat", "19", "M", "555-014-2281", "René Lagrange", "7", "The Flying Dutchman 2o1/555",
  "Nightshade Inn #2", "Lost Carrier Lounge", "Sysop Kestrel", "", "Mr. Freon", "12", "300",
  "YES", "Calls any hour at 9600 baud!", "Second line; (c) 1992 & co.", "",
  "Quote: \"never \\ always |\"", "50% off ~ sale ends [soon]", "a+b=c? x*y<z> {ok}",
  "café £12", "Last line, bye!",
];
const CP437 = new Map([["é", 0x82], ["£", 0x9c]]);

export function applicationFile(answers) {
  const lines = ["1", "Coder Application Form", ...answers];
  const bytes = [];
  for (const line of lines) {
    for (const character of line) bytes.push(CP437.get(character) ?? character.charCodeAt(0));
    bytes.push(0x0d, 0x0a);
  }
  return Buffer.from(bytes);
}

export function expectedScreens() {
  const output = execFileSync(process.env.EXPECTED_SCREENS, { input: ANSWERS.join("\n") + "\n",
                                                              maxBuffer: 64 * 1024 * 1024 });
  return JSON.parse(output);
}

export const WAIT = { polling: 50, timeout: 60000 };

// The comparison is installed in the page once, by the browser's debugging protocol (the
// page's own rules forbid a script from making functions out of text).
export async function installScreenDifference(page) {
  await page.evaluate(`window.screenDifference = ${screenDifference}`);
}

export async function waitForTitle(page) {
  await page.waitForFunction(() => window.vornapp?.terminal.buffer.active.getLine(22)
    ?.translateToString().includes("Press Enter!"), WAIT);
}

// Waits for the page's terminal to show `expected`, and the cursor at `cursor` ([row,
// column] from 1) when it is given.
export async function waitForScreen(page, expected, what, cursor) {
  try {
    await page.waitForFunction((screen, at) => {
      const buffer = window.vornapp.terminal.buffer.active;
      if (at && (buffer.cursorY + 1 !== at[0] || buffer.cursorX + 1 !== at[1])) return false;
      return window.screenDifference(screen) === "";
    }, WAIT, expected, cursor ?? null);
  } catch (error) {
    const difference = await page.evaluate((screen) => window.screenDifference(screen), expected);
    throw new Error(`${what}: ${difference || "the cursor is elsewhere"} (${error.message})`);
  }
}
