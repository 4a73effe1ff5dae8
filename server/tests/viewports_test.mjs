// The page on every screen, in headless Chromium: at phone, tablet and desktop sizes (touch
// screens emulated for the first) every cell of the 80 x 25 screen lies inside the view, the
// screen as large as fits, also once turned or resized, and the terminal stays 80 x 25; a
// whole courier form is completed on a phone with the on-screen keys and the text a soft
// keyboard inserts; and the page's first visit: no error on any load, a message without
// JavaScript, one when no session can be opened with a retry, and screen reader mode. A
// screenshot of each size goes to the build folder (server/screenshots/) for a person to see.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { launchBrowser, recordSentMessages, screenLayout, watchProblems } from "./support/browser.mjs";
import { ANSWERS, WAIT, applicationFile, expectedScreens, installScreenDifference, waitForScreen,
         waitForTitle } from "./support/courier_form.mjs";
import { ScreenSession } from "./support/screen.mjs";
import { TestServer } from "./support/server.mjs";

// Each size in CSS pixels, with the device pixels to a CSS pixel; a touch screen is emulated
// as a mobile device (pointer: coarse, touch events).
const VIEWPORTS = [
  { name: "phone", width: 390, height: 844, scale: 3, touch: true },
  { name: "small-phone", width: 320, height: 568, scale: 2, touch: true },
  { name: "tablet", width: 768, height: 1024, scale: 2, touch: true },
  { name: "desktop", width: 1280, height: 800, scale: 1, touch: false },
  { name: "large-desktop", width: 2560, height: 1440, scale: 1, touch: false },
];
const PHONE = VIEWPORTS[0];

const FIT_WAIT = { polling: 50, timeout: 20000 };

// Phones with their soft keyboard up: the view as the page then sees it (the layout viewport
// follows the visual one, `interactive-widget=resizes-content`), shortened by the keyboard's
// height. The smallest font at which the screen is still to be read.
const KEYBOARD_UP = [
  { name: "phone-keyboard", width: 390, height: 844 - 300, scale: 3, touch: true },
  { name: "phone-turned-keyboard", width: 844, height: 390 - 200, scale: 3, touch: true },
  { name: "small-phone-keyboard", width: 320, height: 568 - 260, scale: 2, touch: true },
];
const READABLE_FONT_SIZE = 6;

function viewport({ width, height, scale, touch }, turned = false) {
  const [across, down] = turned ? [height, width] : [width, height];
  return { width: across, height: down, deviceScaleFactor: scale, isMobile: touch,
           hasTouch: touch, isLandscape: across > down };
}

function screenshotPath(name) {
  const folder = process.env.VORNAPP_SERVER_SCREENSHOTS;
  if (!folder) throw new Error("VORNAPP_SERVER_SCREENSHOTS is not set: run this test through ctest");
  fs.mkdirSync(folder, { recursive: true });
  return path.join(folder, `${name}.png`);
}

async function openPage(chromium, server, size) {
  const page = await chromium.browser.newPage();
  const problems = watchProblems(page);
  await page.setViewport(viewport(size));
  const sent = await recordSentMessages(page);
  await page.goto(`${server.origin}/`);
  await waitForTitle(page);
  await page.evaluate(`window.screenLayout = ${screenLayout}`);
  return { page, problems, sent };
}

// Waits until every cell is inside the view and the screen is as large as fits there.
async function waitForFit(page, what) {
  try {
    await page.waitForFunction(() => {
      const layout = window.screenLayout();
      return layout.outside === "" && layout.fills;
    }, FIT_WAIT);
  } catch (error) {
    const layout = await page.evaluate(() => window.screenLayout());
    throw new Error(`${what}: ${layout.outside || "the screen is smaller than its place"} ` +
                    `(font size ${layout.fontSize}; ${error.message})`);
  }
  return page.evaluate(() => window.screenLayout());
}

test("at every size, turned or resized, the whole 80 x 25 screen is inside the view", async () => {
  const server = await TestServer.start();
  const chromium = await launchBrowser();
  try {
    let session = 0;
    for (const size of VIEWPORTS) {
      const { page, problems, sent } = await openPage(chromium, server, size);
      ++session;
      const first = await waitForFit(page, `${size.name} ${size.width} x ${size.height}`);
      assert.equal(await page.$eval("#keys", (keys) => keys.hidden), !size.touch,
                   `${size.name}: the on-screen keys are shown exactly on a touch screen`);
      await page.screenshot({ path: screenshotPath(size.name) });

      await page.setViewport(viewport(size, true));
      const turned = await waitForFit(page, `${size.name} turned, ${size.height} x ${size.width}`);
      await page.screenshot({ path: screenshotPath(`${size.name}-turned`) });
      assert.notEqual(turned.fontSize, first.fontSize, `${size.name}: the font follows the turn`);

      // Scaling is the page's own business: the program keeps its 80 x 25 terminal.
      assert.equal(turned.size, "80 x 25", size.name);
      assert.deepEqual(sent.text, [], `${size.name}: no resize (or other text) was sent`);
      await server.waitForLog(new RegExp(`session ${session} start, 80x25`));
      await page.close();
      assert.deepEqual(problems, [], size.name);
    }
  } finally {
    await chromium.close();
    await server.stop();
  }
});

test("with a phone's keyboard up, the screen, every key and the settings stay in view",
     async () => {
  const server = await TestServer.start();
  const chromium = await launchBrowser();
  try {
    for (const size of KEYBOARD_UP) {
      const { page, problems } = await openPage(chromium, server, size);
      const what = `${size.name} ${size.width} x ${size.height}`;
      const layout = await waitForFit(page, what);
      assert.ok(layout.fontSize >= READABLE_FONT_SIZE, `${what}: font size ${layout.fontSize}`);
      const outside = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const height = document.documentElement.clientHeight;
        return Array.from(document.querySelectorAll("#keys button, #reader")).filter((control) => {
          const box = control.getBoundingClientRect();
          return box.left < 0 || box.top < 0 || box.right > width || box.bottom > height;
        }).map((control) => control.getAttribute("aria-label") || control.id || control.textContent);
      });
      assert.deepEqual(outside, [], `${what}: controls outside the view`);
      await page.screenshot({ path: screenshotPath(size.name) });
      await page.close();
      assert.deepEqual(problems, [], what);
    }
  } finally {
    await chromium.close();
    await server.stop();
  }
});

test("a courier form completed on a phone with the on-screen keys reaches the inbox", async () => {
  const expected = expectedScreens();
  const server = await TestServer.start();
  const chromium = await launchBrowser();
  try {
    const { page, problems, sent } = await openPage(chromium, server, PHONE);
    await installScreenDifference(page);
    const textarea = () => page.evaluate(() =>
      document.activeElement === window.vornapp.terminal.textarea);
    const type = (text) => sent.session.send("Input.insertText", { text });
    const cursorAt = (at, what) => waitForScreen(page, [], what, at);
    const before = sent.binary.length;  // the terminal's answers to the program's queries

    await page.tap("[data-key=enter]");
    await waitForScreen(page, expected.menu[0], "the menu, item 1 lit");
    await page.tap("[data-key=down]");
    await waitForScreen(page, expected.menu[1], "the menu, item 2 lit");
    // Once the program asks for application cursor keys, Up sends what xterm.js's own Up
    // would send then.
    await page.evaluate(() => new Promise((done) => window.vornapp.terminal.write("\x1b[?1h", done)));
    await page.tap("[data-key=up]");
    await waitForScreen(page, expected.menu[0], "the menu, item 1 lit again");
    await page.evaluate(() => new Promise((done) => window.vornapp.terminal.write("\x1b[?1l", done)));
    await page.tap("[data-key=enter]");

    // The keyboard button brings up the soft keyboard (the terminal's input takes the focus),
    // and the keys tapped leave it there. The handle is typed as "Xyz", Esc (which clears
    // the line), "Raz", Backspace, "t".
    await waitForScreen(page, expected.courier[0], "courier field 1", expected.fields[0]);
    await page.tap("#keyboard");
    assert.ok(await textarea(), "Keyboard focuses the terminal's input");
    const [row, column] = expected.fields[0];
    await type("Xyz");
    await cursorAt([row, column + 3], "Xyz typed");
    await page.tap("[data-key=escape]");
    await cursorAt([row, column], "the handle cleared by Esc");
    await type("Raz");
    await page.tap("[data-key=backspace]");
    await type("t");
    await page.tap("[data-key=enter]");
    assert.ok(await textarea(), "the keys leave the focus on the terminal's input");
    for (let at = 1; at < ANSWERS.length; ++at) {
      await waitForScreen(page, expected.courier[at], `courier field ${at + 1}`,
                          expected.fields[at]);
      if (ANSWERS[at]) await type(ANSWERS[at]);
      await page.tap("[data-key=enter]");
    }

    await page.waitForFunction(() => window.vornapp.phase === "ended", WAIT);
    assert.equal(await page.evaluate(() => window.vornapp.end), "received");
    await waitForScreen(page, expected.courier[ANSWERS.length], "the form at the end");
    await page.screenshot({ path: screenshotPath("phone-form-sent") });
    await server.waitForLog(/session 1 end: program ended, application received/);
    const files = server.inboxFiles();
    assert.equal(files.length, 1);
    assert.deepEqual(fs.readFileSync(path.join(server.inbox, files[0])),
                     applicationFile(ANSWERS));

    // Every byte the page sent after the title: exactly what the physical keys send.
    const keys = ["\r", "\x1b[B", "\x1bOA", "\r", "Xyz", "\x1b", "Raz", "\x7f", "t", "\r",
                  ...ANSWERS.slice(1).flatMap((answer) => (answer ? [answer, "\r"] : ["\r"]))];
    assert.deepEqual(Buffer.concat(sent.binary.slice(before)).toString("latin1"),
                     Buffer.from(keys.join(""), "utf8").toString("latin1"));
    assert.deepEqual(sent.text, []);
    assert.deepEqual(problems, []);
  } finally {
    await chromium.close();
    await server.stop();
  }
});

test("the page's first visit: icon, words without JavaScript, a retry, screen reader mode",
     async () => {
  const server = await TestServer.start({ args: ["--max-sessions", "1"] });
  const chromium = await launchBrowser();
  try {
    const desktop = VIEWPORTS.find((size) => size.name === "desktop");
    const page = await chromium.browser.newPage();
    const pageProblems = watchProblems(page);
    await page.setViewport(viewport(desktop));

    // Without JavaScript: a clear message, and nothing of the terminal's page.
    await page.setJavaScriptEnabled(false);
    await page.goto(`${server.origin}/`);
    const content = await page.content();
    assert.match(content, /<noscript>[\s\S]*needs\s+JavaScript/);
    await page.screenshot({ path: screenshotPath("no-javascript") });
    await page.setJavaScriptEnabled(true);

    // The title, the description and the icon the page names, which the server has.
    await page.goto(`${server.origin}/`);
    await waitForTitle(page);
    assert.equal(await page.title(), "VORN application");
    assert.match(await page.$eval("meta[name=description]", (meta) => meta.content), /VORN/);
    const icon = await page.$eval("link[rel=icon]", (link) => link.href);
    const answer = await fetch(icon);
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get("content-type"), "image/svg+xml");

    // Screen reader mode: off at first, switched on by its box, and remembered.
    assert.equal(await page.evaluate(() => window.vornapp.terminal.options.screenReaderMode),
                 false);
    await page.click("#reader");
    await page.waitForSelector("#screen .xterm-accessibility");
    assert.equal(await page.evaluate(() => window.vornapp.terminal.options.screenReaderMode),
                 true);
    await page.evaluate(`window.screenLayout = ${screenLayout}`);
    await waitForFit(page, "desktop in screen reader mode");
    // (The server has one place, so each page's session ends before the next is opened.)
    await page.close();
    await server.waitForLog(/session 1 end/);
    const again = await chromium.browser.newPage();
    const againProblems = watchProblems(again);
    await again.goto(`${server.origin}/`);
    await waitForTitle(again);
    assert.equal(await again.$eval("#reader", (box) => box.checked), true);
    await again.waitForSelector("#screen .xterm-accessibility");
    await again.click("#reader");
    await again.close();
    await server.waitForLog(/session 2 end/);
    assert.deepEqual([...pageProblems, ...againProblems], []);

    // All places taken just as the page connects (the one place is taken by another client
    // while the page waits for its font): the page says so and offers a retry, which works
    // once the place is free again.
    const refused = await chromium.browser.newPage();
    const problems = watchProblems(refused);
    await refused.setViewport(viewport(desktop));
    await refused.setRequestInterception(true);
    let askedForFont;
    let giveFont;
    const fontAsked = new Promise((resolve) => { askedForFont = resolve; });
    const fontGiven = new Promise((resolve) => { giveFont = resolve; });
    refused.on("request", async (request) => {
      if (request.url().endsWith(".ttf")) {
        askedForFont();
        await fontGiven;
      }
      await request.continue();
    });
    const loaded = refused.goto(`${server.origin}/`);
    await fontAsked;
    const other = await ScreenSession.open(server);
    giveFont();
    await loaded;
    await refused.waitForFunction(() => window.vornapp?.phase === "ended", WAIT);
    assert.match(await refused.$eval("#notice-text", (text) => text.textContent),
                 /No session could be opened/);
    assert.equal(await refused.$eval("#again", (button) => button.textContent), "Try again");
    await refused.screenshot({ path: screenshotPath("no-connection") });
    other.socket.vanish();
    await server.waitForLog(/session 3 end: visitor left/);
    await refused.click("#again");
    await waitForTitle(refused);
    assert.equal(await refused.$eval("#notice", (notice) => notice.hidden), true);
    // The browser itself reports the refused connection; nothing else may go wrong.
    assert.equal(problems.length, 1, problems.join("\n"));
    assert.match(problems[0], /^console: WebSocket connection to .* failed/);
  } finally {
    await chromium.close();
    await server.stop();
  }
});
