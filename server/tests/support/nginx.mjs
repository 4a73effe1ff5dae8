// nginx on loopback in front of test servers, from the tree's sample configuration
// (server/deploy/nginx.conf) with only its addresses replaced and any directive a test names
// given another value; it runs as this user, its pid file, logs and temporary files in a
// temporary folder of its own, in the foreground, and is stopped with the test. CTest
// passes Debian's nginx in VORNAPP_NGINX.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

import { SOURCE_DIR, waitFor } from "./server.mjs";

export const SAMPLE_CONFIGURATION = path.join(SOURCE_DIR, "server/deploy/nginx.conf");

// A loopback port that was free a moment ago, for a listener that must be named before it
// starts (the servers' --origin names nginx's).
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

// The sample with `port` to listen on, `upstreams` (loopback ports) as its servers, and each
// of `settings` ({ directive: value }) in place of the sample's value; each must be there.
export function sampleFor(port, upstreams, settings = {}) {
  let text = fs.readFileSync(SAMPLE_CONFIGURATION, "utf8");
  const replace = (pattern, replacement, what) => {
    if (!pattern.test(text)) throw new Error(`the sample configuration has no ${what}`);
    text = text.replace(pattern, replacement);
  };
  const servers = upstreams.map((upstream) => `    server 127.0.0.1:${upstream};\n`).join("");
  replace(/(upstream vornapp \{\n(?:\s*least_conn;\n))(?:\s*server [^\n]*\n)+/, `$1${servers}`,
          "upstream block");
  replace(/^(\s*)listen [^;]*;/m, `$1listen 127.0.0.1:${port};`, "listen directive");
  for (const [directive, value] of Object.entries(settings)) {
    replace(new RegExp(`^(\\s*)${directive} [^;]*;`, "m"), `$1${directive} ${value};`, directive);
  }
  return text;
}

export class TestNginx {
  static async start(port, upstreams, settings) {
    const nginx = new TestNginx();
    await nginx.#start(port, upstreams, settings);
    return nginx;
  }

  async #start(port, upstreams, settings) {
    const binary = process.env.VORNAPP_NGINX;
    if (!binary) throw new Error("VORNAPP_NGINX is not set: run this test through ctest");
    this.port = port;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "vornapp-nginx-test-"));
    // Started as root, nginx's workers run as nobody, and must reach their temporary folders.
    const asRoot = process.getuid() === 0;
    if (asRoot) fs.chmodSync(this.root, 0o711);
    fs.writeFileSync(path.join(this.root, "vornapp.conf"), sampleFor(port, upstreams, settings));
    const at = (name) => path.join(this.root, name);
    fs.writeFileSync(at("nginx.conf"), [
      ...(asRoot ? ["user nobody nogroup;"] : []),
      "daemon off;", "worker_processes 1;", `pid ${at("nginx.pid")};`,
      `error_log ${at("error.log")} info;`, "events { worker_connections 512; }",
      "http {", `  access_log ${at("access.log")};`,
      ...["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map(
        (kind) => `  ${kind}_temp_path ${at(kind)};`),
      `  include ${at("vornapp.conf")};`, "}", "",
    ].join("\n"));
    this.process = spawn(binary, ["-p", this.root, "-c", at("nginx.conf"), "-e", at("error.log")],
                         { stdio: ["ignore", "ignore", "pipe"] });
    this.output = "";
    this.process.stderr.setEncoding("utf8");
    this.process.stderr.on("data", (text) => { this.output += text; });
    this.exited = new Promise((resolve) => this.process.on("exit", resolve));
    await waitFor(async () => {
      if (this.process.exitCode !== null) {
        throw new Error(`nginx ended at its start:\n${this.output}${this.errorLog()}`);
      }
      return accepts(port);
    }, "nginx to listen");
  }

  errorLog() {
    const file = path.join(this.root, "error.log");
    return fs.existsSync(file) ? fs.readFileSync(file, "utf8") : "";
  }

  async stop() {
    if (this.process.exitCode === null) {
      this.process.kill("SIGTERM");
      await this.exited;
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}
