// The page in headless Chromium against the same program in a local terminal: the time from
// the page's load to the title picture, and from a key pressed in the browser to the menu's
// highlight shown on the page, beside bench/menu_bench's key-to-screen figure for a local
// pseudo-terminal. Loopback only; a fixed number of loads and moves, and the whole run
// stops itself after 3 minutes.
//
//   node server/bench/browser_bench.mjs BUILD_DIR
import { execFileSync } from "node:child_process";
import path from "node:path";

import { median, percentile } from "./process_usage.mjs";

const PAGE_LOADS = 10;
const MOVES = 60;
const build = path.resolve(process.argv[2] ?? "build-release");
process.env.VORNAPP_SERVER ??= path.join(build, "vornapp-server");
process.env.VORNAPP ??= path.join(build, "vornapp");
const deadline = setTimeout(() => {
  console.error("browser_bench: stopped after 3 minutes");
  process.exit(1);
}, 180000);

const { launchBrowser, screenDifference } = await import("../tests/support/browser.mjs");
const { TestServer } = await import("../tests/support/server.mjs");

// The menu as the program means it once its credit sweep is over, from the build's helper
// (it wants a courier form's answers too: blanks will do).
const expected = JSON.parse(execFileSync(path.join(build, "server/tests/expected_screens"),
                                         { input: "x\n".repeat(23) }));
const WAIT = { polling: "raf", timeout: 30000 };
const ms = (value) => `${value.toFixed(1)} ms`;

const server = await TestServer.start({ args: ["--max-sessions", "4"] });
const chromium = await launchBrowser();
try {
  // Page load to the title picture: from the start of the navigation (the page's time
  // origin) to the first animation frame in which the page's terminal shows the whole
  // picture (its prompt's row left out).
  const splash = expected.splash.map((row, at) => (at === 22 ? null : row));
  const loads = [];
  for (let round = 0; round < PAGE_LOADS; ++round) {
    const page = await chromium.browser.newPage();
    await page.evaluateOnNewDocument(`window.screenDifference = ${screenDifference}`);
    await page.goto(`${server.origin}/`);
    loads.push(await (await page.waitForFunction((picture) => window.vornapp?.terminal &&
      window.screenDifference(picture) === "" && performance.now(), WAIT, splash)).jsonValue());
    await page.close();
  }

  // Key to screen: Down and Up in turn at the menu; from the key's event in the page to
  // xterm.js drawing the highlight on the item it moved to (its renderer draws in an
  // animation frame, which the browser then paints), and apart from that to the moment the
  // program's answer has arrived and been parsed.
  const page = await chromium.browser.newPage();
  await page.goto(`${server.origin}/`);
  await page.evaluate(`window.screenDifference = ${screenDifference}`);
  await page.waitForFunction(() => window.vornapp?.terminal.buffer.active.getLine(22)
    ?.translateToString().includes("Press Enter!"), WAIT);
  await page.keyboard.press("Enter");
  await page.waitForFunction((menu) => window.screenDifference(menu) === "", WAIT,
                             expected.menu[0]);
  await page.evaluate(() => {
    const terminal = window.vornapp.terminal;
    const probe = { keyAt: 0, item: 1, latencies: [], arrivals: [], arrived: false };
    window.keyProbe = probe;
    // Item n's first cell (row 17 + n - 1, column 27) in the highlight: white on blue.
    const lit = (item) => {
      const cell = terminal.buffer.active.getLine(15 + item)?.getCell(26);
      return cell && cell.getBgColor() === 4 && cell.getFgColor() === 15;
    };
    document.addEventListener("keydown", (event) => {
      probe.keyAt = event.timeStamp;
      probe.item = event.key === "ArrowDown" ? 2 : 1;
      probe.arrived = false;
    }, true);
    terminal.onWriteParsed(() => {
      if (!probe.keyAt || probe.arrived || !lit(probe.item)) return;
      probe.arrived = true;
      probe.arrivals.push(performance.now() - probe.keyAt);
    });
    terminal.onRender(() => {
      if (!probe.keyAt || !lit(probe.item)) return;
      probe.latencies.push(performance.now() - probe.keyAt);
      probe.keyAt = 0;
    });
  });
  for (let move = 0; move < MOVES; ++move) {
    await page.keyboard.press(move % 2 === 0 ? "ArrowDown" : "ArrowUp");
    await page.waitForFunction((count) => window.keyProbe.latencies.length > count, WAIT, move);
  }
  const { latencies, arrivals } = await page.evaluate(() => window.keyProbe);

  const local = execFileSync(path.join(build, "bench/menu_bench"), { encoding: "utf8" })
    .split("\n").find((text) => text.startsWith("key to screen")) ?? "(menu_bench said nothing)";

  console.log(`page load to the title picture over ${PAGE_LOADS} loads: median ` +
              `${ms(median(loads))}, max ${ms(Math.max(...loads))}`);
  console.log(`key to screen in the browser over ${MOVES} moves: median ${ms(median(latencies))}` +
              `, 90th ${ms(percentile(latencies, 0.9))}, max ${ms(Math.max(...latencies))}`);
  console.log(`  of which the key's way to the program and the answer's back (parsed): median ` +
              `${ms(median(arrivals))}; the rest is the wait for the browser's next frame`);
  console.log(`in a local terminal (bench/menu_bench): ${local}`);
} finally {
  await chromium.close();
  await server.stop();
  clearTimeout(deadline);
}
