// The page in real browsers: headless Chromium and Firefox ESR each open it, the title screen comes, the menu
// and the courier form show cell for cell what the program means (read from xterm.js's own
// buffer), a whole form is typed with the browser's keys, and the inbox then holds the
// application byte for byte; the page says so and starts afresh.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { ENGINES, launchBrowser, watchProblems } from "./support/browser.mjs";
import { ANSWERS, WAIT, applicationFile, expectedScreens, installScreenDifference, waitForScreen,
         waitForTitle } from "./support/courier_form.mjs";
import { TestServer } from "./support/server.mjs";

// The handle is typed as "Raz", Backspace, "t", with F1 (a trapped key, which never reaches
// an answer) between.
for (const engine of ENGINES) {
  test(`${engine}: a whole courier form in the browser reaches the inbox byte for byte`, async () => {
    const expected = expectedScreens();
    const server = await TestServer.start({ args: ["--instance", "browser-1"] });
    const chromium = await launchBrowser(engine);
    try {
      const page = await chromium.browser.newPage();
      const problems = watchProblems(page);
      await page.goto(`${server.origin}/`);
      await installScreenDifference(page);

      // The title screen starts at once: its prompt slides along row 23.
      await waitForTitle(page);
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
}
