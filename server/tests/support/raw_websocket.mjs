// A WebSocket client written out by hand over a TCP socket, so that a test can send what no
// browser would: malformed frames, huge lengths, nothing at all.
import crypto from "node:crypto";
import net from "node:net";

export const OPCODE = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };

// One frame as a client sends it: masked unless told otherwise. `length` may claim another
// payload length than the payload's.
export function frame(opcode, payload = Buffer.alloc(0), options = {}) {
  const { fin = true, rsv = 0, mask = true, length = payload.length } = options;
  const head = [(fin ? 0x80 : 0) | (rsv << 4) | opcode];
  const maskBit = mask ? 0x80 : 0;
  if (length < 126) {
    head.push(maskBit | length);
  } else if (length < 65536) {
    head.push(maskBit | 126, length >> 8, length & 0xff);
  } else {
    head.push(maskBit | 127);
    const big = Buffer.alloc(8);
    big.writeBigUInt64BE(BigInt(length));
    head.push(...big);
  }
  if (!mask) return Buffer.concat([Buffer.from(head), payload]);
  const key = crypto.randomBytes(4);
  const masked = Buffer.from(payload);
  for (let i = 0; i < masked.length; ++i) masked[i] ^= key[i % 4];
  return Buffer.concat([Buffer.from(head), key, masked]);
}

// A plain HTTP request on a fresh connection; resolves with the status and the body. `from`
// is the loopback address to connect from (127.0.0.2 and on stand for other clients).
export function httpGet(port, target, headers = {}, { from } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ port, host: "127.0.0.1", localAddress: from });
    let received = Buffer.alloc(0);
    socket.on("connect", () => {
      const lines = [`GET ${target} HTTP/1.1`, `Host: 127.0.0.1:${port}`, "Connection: close"];
      for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
      socket.write(lines.join("\r\n") + "\r\n\r\n");
    });
    socket.on("data", (data) => { received = Buffer.concat([received, data]); });
    socket.on("error", reject);
    socket.on("close", () => {
      const text = received.toString("latin1");
      const split = text.indexOf("\r\n\r\n");
      resolve({ status: Number(text.split(" ")[1]), head: text.slice(0, split),
                body: text.slice(split + 4) });
    });
  });
}

export class RawWebSocket {
  // Opens the connection and sends the upgrade; resolves once the server has answered.
  // `status` is 101 for a session, otherwise the refusal's status with its `body`. `from`:
  // the loopback address to connect from; `headers`: more header lines, by name.
  static connect(port, { target = "/ws", origin = `http://127.0.0.1:${port}`, from,
                         headers = {} } = {}) {
    return new Promise((resolve, reject) => {
      const client = new RawWebSocket();
      // As a browser's: each small message goes at once, not after the acknowledgement of
      // the one before it (which a server that delays its acknowledgements makes 40 ms).
      const socket = net.connect({ port, host: "127.0.0.1", localAddress: from, noDelay: true });
      client.socket = socket;
      let head = Buffer.alloc(0);
      const onData = (data) => {
        head = Buffer.concat([head, data]);
        const end = head.indexOf("\r\n\r\n");
        if (end < 0) return;
        const text = head.subarray(0, end).toString("latin1");
        client.status = Number(text.split(" ")[1]);
        client.body = head.subarray(end + 4).toString("latin1");
        socket.off("data", onData);
        if (client.status === 101) {
          socket.on("data", (more) => client.#take(more));
          client.#take(head.subarray(end + 4));
          client.body = "";
        } else {
          socket.on("data", (more) => { client.body += more.toString("latin1"); });
        }
        resolve(client);
      };
      socket.on("data", onData);
      socket.on("error", (error) => {
        if (client.status === undefined) reject(error);
      });
      socket.on("connect", () => {
        const lines = [
          `GET ${target} HTTP/1.1`, `Host: 127.0.0.1:${port}`, "Upgrade: websocket",
          "Connection: Upgrade", `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString("base64")}`,
          "Sec-WebSocket-Version: 13",
        ];
        if (origin) lines.push(`Origin: ${origin}`);
        for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
        socket.write(lines.join("\r\n") + "\r\n\r\n");
      });
    });
  }

  constructor() {
    this.pending = Buffer.alloc(0);
    this.texts = [];
    this.closeCode = null;
    this.closed = null;
    this.early = [];  // binary messages that came before anyone listened
    this.listener = null;
    this.onPing = null;  // called at each ping from the server
  }

  // Binary messages go to `listener`, those that came before it first.
  set onBinary(listener) {
    this.listener = listener;
    for (const payload of this.early.splice(0)) listener(payload);
  }

  get ended() {
    if (!this.closed) {
      this.closed = new Promise((resolve) => {
        if (this.socket.destroyed) resolve();
        else this.socket.on("close", resolve);
      });
    }
    return this.closed;
  }

  sendBinary(bytes) { this.socket.write(frame(OPCODE.binary, Buffer.from(bytes))); }
  sendText(text) { this.socket.write(frame(OPCODE.text, Buffer.from(text, "utf8"))); }
  sendRaw(bytes) { this.socket.write(bytes); }
  // Goes without a word: no close frame, the connection just drops.
  vanish() { this.socket.destroy(); }

  #take(data) {
    this.pending = Buffer.concat([this.pending, data]);
    for (;;) {
      if (this.pending.length < 2) return;
      const opcode = this.pending[0] & 0x0f;
      let length = this.pending[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (this.pending.length < 4) return;
        length = this.pending.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (this.pending.length < 10) return;
        length = Number(this.pending.readBigUInt64BE(2));
        at = 10;
      }
      if (this.pending.length < at + length) return;
      const payload = this.pending.subarray(at, at + length);
      this.pending = this.pending.subarray(at + length);
      if (opcode === OPCODE.binary || opcode === OPCODE.continuation) {
        if (this.listener) this.listener(payload);
        else this.early.push(Buffer.from(payload));
      }
      else if (opcode === OPCODE.text) this.texts.push(payload.toString("utf8"));
      else if (opcode === OPCODE.ping) this.onPing?.();
      else if (opcode === OPCODE.close) {
        this.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
        // Answer the close, as a client must.
        if (!this.socket.destroyed) this.socket.end(frame(OPCODE.close, payload.subarray(0, 2)));
      }
    }
  }
}
