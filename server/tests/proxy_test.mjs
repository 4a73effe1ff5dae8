// The server behind nginx, configured from the tree's sample (server/deploy/nginx.conf): a
// visitor who stays quiet longer than the proxy's read timeout keeps the session, because
// the server pings (beside a server that pings too seldom, whose visitor the proxy cuts
// off); and two servers sharing one inbox behind one nginx take 40 applications at once,
// every one in the inbox byte for byte under a name that leads to its server's log.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";

import { PLAIN_ANSWERS, plainApplicationFile } from "./support/courier_answers.mjs";
import { TestNginx, freePort } from "./support/nginx.mjs";
import { ScreenSession } from "./support/screen.mjs";
import { TestServer, giveToServer, waitFor } from "./support/server.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Longer than the proxy's read timeout in the first test.
const PROXY_TIMEOUT_SECONDS = 5;
const QUIET_MS = 8000;

async function atTheMenu(port) {
  const session = await ScreenSession.open({ port });
  await waitFor(() => session.row(23).includes("Press Enter!"), "the title screen's prompt");
  session.type("\r");
  await session.waitForText(/Courier Application[\s\S]*Codez By:/, "the menu");
  return session;
}

// Each cell's colours, where the menu's highlight shows.
function colours(session) {
  const buffer = session.terminal.buffer.active;
  const cells = [];
  for (let row = 0; row < 25; ++row) {
    const line = buffer.getLine(row);
    for (let column = 0; column < 80; ++column) {
      const cell = line?.getCell(column);
      cells.push(`${cell?.getFgColor()}/${cell?.getBgColor()}`);
    }
  }
  return cells.join(" ");
}

// Down at the menu: the highlight moves.
async function answersDown(session) {
  const before = colours(session);
  const mode = session.terminal.modes.applicationCursorKeysMode;
  session.type(mode ? "\x1bOB" : "\x1b[B");
  await waitFor(() => colours(session) !== before, "the highlight to move");
}

test("a quiet visitor keeps the session through a proxy's read timeout; unpinged, it is cut off",
     { timeout: 60000 }, async () => {
  const ports = [await freePort(), await freePort()];
  const servers = [];
  const proxies = [];
  try {
    // The first pings well inside the proxy's timeout; the second (the default) not.
    for (const [at, pings] of [[0, ["--ping-interval", "2"]], [1, []]]) {
      servers.push(await TestServer.start({
        args: ["--origin", `http://127.0.0.1:${ports[at]}`, "--instance", `proxy-${at}`, ...pings],
      }));
      proxies.push(await TestNginx.start(ports[at], [servers[at].port],
                                         { proxy_read_timeout: `${PROXY_TIMEOUT_SECONDS}s` }));
    }
    const [pinged, unpinged] = await Promise.all(ports.map(atTheMenu));
    let pingedClosed = false;
    pinged.socket.socket.on("close", () => { pingedClosed = true; });
    await sleep(QUIET_MS);  // nothing sent, nothing on the screen changes

    assert.equal(pingedClosed, false, "the proxy cut the pinged visitor off");
    await answersDown(pinged);
    assert.equal(servers[0].sessionLines(1).filter((line) => / end: /.test(line)).length, 0);

    assert.ok(unpinged.socket.socket.destroyed, "the proxy kept a visitor nothing was sent to");
    await servers[1].waitForLog(/web session 1 end: visitor left/);
    pinged.socket.vanish();
    await servers[0].waitForLog(/web session 1 end: visitor left/);
  } finally {
    for (const proxy of proxies) await proxy.stop();
    for (const server of servers) await server.stop();
  }
});

const APPLICATIONS = 40;
const ANSWERS = PLAIN_ANSWERS;
// Each application tells which it is in one of its free lines.
const answersOf = (number) => ANSWERS.map((answer) =>
  (answer === "Fifth line" ? `Application ${number} of ${APPLICATIONS}` : answer));
const fileOf = plainApplicationFile;
const INBOX_NAME = /^\d{8}T\d{6}Z-(web-a|web-b)-s(\d+)-RAT\.APP$/;

test("two servers behind nginx share one inbox: 40 applications, each traced to its server",
     { timeout: 60000 }, async () => {
  const inbox = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-shared-inbox-"));
  giveToServer(inbox);  // the servers' user's, as a sysop's shared inbox would be
  const port = await freePort();
  const servers = [];
  let proxy;
  try {
    for (const instance of ["web-a", "web-b"]) {
      servers.push(await TestServer.start({
        args: ["--origin", `http://127.0.0.1:${port}`, "--instance", instance, "--inbox", inbox,
               "--max-sessions", String(APPLICATIONS)],
      }));
    }
    proxy = await TestNginx.start(port, servers.map((server) => server.port));

    const ends = await Promise.all(Array.from({ length: APPLICATIONS }, async (_, at) => {
      const session = await ScreenSession.open({ port });
      await session.startCourierForm();
      for (const answer of answersOf(at + 1)) session.type(`${answer}\r`);
      await session.socket.ended;
      return session.socket.texts;
    }));
    for (const end of ends) assert.deepEqual(end, ['{"end":"received"}']);

    const names = fs.readdirSync(inbox).sort();
    assert.equal(names.length, APPLICATIONS);
    const expected = new Set(Array.from({ length: APPLICATIONS },
                                        (_, at) => fileOf(answersOf(at + 1)).toString("latin1")));
    const byServer = { "web-a": 0, "web-b": 0 };
    for (const name of names) {
      const [, instance, number] = name.match(INBOX_NAME) ?? assert.fail(`inbox name ${name}`);
      const content = fs.readFileSync(path.join(inbox, name)).toString("latin1");
      assert.ok(expected.delete(content), `${name} is none of the applications, or a second copy`);
      // Its server's log has the session that handed it in.
      const server = servers[instance === "web-a" ? 0 : 1];
      assert.ok(server.sessionLines(Number(number)).some((line) =>
        // The instance, the client's address (nginx's, as no proxy is trusted here), the session.
        new RegExp(`${instance} \\S+ web session ${number} end: program ended, application received`)
          .test(line)),
                `${name} has no end line in ${instance}'s log`);
      ++byServer[instance];
    }
    assert.equal(expected.size, 0);
    // least_conn spread the visitors over both.
    assert.ok(byServer["web-a"] > 0 && byServer["web-b"] > 0, JSON.stringify(byServer));
  } finally {
    await proxy?.stop();
    for (const server of servers) await server.stop();
    fs.rmSync(inbox, { recursive: true, force: true });
  }
});
