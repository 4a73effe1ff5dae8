// The load benchmark's crowd, in a worker thread of its own so that parsing its output never
// holds up the probe: opens `count` sessions at once on `port`, each on a headless terminal,
// and tells each one's start-up to the title picture and to the prompt moving. Then they stay
// animating on the title screen, their output parsed in batches four times a second so that
// they cost the machine little. Told "enter", it presses Enter in all of them at once and
// tells each one's time to the menu's picture; told "leave", they all vanish.
import { parentPort, workerData } from "node:worker_threads";

const { screenDifference } = await import("../tests/support/browser.mjs");
const { feed, openPromptSession, shownAt } = await import("./prompt_screen.mjs");

const BATCH_MS = 250;
const PATIENCE_MS = 120000;
const { port, count, splash, menuPicture } = workerData;

const sessions = [];

// From here on the session's output waits in `pending` until the next batch.
function batch(session) {
  session.pending = [];
  session.socket.onBinary = (bytes) => session.pending.push(Buffer.from(bytes));
}

function flush(session) {
  if (session.pending?.length) feed(session, Buffer.concat(session.pending.splice(0)));
}

async function open() {
  const at = performance.now();
  const session = await openPromptSession(port);
  sessions.push(session);
  const title = shownAt(session, () => screenDifference(splash, session.terminal) === "",
                        "the title picture", PATIENCE_MS);
  const prompt = shownAt(session, () => session.row(23).includes("Press Enter!"),
                         "the title's prompt", PATIENCE_MS);
  const [titleAt, promptAt] = await Promise.all([title, prompt]);
  const started = { title: titleAt - at, prompt: promptAt - at };
  batch(session);
  return started;
}

async function toMenu(session) {
  flush(session);
  session.socket.onBinary = (bytes) => feed(session, new Uint8Array(bytes));
  const at = performance.now();
  session.type("\r");
  const shown = await shownAt(
    session, () => screenDifference(menuPicture, session.terminal) === "", "the menu", PATIENCE_MS);
  return shown - at;
}

const batches = setInterval(() => sessions.forEach(flush), BATCH_MS);
try {
  parentPort.postMessage({ started: await Promise.all(Array.from({ length: count }, open)) });
  parentPort.on("message", async (order) => {
    try {
      if (order === "enter") parentPort.postMessage({ menus: await Promise.all(sessions.map(toMenu)) });
      if (order === "leave") {
        clearInterval(batches);
        for (const session of sessions) session.socket.vanish();
        parentPort.postMessage({ left: sessions.length });
        parentPort.close();
      }
    } catch (error) {
      parentPort.postMessage({ error: error.stack });
    }
  });
} catch (error) {
  parentPort.postMessage({ error: error.stack });
}
