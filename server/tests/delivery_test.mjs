// Nothing a visitor typed is lost: an application the inbox cannot take is kept and the
// visitor told it was received; it reaches the inbox once the inbox can take it, or, after
// the server is killed, at the next start, which also removes what the killed server's
// sessions left. The inbox is made unable to take anything by putting a plain file in its
// place, which no permission lets a process write into.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import test from "node:test";

import { PLAIN_ANSWERS, plainApplicationFile } from "./support/courier_answers.mjs";
import { ScreenSession } from "./support/screen.mjs";
import { TestServer, giveToServer, processesIn, waitFor } from "./support/server.mjs";

const ANSWERS = PLAIN_ANSWERS;
const APPLICATION = plainApplicationFile(ANSWERS);
const INBOX_NAME = /^\d{8}T\d{6}Z-web-a-s1-RAT\.APP$/;

// A whole courier form typed into a new session; the messages the page got at its end.
async function completeCourierForm(server) {
  const session = await ScreenSession.open(server);
  await session.startCourierForm();
  for (const answer of ANSWERS) session.type(`${answer}\r`);
  await session.socket.ended;
  return session.socket.texts;
}

function blockInbox(server) {
  fs.rmSync(server.inbox, { recursive: true });
  fs.writeFileSync(server.inbox, "not a folder");
}

function unblockInbox(server) {
  fs.rmSync(server.inbox);
  fs.mkdirSync(server.inbox);
  giveToServer(server.inbox);
}

test("an application the inbox cannot take is received, kept, and delivered once it can",
     async () => {
  const server = await TestServer.start({ args: ["--instance", "web-a"] });
  try {
    blockInbox(server);
    assert.deepEqual(await completeCourierForm(server), ['{"end":"received"}']);
    await server.waitForLog(
      /session 1 end: program ended, application received, kept until the inbox takes it/);
    const kept = await server.waitForLog(
      /session 1: the inbox cannot take the application \(Not a directory\); kept as (\S+) until/);
    assert.deepEqual(fs.readFileSync(kept[1]), APPLICATION);
    await server.waitForLog(/the inbox still cannot take 1 application \(Not a directory\); next/);

    unblockInbox(server);
    const delivered = await server.waitForLog(/kept application delivered as (\S+)/);
    assert.match(delivered[1], INBOX_NAME);
    assert.deepEqual(server.inboxFiles(), [delivered[1]]);
    assert.deepEqual(fs.readFileSync(path.join(server.inbox, delivered[1])), APPLICATION);
    assert.ok(!fs.existsSync(kept[1]));
  } finally {
    await server.stop();
  }
});

test("after SIGKILL the next start delivers what was kept and removes what sessions left",
     async () => {
  const killed = await TestServer.start({ args: ["--instance", "web-a"] });
  blockInbox(killed);
  assert.deepEqual(await completeCourierForm(killed), ['{"end":"received"}']);
  await killed.waitForLog(/session 1: the inbox cannot take the application/);
  const running = await ScreenSession.open(killed);
  await waitFor(() => running.row(23).includes("Press Enter!"), "the second session's title");
  assert.equal(killed.sessionDirectories().length, 2);  // the kept file, session 2's directory
  await killed.kill();
  await waitFor(() => processesIn(killed.sessions).length === 0, "the killed server's program");
  unblockInbox(killed);

  const server = await TestServer.start({ args: ["--instance", "web-a"], root: killed.root });
  try {
    const recovered = await server.waitForLog(new RegExp(
      "recovered \\S+ of a server that is gone \\(process (\\d+)\\): 1 application delivered, " +
      "0 kept for the inbox, 1 session directory removed\\n"));
    assert.equal(Number(recovered[1]), killed.process.pid);
    const files = server.inboxFiles();
    assert.equal(files.length, 1);
    assert.match(files[0], INBOX_NAME);
    assert.deepEqual(fs.readFileSync(path.join(server.inbox, files[0])), APPLICATION);
    assert.deepEqual(server.sessionDirectories(), []);
  } finally {
    await server.stop();
  }
});
