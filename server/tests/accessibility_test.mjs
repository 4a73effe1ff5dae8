// The page for visitors without a mouse or a sighted view: what a screen reader is told of
// the program's screen, derived from its cells (against the screens the program means), and
// in Chromium and Firefox the keyboard's way out of the screen and back, the polite live
// region (read through Chromium's accessibility tree; Firefox's cannot be read over WebDriver
// BiDi, so there its DOM), axe-core's checks of the page's own parts in each state, and an
// older browser told why the page cannot work.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import test from "node:test";

import { ENGINES, launchBrowser, watchProblems } from "./support/browser.mjs";
import { ANSWERS, WAIT, expectedScreens, waitForTitle } from "./support/courier_form.mjs";
import { TestServer } from "./support/server.mjs";

const require = createRequire(import.meta.url);
const assets = new URL("../web/page/", import.meta.url);
const { Announcer, answerOf, describe } = require(new URL("screen_reading.js", assets).pathname);
const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// Each courier field's words, in the order the form asks them.
const LABELS = [
  "HANDLE", "AGE", "SEX M/F", "VOICE #", "REAL NAME", "YRS PIRATING",
  "3 LD BOARDS YOU'RE ON, line 1", "3 LD BOARDS YOU'RE ON, line 2",
  "3 LD BOARDS YOU'RE ON, line 3", "3 VOUCHERS, line 1", "3 VOUCHERS (SYSOPS), line 2",
  "3 VOUCHERS (SYSOPS), line 3", "# OF LD BOARDS YOU'RE ON TOTAL",
  "HOW MUCH LD CALLING CAN YOU DO?", "CAN YOU CALL KALDEWORM & YOUR ASSIGNED BOARD EVERY DAY?",
  ...[1, 2, 3, 4, 5, 6, 7, 8].map((line) => `OTHER INFO, line ${line}`),
];

// A screen of blanks with `text` on row `row` from column `column`.
function screenWith(row, column, text) {
  const cells = Array.from({ length: 25 }, () => Array.from({ length: 80 }, () => [32, 7, 0, 0]));
  [...text].forEach((character, at) => { cells[row - 1][column - 1 + at] = [character.codePointAt(0), 13, 0, 0]; });
  return { cells, cursor: [1, 1] };
}

test("the screen as a screen reader is told it: the lit item, each field's words, the answers",
     () => {
  const expected = expectedScreens();
  assert.equal(describe({ cells: expected.menu[0], cursor: [1, 1] }).text,
               "Courier Application, 1 of 5");
  assert.equal(describe({ cells: expected.menu[1], cursor: [1, 1] }).text,
               "Distro Site Application, 2 of 5");
  const end = { cells: expected.courier[ANSWERS.length] };
  expected.fields.forEach((cursor, at) => {
    const state = describe({ cells: expected.courier[at], cursor });
    assert.equal(state.kind, "field", `field ${at + 1}`);
    assert.equal(state.label, LABELS[at], `field ${at + 1}`);
    // Typing moves the cursor along the field; it is still the same field.
    const typed = describe({ cells: expected.courier[at], cursor: [cursor[0], cursor[1] + 1] });
    assert.equal(typed.key, state.key, `field ${at + 1} while typed in`);
    const answer = ANSWERS[at].replace("é", "\u00e9").replace("£", "\u00a3");
    assert.equal(answerOf(end, state.field), answer, `field ${at + 1}'s answer`);
  });

  // A state is told once it stands on two looks, and once only: the title's prompt slides,
  // the start's probe character is nothing, a field swept past is not told.
  const announcer = new Announcer();
  const told = [];
  const look = (screen) => { const { words } = announcer.look(screen); if (words) told.push(words); };
  look(screenWith(1, 1, "\u00e7"));
  look(screenWith(1, 1, "\u00e7"));
  for (let column = 1; column < 40; ++column) look(screenWith(23, column, " Press Enter! "));
  look({ cells: expected.menu[0], cursor: [1, 1] });
  look({ cells: expected.menu[0], cursor: [1, 1] });
  look({ cells: expected.menu[1], cursor: [1, 1] });
  look({ cells: expected.menu[1], cursor: [1, 1] });
  look({ cells: expected.courier[0], cursor: expected.fields[0] });
  look({ cells: expected.courier[0], cursor: expected.fields[0] });
  look({ cells: expected.courier[1], cursor: expected.fields[3] });  // a sweep going by
  look({ cells: expected.courier[1], cursor: expected.fields[1] });
  look({ cells: expected.courier[1], cursor: expected.fields[1] });
  assert.deepEqual(told, ["The title screen. Press Enter!", "Courier Application, 1 of 5",
                          "Distro Site Application, 2 of 5", "HANDLE", "HANDLE: Rat. AGE"]);
  assert.equal(announcer.answered(end), "AGE: 19");
});

// The page's own parts checked by axe-core (the program's screen is its own, colours and
// all, and left out).
async function axeViolations(page, what) {
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run({ exclude: [["#screen .xterm-screen"]] });
    return result.violations.map((violation) =>
      `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  });
  assert.deepEqual(violations, [], what);
}

// The polite live region's words: in Chromium from its accessibility tree, in Firefox from
// the page.
async function liveWords(page, engine) {
  if (engine !== "chromium") {
    return page.evaluate(() => {
      const region = document.querySelector("[aria-live=polite]");
      return region ? region.textContent : "";
    });
  }
  const session = await page.createCDPSession();
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  const live = (node, kind) => node.properties?.some((property) =>
    property.name === "live" && property.value.value === kind);
  assert.ok(!nodes.some((node) => live(node, "assertive")), "no assertive live region");
  const region = nodes.find((node) => live(node, "polite") && node.role?.value !== "status");
  assert.ok(region, "a polite live region in the accessibility tree");
  const words = [];
  const collect = (node) => {
    if (node.role?.value === "StaticText" && node.name?.value) words.push(node.name.value);
    for (const child of node.childIds ?? []) if (byId.has(child)) collect(byId.get(child));
  };
  collect(region);
  return words.join(" ");
}

async function waitForWords(page, engine, pattern, what) {
  const deadline = Date.now() + WAIT.timeout;
  let words = "";
  while (Date.now() < deadline) {
    words = await liveWords(page, engine);
    if (pattern.test(words)) return words;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${what}: the live region says "${words}"`);
}

const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (element === window.vornapp.terminal.textarea) return "screen";
  return element.id || element.dataset.key || element.tagName;
});

for (const engine of ENGINES) {
  test(`${engine}: by keyboard alone with a screen reader, through a whole courier form`,
       async () => {
    const server = await TestServer.start();
    const browser = await launchBrowser(engine);
    try {
      const page = await browser.browser.newPage();
      const problems = watchProblems(page);
      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(`${server.origin}/`);
      await waitForTitle(page);
      await waitForWords(page, engine, /^The title screen\. Press Enter!$/, "the title");
      await axeViolations(page, "the title");
      assert.equal(await focused(page), "screen");

      // F6 leaves the screen for the page's controls, with a visible focus; Space ticks
      // screen reader mode, and the screen takes the keys again.
      await page.keyboard.press("F6");
      assert.equal(await focused(page), "reader");
      assert.notEqual(await page.$eval("#reader", (box) => getComputedStyle(box).outlineStyle),
                      "none", "the focus is shown");
      await page.keyboard.press(" ");
      assert.equal(await page.$eval("#reader", (box) => box.checked), true);
      assert.equal(await focused(page), "screen");
      await page.waitForSelector("#screen .xterm-accessibility");
      await page.keyboard.down("Shift");
      await page.keyboard.press("F6");
      await page.keyboard.up("Shift");
      assert.equal(await focused(page), "reader", "Shift+F6: the last control");
      await page.keyboard.down("Shift");
      await page.keyboard.press("Tab");
      await page.keyboard.up("Shift");
      assert.equal(await focused(page), "screen", "Shift+Tab from the controls: the screen");

      await page.keyboard.press("Enter");
      await waitForWords(page, engine, /^Courier Application, 1 of 5$/, "the menu");
      await axeViolations(page, "the menu");
      await page.keyboard.press("ArrowDown");
      await waitForWords(page, engine, /^Distro Site Application, 2 of 5$/, "Down");
      await page.keyboard.press("ArrowUp");
      await waitForWords(page, engine, /^Courier Application, 1 of 5$/, "Up");
      await page.keyboard.press("Enter");

      for (let at = 0; at < ANSWERS.length; ++at) {
        const asked = new RegExp(`${LABELS[at].replace(/[#$()?]/g, "\\$&")}$`);
        await waitForWords(page, engine, asked, `field ${at + 1}`);
        if (at === 0) await axeViolations(page, "the form");
        await page.keyboard.type(ANSWERS[at]);
        await page.keyboard.press("Enter");
        if (at === 0) await waitForWords(page, engine, /^HANDLE: Rat\. AGE$/, "the handle's answer");
      }
      await page.waitForFunction(() => window.vornapp.phase === "ended", WAIT);
      await waitForWords(page, engine, /^OTHER INFO, line 8: Last line, bye! Your application was received\. Thank you! To begin a new session, press the button Start again\.$/,
                         "the ending");
      assert.equal(await focused(page), "again");
      await axeViolations(page, "the ending");
      const announced = await page.evaluate(() => window.vornapp.announced);
      assert.equal(announced.filter((words) => words.includes("Press Enter")).length, 1,
                   "the title told once");
      assert.ok(!announced.some((words) => words.includes("\u00e7")), "nothing of the probe");
      assert.deepEqual(problems, []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });

  test(`${engine}: an older browser is told which browsers work, and the page says it loads`,
       async () => {
    const server = await TestServer.start();
    const browser = await launchBrowser(engine);
    try {
      const html = await (await fetch(`${server.origin}/`)).text();
      assert.ok(html.indexOf('id="loading"') < html.indexOf("<script"),
                "the loading word stands before any script");
      const page = await browser.browser.newPage();
      const asked = [];
      page.on("request", (request) => asked.push(new URL(request.url()).pathname));
      await page.evaluateOnNewDocument(() => { delete window.ResizeObserver; });
      await page.goto(`${server.origin}/`);
      await page.waitForSelector("#unsupported:not([hidden])");
      assert.match(await page.$eval("#unsupported", (element) => element.textContent),
                   /Firefox 93[\s\S]*Safari 16\.4[\s\S]*telnet or SSH/);
      assert.equal(await page.$eval("#loading", (element) => element.hidden), true);
      assert.ok(!asked.some((name) => /^\/xterm\.([0-9a-f]{8}\.)?js$/.test(name)),
                "the terminal is not even fetched");
      await axeViolations(page, "the older browser's page");
    } finally {
      await browser.close();
      await server.stop();
    }
  });
}
