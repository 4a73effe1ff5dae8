// The page in a real browser: headless Chromium opens it, the title screen comes, the menu
// and the courier form show cell for cell what the program means (read from xterm.js's own
// buffer), a whole form is typed with the browser's keys, and the inbox then holds the
// application byte for byte; the page says so and starts afresh.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { launchBrowser, screenDifference } from "./support/browser.mjs";
import { TestServer } from "./support/server.mjs";

// One answer a field (UTF-8; é is 0x82 and £ 0x9C in code page 437). The handle is typed
// as "Raz", Backspace, "t", with F1 (a trapped key, which never reaches an answer) between.
const ANSWERS = [
  "Rat", "19", "M", "555-014-2281", "René Lagrange", "7", "The Flying Dutchman 2o1/555",
  "Nightshade Inn #2", "Lost Carrier Lounge", "Sysop Kestrel", "", "Mr. Freon", "12", "300",
  "YES", "Calls any hour at 9600 baud!", "Second line; (c) 1992 & co.", "",
  "Quote: \"never \\ always |\"", "50% off ~ sale ends [soon]", "a+b=c? x*y<z> {ok}",
  "café £12", "Last line, bye!",
];
const CP437 = new Map([["é", 0x82], ["£", 0x9c]]);

function applicationFile(answers) {
  const lines = ["1", "Coder Application Form", ...answers];
  const bytes = [];
  for (const line of lines) {
    for (const character of line) bytes.push(CP437.get(character) ?? character.charCodeAt(0));
    bytes.push(0x0d, 0x0a);
  }
  return Buffer.from(bytes);
}

function expectedScreens() {
  const output = execFileSync(process.env.EXPECTED_SCREENS, { input: ANSWERS.join("\n") + "\n",
                                                              maxBuffer: 64 * 1024 * 1024 });
  return JSON.parse(output);
}

const WAIT = { polling: 50, timeout: 60000 };

// The comparison is installed in the page once, by the browser's debugging protocol (the
// page's own rules forbid a script from making functions out of text).
async function installScreenDifference(page) {
  await page.evaluate(`window.screenDifference = ${screenDifference}`);
}

async function waitForScreen(page, expected, what, cursor) {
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

test("a whole courier form in the browser reaches the inbox byte for byte", async () => {
  const expected = expectedScreens();
  const server = await TestServer.start({ args: ["--instance", "browser-1"] });
  const chromium = await launchBrowser();
  try {
    const page = await chromium.browser.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${server.origin}/`);
    await installScreenDifference(page);

    // The title screen starts at once: its prompt slides along row 23.
    await page.waitForFunction(() => window.vornapp?.terminal.buffer.active.getLine(22)
      ?.translateToString().includes("Press Enter!"), WAIT);
    await page.keyboard.press("Enter");
    await waitForScreen(page, expected.menu[0], "the menu, item 1 lit");
    await page.keyboard.press("ArrowDown");
    await waitForScreen(page, expected.menu[1], "the menu, item 2 lit");
    await page.keyboard.press("ArrowUp");
    await waitForScreen(page, expected.menu[0], "the menu, item 1 lit again");
    await page.keyboard.press("Enter");

    for (let at = 0; at < ANSWERS.length; ++at) {
      await waitForScreen(page, expected.courier[at], `courier field ${at + 1}`,
                          expected.fields[at]);
      if (at === 0) {
        await page.keyboard.type("Raz");
        await page.keyboard.press("Backspace");
        await page.keyboard.press("F1");
        await page.keyboard.type("t");
      } else {
        await page.keyboard.type(ANSWERS[at]);
      }
      await page.keyboard.press("Enter");
    }

    await page.waitForFunction(() => window.vornapp.phase === "ended", WAIT);
    assert.equal(await page.evaluate(() => window.vornapp.end), "received");
    assert.match(await page.$eval("#notice-text", (element) => element.textContent),
                 /application was received/);
    await waitForScreen(page, expected.courier[ANSWERS.length], "the form at the end");

    await server.waitForLog(/session 1 end: program ended, application received/);
    const files = server.inboxFiles();
    assert.equal(files.length, 1);
    assert.match(files[0], /^\d{8}T\d{6}Z-browser-1-s1-RAT\.APP$/);
    assert.deepEqual(fs.readFileSync(path.join(server.inbox, files[0])),
                     applicationFile(ANSWERS));

    // A fresh start: a new session, the title again.
    await page.click("#again");
    await page.waitForFunction(() => window.vornapp.phase === "running" &&
      window.vornapp.terminal.buffer.active.getLine(22)?.translateToString()
        .includes("Press Enter!"), WAIT);
    await server.waitForLog(/session 2 start/);
    assert.deepEqual(problems, []);
  } finally {
    await chromium.close();
    await server.stop();
  }
});
