// The page over a slow link, as Chromium's own network throttling makes one (400 ms latency,
// 400 kbit/s down and up): a first visit with an empty cache and a return visit with the
// cache the first left, each in bytes on the wire (every HTTP response's encoded length:
// headers and bodies as sent, compressed where they were; the WebSocket's not counted) and
// in time from the navigation's start to the loading word shown and to the whole title
// picture. A few rounds, each in a fresh browser context; loopback only, and the whole run
// stops itself after 5 minutes.
//
//   node server/bench/slow_link_bench.mjs BUILD_DIR
import { execFileSync } from "node:child_process";
import path from "node:path";

import { median } from "./process_usage.mjs";

const ROUNDS = 3;
const LINK = { offline: false, latency: 400, downloadThroughput: 400000 / 8,
               uploadThroughput: 400000 / 8 };
const build = path.resolve(process.argv[2] ?? "build-release");
process.env.VORNAPP_SERVER ??= path.join(build, "vornapp-server");
process.env.VORNAPP ??= path.join(build, "vornapp");
const deadline = setTimeout(() => {
  console.error("slow_link_bench: stopped after 5 minutes");
  process.exit(1);
}, 300000);

const { launchBrowser, screenDifference } = await import("../tests/support/browser.mjs");
const { TestServer } = await import("../tests/support/server.mjs");

const expected = JSON.parse(execFileSync(path.join(build, "server/tests/expected_screens"),
                                         { input: "x\n".repeat(23) }));
// The title picture, its prompt's row left out (it blinks).
const splash = expected.splash.map((row, at) => (at === 22 ? null : row));
const WAIT = { polling: "raf", timeout: 60000 };

// One visit in `context` over the slow link: its bytes, requests and times.
async function visit(context, origin) {
  const page = await context.newPage();
  const network = await page.createCDPSession();
  await network.send("Network.enable");
  await network.send("Network.setCacheDisabled", { cacheDisabled: false });
  await network.send("Network.emulateNetworkConditions", LINK);
  let bytes = 0;
  let asked = 0;
  let kept = 0;
  network.on("Network.loadingFinished", (event) => { bytes += event.encodedDataLength; });
  network.on("Network.responseReceived", ({ response }) => {
    if (response.fromDiskCache || response.fromPrefetchCache) ++kept;
    else ++asked;
  });
  await page.evaluateOnNewDocument(`window.screenDifference = ${screenDifference}`);
  await page.goto(`${origin}/`, { waitUntil: "domcontentloaded", timeout: 60000 });
  const title = await (await page.waitForFunction((picture) => window.vornapp?.terminal &&
    window.screenDifference(picture) === "" && performance.now(), WAIT, splash)).jsonValue();
  const loading = await page.evaluate(() => performance.getEntriesByName(
    "first-contentful-paint")[0]?.startTime ?? NaN);
  await page.close();
  return { bytes, asked, kept, loading, title };
}

const server = await TestServer.start({ args: ["--max-sessions", "4"] });
const chromium = await launchBrowser();
const visits = { first: [], return: [] };
try {
  for (let round = 0; round < ROUNDS; ++round) {
    const context = await chromium.browser.createBrowserContext();
    visits.first.push(await visit(context, server.origin));
    visits.return.push(await visit(context, server.origin));
    await context.close();
  }
} finally {
  await chromium.close();
  await server.stop();
  clearTimeout(deadline);
}

const seconds = (value) => `${(value / 1000).toFixed(2)} s`;
console.log(`over ${LINK.latency} ms latency, ${LINK.downloadThroughput * 8 / 1000} kbit/s ` +
            `down and up (Chromium's throttling), ${ROUNDS} rounds, median:`);
for (const [name, list] of Object.entries(visits)) {
  const of = (key) => median(list.map((entry) => entry[key]));
  console.log(`  ${name} visit: ${Math.round(of("bytes"))} bytes on the wire in ` +
              `${Math.round(of("asked"))} responses from the server (${Math.round(of("kept"))} ` +
              `files from the cache unasked), the loading word at ${seconds(of("loading"))}, ` +
              `the whole title at ${seconds(of("title"))} (each round: ` +
              `${list.map((entry) => seconds(entry.title)).join(", ")})`);
}
