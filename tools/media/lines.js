// Line hosts: small pull endpoints, each on its own loopback port, that serve one room's published
// streams as a content-delivery line would. A puller connects, asks with PLAY for a stream id (no join)
// and receives that stream's frames as the room's publisher sends them. A line can be killed (the port
// stops answering and its pullers are cut off) and started again on the same port.
// The line URL is rtmp://127.0.0.1:<port>/<room>/<streamId>.
// A broadcast line (a large class's) carries each camera as the class broadcast (broadcast.js), as the
// relay of a real class composes it; other streams pass through as published.
'use strict';

const net = require('net');
const { T, encode, decodeBody, FrameReader } = require('./codec');
const { composeBroadcast } = require('./broadcast');
const { KIND } = require('./publisher');

const MAX_BACKLOG = 2 * 1024 * 1024;

class LineHost {
  constructor(media, { lineId, room, host = '127.0.0.1', broadcast = false }) {
    this.media = media;
    this.broadcast = broadcast;
    this.lineId = lineId;
    this.room = room;
    this.host = host;
    this.port = 0;
    this.server = null;
    this.pullers = new Set();
    this.relayed = 0;
    this.tap = (room, streamId, type, raw) => this.relay(room, streamId, type, raw);
  }

  listen() {
    return new Promise((resolve, reject) => {
      const server = net.createServer((socket) => this.accept(socket));
      server.once('error', reject);
      server.listen(this.port, this.host, () => {
        this.port = server.address().port;
        this.server = server;
        this.media.taps.add(this.tap);
        resolve(this.port);
      });
    });
  }

  kill() {
    this.media.taps.delete(this.tap);
    if (this.server) this.server.close();
    this.server = null;
    for (const p of [...this.pullers]) p.socket.destroy();
    this.pullers.clear();
  }

  restart() { return this.server ? Promise.resolve(this.port) : this.listen(); }

  url(streamId) { return `rtmp://${this.host}:${this.port}/${this.room}/${streamId}`; }

  state() {
    return { lineId: this.lineId, room: this.room, port: this.port, up: !!this.server, pullers: this.pullers.size,
      relayed: this.relayed };
  }

  accept(socket) {
    socket.setNoDelay(true);
    const p = { socket, reader: new FrameReader(), plays: new Set() };
    this.pullers.add(p);
    socket.on('data', (chunk) => {
      try {
        for (const f of p.reader.push(chunk)) this.handle(p, f);
      } catch (e) {
        socket.destroy();
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => this.pullers.delete(p));
  }

  handle(p, f) {
    const m = decodeBody(f.type, f.body);
    switch (f.type) {
      case T.PLAY: {
        p.plays.add(m.streamId);
        const room = this.media.rooms.get(this.room);
        const published = !!(room && room.streams.has(m.streamId));
        p.socket.write(encode(T.PLAY_RESULT, { streamId: m.streamId, code: published ? 0 : 1 }));
        break;
      }
      case T.STOP: p.plays.delete(m.streamId); break;
      case T.PING: p.socket.write(encode(T.PONG, { token: m.token })); break;
      default: break;  // a line only serves pulls
    }
  }

  relay(room, streamId, type, raw) {
    if (room !== this.room) return;
    let out = null;
    for (const p of this.pullers) {
      if (!p.plays.has(streamId)) continue;
      if (type === T.VIDEO && p.socket.writableLength > MAX_BACKLOG) continue;
      if (!out) out = this.broadcast && type === T.VIDEO ? this.composed(streamId, raw) : raw;
      p.socket.write(out);
      this.relayed++;
    }
  }
}

// A camera frame as the class broadcast; anything else as it came.
LineHost.prototype.composed = function composed(streamId, raw) {
  const room = this.media.rooms.get(this.room);
  const s = room && room.streams.get(streamId);
  if (!s || s.kind !== KIND.CAMERA) return raw;
  let m;
  try { m = decodeBody(raw[4], raw.subarray(5)); } catch (e) { return raw; }
  const frame = m.format === 2 ? composeBroadcast(m.data, m.width, m.height) : null;
  return frame ? encode(T.VIDEO, { ...m, ...frame }) : raw;
};

// The lines of a media server, by id.
class LineHosts {
  constructor(media) {
    this.media = media;
    this.lines = new Map();
    this.next = 1;
  }

  async start(room, lineId, { broadcast = false } = {}) {
    const id = lineId || `line${this.next++}`;
    if (this.lines.has(id)) throw new Error(`line ${id} exists`);
    const line = new LineHost(this.media, { lineId: id, room, broadcast });
    this.lines.set(id, line);
    await line.listen();
    return line;
  }

  get(lineId) {
    const line = this.lines.get(String(lineId));
    if (!line) throw new Error(`no line ${lineId}`);
    return line;
  }

  closeAll() {
    for (const line of this.lines.values()) line.kill();
    this.lines.clear();
  }
}

module.exports = { LineHost, LineHosts };
