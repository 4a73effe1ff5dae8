// Starts vornapp-server (by its old name, vornapp-web, as the ctest environment gives it) for a test on a free loopback port, with its own files (the examples),
// inbox and sessions folders, and stops it again, checking that it ends cleanly and leaves
// no session directory behind. The server and the program come from the build (CTest passes their
// paths in VORNAPP_SERVER and VORNAPP). Run as root, the server is started with --user for an
// unprivileged user (TEST_USER), whose the test's folders then are, as a sysop's would be.
// Every test's clients come from loopback, so the caps per client address are lifted unless
// a test asks for the server's own (`addressCaps`).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, "../../..");

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this test through ctest`);
  return value;
}

// Resolves with `condition()`'s first truthy value, checked every few milliseconds; rejects
// after `timeout` ms with `what` in the message.
export async function waitFor(condition, what, timeout = 20000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The unprivileged user the server drops to when the tests run as root.
export const TEST_USER = process.env.VORNAPP_TEST_USER ?? "nobody";
export const RUNNING_AS_ROOT = process.getuid() === 0;

// TEST_USER's user and group numbers, from the password file.
export function testUserIds() {
  const entry = fs.readFileSync("/etc/passwd", "utf8").split("\n")
    .map((line) => line.split(":")).find((fields) => fields[0] === TEST_USER);
  if (!entry) throw new Error(`no user ${TEST_USER} to run the server as`);
  return { uid: Number(entry[2]), gid: Number(entry[3]) };
}

// Makes `place` and everything in it TEST_USER's when the tests run as root, so that the
// server, once it has dropped to that user, can use it; otherwise does nothing.
export function giveToServer(place) {
  if (!RUNNING_AS_ROOT) return;
  const { uid, gid } = testUserIds();
  fs.lchownSync(place, uid, gid);
  if (!fs.lstatSync(place).isDirectory()) return;
  for (const entry of fs.readdirSync(place)) giveToServer(path.join(place, entry));
}

// The caps per client address, lifted for tests whose many clients all come from loopback.
const LIFTED_ADDRESS_CAPS = [
  "--max-connections-per-address", "10000", "--max-sessions-per-address", "10000",
  "--max-applications-per-address-hour", "100000",
];

export class TestServer {
  // `root` given: the folders of an earlier server there (one that was killed) are used.
  // `addressCaps`: the server's own caps per client address, not lifted. `command`: what
  // starts the server, before its own path (prlimit and its options, say). `listen`: the
  // page's loopback address and port, a free port by default.
  static async start({ args = [], assets, root, addressCaps = false, command = [],
                       listen = "127.0.0.1:0" } = {}) {
    const server = new TestServer();
    await server.#start(args, assets, root, addressCaps, command, listen);
    return server;
  }

  async #start(args, assets, root, addressCaps, prefix, listen) {
    this.root = root ?? fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-server-test-"));
    this.files = path.join(this.root, "files");
    this.inbox = path.join(this.root, "inbox");
    this.sessions = path.join(this.root, "sessions");
    if (!root) {
      for (const folder of [this.files, this.sessions]) fs.mkdirSync(folder);
      // The board's two files as the README's run steps give them: the examples.
      for (const name of ["Vornrule.txt", "members.ans"]) {
        fs.copyFileSync(path.join(SOURCE_DIR, "examples", name), path.join(this.files, name));
      }
      giveToServer(this.root);
    }
    const command = [
      "--listen", listen, "--program", required("VORNAPP"), "--files", this.files,
      "--inbox", this.inbox, "--sessions", this.sessions,
    ];
    if (assets) command.push("--assets", assets);
    if (RUNNING_AS_ROOT) command.push("--user", TEST_USER);
    if (!addressCaps) command.push(...LIFTED_ADDRESS_CAPS);
    this.log = "";
    const argv = [...prefix, required("VORNAPP_SERVER"), ...command, ...args];
    this.process = spawn(argv[0], argv.slice(1), { stdio: ["ignore", "ignore", "pipe"] });
    this.exited = new Promise((resolve) => this.process.on("exit", (code, signal) =>
      resolve({ code, signal })));
    this.process.stderr.setEncoding("utf8");
    this.process.stderr.on("data", (text) => { this.log += text; });
    const match = await waitFor(() => this.log.match(/listening on 127\.0\.0\.1:(\d+)/),
                                "the server to listen");
    this.port = Number(match[1]);
    this.origin = `http://127.0.0.1:${this.port}`;
  }

  // The session directories there are now, and anything else left under --sessions: the
  // server's run directory holds them, and its empty "pending" folder while it runs.
  sessionDirectories() {
    const found = [];
    for (const entry of fs.readdirSync(this.sessions)) {
      if (!entry.startsWith("vornapp-server.")) {
        found.push(entry);
        continue;
      }
      for (const inside of fs.readdirSync(path.join(this.sessions, entry))) {
        const pending = path.join(this.sessions, entry, inside);
        if (inside === "pending") {
          found.push(...fs.readdirSync(pending).map((name) => path.join(entry, inside, name)));
        } else {
          found.push(path.join(entry, inside));
        }
      }
    }
    return found;
  }

  inboxFiles() {
    return fs.existsSync(this.inbox) ? fs.readdirSync(this.inbox).sort() : [];
  }

  // The log's lines about session `number`.
  sessionLines(number) {
    return this.log.split("\n").filter((line) => line.includes(`session ${number} `));
  }

  async waitForLog(pattern, what) {
    return waitFor(() => this.log.match(pattern), what ?? `the log to show ${pattern}`);
  }

  // SIGKILL: the server's folders stay as a killed server leaves them, for the next start.
  async kill() {
    this.process.kill("SIGKILL");
    await this.exited;
  }

  // SIGTERM; the server must end every session and exit with status 0 (under the
  // sanitizers: with no leak), and leave no session directory.
  async stop() {
    this.process.kill("SIGTERM");
    const { code, signal } = await this.exited;
    const left = this.sessionDirectories();
    fs.rmSync(this.root, { recursive: true, force: true });
    if (code !== 0) throw new Error(`the server ended with ${code ?? signal}:\n${this.log}`);
    if (left.length) throw new Error(`session directories left behind: ${left}`);
  }
}

// The processes whose working directory lies under `folder` (a session's program).
export function processesIn(folder) {
  const pids = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/cwd`).startsWith(folder + "/")) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to see
    }
  }
  return pids;
}

export function isRunning(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return !/^\d+ \(.*\) Z /.test(status);
  } catch {
    return false;
  }
}
