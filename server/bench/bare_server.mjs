// The load benchmark's yardstick: vornapp-server's wire protocol served the plainest way node
// offers, with ws and node-pty and none of the web server's checks or limits. GET /ws
// (?cols=N&rows=M) starts the program on a pty of its own, TERM=xterm-256color and
// LANG=C.UTF-8, in its own temporary directory with copies of the operator's two files;
// binary messages carry terminal bytes both ways, a text message {"cols":N,"rows":M}
// resizes, and at the program's end one text message and a close with 1000. For loopback
// benchmarks only: `npm ci` in server/bench/ builds node-pty first.
//
//   node server/bench/bare_server.mjs --listen 127.0.0.1:0 --program PATH --files DIR --sessions DIR
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { parseArgs } from "node:util";
import pty from "node-pty";
import { WebSocketServer } from "ws";

const option = { type: "string" };
const { values } = parseArgs({ options: { listen: option, program: option, files: option,
                                          sessions: option } });
const [host, port] = values.listen.split(/:(?=\d+$)/);
const programs = new Set();
const server = http.createServer((request, response) => response.writeHead(404).end());
new WebSocketServer({ server, path: "/ws" }).on("connection", (socket, request) => {
  const size = new URL(request.url, "http://bare").searchParams;
  const home = fs.mkdtempSync(path.join(values.sessions, "bare-"));
  for (const name of ["Vornrule.txt", "members.ans"]) {
    fs.copyFileSync(path.join(values.files, name), path.join(home, name));
  }
  const program = pty.spawn(values.program, [], {
    name: "xterm-256color", cols: Number(size.get("cols") ?? 80), rows: Number(size.get("rows") ?? 25),
    cwd: home, encoding: null,
    env: { TERM: "xterm-256color", LANG: "C.UTF-8", HOME: home, PATH: "/usr/local/bin:/usr/bin:/bin" },
  });
  programs.add(program);
  program.onData((bytes) => socket.send(bytes, { binary: true }));
  program.onExit(() => {
    programs.delete(program);
    fs.rmSync(home, { recursive: true, force: true });
    socket.send('{"end":"none"}');
    socket.close(1000);
  });
  socket.on("message", (data, binary) => {
    if (binary) return program.write(data);
    try {
      const { cols, rows } = JSON.parse(data);
      program.resize(cols, rows);
    } catch {
      socket.close(1008);
    }
  });
  socket.on("close", () => program.kill("SIGHUP"));
});
server.listen(Number(port), host, () => console.error(`listening on ${host}:${server.address().port}`));
process.on("SIGTERM", () => {
  for (const program of programs) program.kill("SIGHUP");
  const ended = setInterval(() => programs.size === 0 && (clearInterval(ended), process.exit(0)), 20);
});
