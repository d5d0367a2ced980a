// The local media service: rooms of participants that publish camera, screen and audio streams and
// play each other's. Frames are relayed as they arrive, only to those who asked to play the stream.
// Joins carry a token (token.js) checked with the secret shared with the classroom service.
'use strict';

const net = require('net');
const EventEmitter = require('events');
const { T, encode, decodeBody, FrameReader } = require('./codec');
const { checkToken } = require('./token');
const { FrameRing, removeStaleRings, videoDataOf } = require('./ring');

// Answer codes of JOINED and KICKED.
const CODE = { OK: 0, BAD_TOKEN: 1, EXPIRED: 2, BAD_REQUEST: 3, NOT_JOINED: 4, REPLACED: 5 };
const CODE_TEXT = {
  0: 'ok', 1: 'token refused', 2: 'token expired', 3: 'bad request', 4: 'not in a room', 5: 'joined elsewhere',
};
// A receiver this far behind loses video frames rather than growing a queue.
const MAX_BACKLOG = 2 * 1024 * 1024;

class MediaServer extends EventEmitter {
  constructor({ host = '127.0.0.1', port = 0, secret, now = () => Date.now() / 1000 } = {}) {
    super();
    this.host = host;
    this.port = port;
    this.secret = secret;
    this.now = now;
    this.rooms = new Map();
    this.conns = new Set();
    this.frozen = new Set();
    // Line hosts hear every relayed frame of every room (lines.js).
    this.taps = new Set();
    this.counters = { relayed: 0, relayedVideo: 0, dropped: 0, throughRing: 0, ringFull: 0, ringFailed: 0 };
    this.server = null;
  }

  listen() {
    removeStaleRings();
    return new Promise((resolve, reject) => {
      const server = net.createServer((socket) => this.accept(socket));
      server.once('error', reject);
      server.listen(this.port, this.host, () => {
        this.port = server.address().port;
        this.server = server;
        this.emit('event', { type: 'listening', port: this.port });
        resolve(this.port);
      });
    });
  }

  // Stops listening and drops every connection, as a crashed service would.
  kill() {
    if (this.server) this.server.close();
    this.server = null;
    for (const c of [...this.conns]) {
      c.socket.destroy();
      if (c.ring) c.ring.close();
      c.ring = null;
    }
    this.conns.clear();
    this.rooms.clear();
    this.emit('event', { type: 'killed' });
  }

  // Listens again on the same port.
  restart() { return this.server ? Promise.resolve(this.port) : this.listen(); }

  // The publisher's frames of this stream stop reaching anyone (as if it stopped sending), or flow again.
  freeze(streamId, on) { if (on) this.frozen.add(streamId); else this.frozen.delete(streamId); }

  // The user's token runs out now: it is put out of its room.
  expire(userId) {
    let n = 0;
    for (const c of this.conns) {
      if (c.userId === userId && c.room) { this.kick(c, CODE.EXPIRED); n++; }
    }
    return n;
  }

  state() {
    const rooms = {};
    for (const [id, r] of this.rooms) {
      rooms[id] = {
        members: [...r.members.keys()],
        streams: [...r.streams.values()].map((s) => ({ streamId: s.streamId, userId: s.userId, kind: s.kind,
          audioMuted: s.audioMuted, videoMuted: s.videoMuted, frames: s.frames,
          players: [...r.members.values()].filter((m) => m.plays.has(s.streamId)).map((m) => m.userId) })),
      };
    }
    return { port: this.port, listening: !!this.server, rooms, ...this.counters };
  }

  accept(socket) {
    socket.setNoDelay(true);
    const c = { socket, reader: new FrameReader(), room: null, userId: '', userName: '', plays: new Set(), timer: null, corked: false,
      ring: null };
    this.conns.add(c);
    socket.on('data', (chunk) => {
      let frames;
      try {
        frames = c.reader.push(chunk);
        for (const f of frames) this.handle(c, f);
      } catch (e) {
        this.emit('event', { type: 'bad-frame', error: e.message });
        socket.destroy();
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      this.leave(c);
      if (c.ring) c.ring.close();
      c.ring = null;
      this.conns.delete(c);
    });
  }

  send(c, type, fields) { this.write(c, encode(type, fields)); }

  // What one turn of the loop has for a connection leaves in one write: frames of several streams that
  // are ready together wake the receiver once, not once each. Order is kept (one socket, one queue).
  write(c, bytes) {
    if (c.socket.destroyed) return;
    if (!c.corked) {
      c.corked = true;
      c.socket.cork();
      setImmediate(() => {
        c.corked = false;
        if (!c.socket.destroyed) c.socket.uncork();
      });
    }
    c.socket.write(bytes);
  }

  broadcast(room, type, fields, except) {
    for (const m of room.members.values()) if (m !== except) this.send(m, type, fields);
  }

  handle(c, f) {
    if (f.type === T.VIDEO || f.type === T.AUDIO) return this.relay(c, f);
    const m = decodeBody(f.type, f.body);
    switch (f.type) {
      case T.JOIN: return this.join(c, m);
      case T.LEAVE: return this.leave(c);
      case T.PING: return this.send(c, T.PONG, { token: m.token });
      case T.RING_ASK: return this.offerRing(c, m);
      case T.RING_MAPPED: return this.ringMapped(c, m);
      case T.RING_RELEASE: return this.ringRelease(c, m);
      default: break;
    }
    const room = c.room && this.rooms.get(c.room);
    if (!room) return this.send(c, T.KICKED, { code: CODE.NOT_JOINED, message: CODE_TEXT[CODE.NOT_JOINED] });
    switch (f.type) {
      case T.PUBLISH: {
        const s = { streamId: m.streamId, userId: c.userId, kind: m.kind, audioMuted: 0, videoMuted: 0, frames: 0, owner: c };
        room.streams.set(m.streamId, s);
        this.broadcast(room, T.STREAM_ADDED, s, c);
        this.emit('event', { type: 'published', room: c.room, userId: c.userId, streamId: m.streamId, kind: m.kind });
        break;
      }
      case T.UNPUBLISH: this.unpublish(room, c, m.streamId); break;
      case T.PLAY:
        c.plays.add(m.streamId);
        this.send(c, T.PLAY_RESULT, { streamId: m.streamId, code: room.streams.has(m.streamId) ? 0 : 1 });
        this.emit('event', { type: 'play', room: c.room, userId: c.userId, streamId: m.streamId });
        break;
      case T.STOP: c.plays.delete(m.streamId); break;
      case T.MUTE: {
        const s = room.streams.get(m.streamId);
        if (!s || s.owner !== c) break;
        s.audioMuted = m.audioMuted;
        s.videoMuted = m.videoMuted;
        this.broadcast(room, T.MUTE_CHANGED, m, c);
        break;
      }
      default: throw new Error(`unexpected message ${f.type}`);
    }
    return undefined;
  }

  // A ring for this receiver's frames (a receiver on this machine asks; one per connection).
  offerRing(c, m) {
    if (c.ring) return this.send(c, T.RING_OFFER, { code: 1, message: 'ring already offered' });
    try {
      c.ring = new FrameRing(m.nonce, m.ringSize);
    } catch (e) {
      return this.send(c, T.RING_OFFER, { code: 1, message: e.message });
    }
    this.send(c, T.RING_OFFER, { code: 0, message: c.ring.file, ringSize: c.ring.size });
    this.emit('event', { type: 'ring-offered', size: c.ring.size, file: c.ring.file });
    return undefined;
  }

  ringMapped(c, m) {
    if (!c.ring) return;
    c.ring.unlink();
    if (m.code === 0) c.ring.ready = true;
    else { c.ring.close(); c.ring = null; }
    this.emit('event', { type: 'ring-mapped', code: m.code });
  }

  ringRelease(c, m) {
    if (!c.ring) return;
    const r = m.regions;
    for (let at = 0; at + 4 <= r.length; at += 4) c.ring.release(r.readUInt32BE(at));
  }

  // The notice of a video frame whose pixels were written into the receiver's ring at `offset`: the
  // frame's own fields up to its pixels, then where they lie.
  ringNotice(f, v, offset) {
    const out = Buffer.allocUnsafe(5 + v.head + 8);
    out.writeUInt32BE(1 + v.head + 8, 0);
    out[4] = T.RING_VIDEO;
    f.body.copy(out, 5, 0, v.head);
    out.writeUInt32BE(offset, 5 + v.head);
    out.writeUInt32BE(v.size, 9 + v.head);
    return out;
  }

  join(c, m) {
    if (c.room) this.leave(c);
    if (!m.room || !m.userId) return this.send(c, T.JOINED, { code: CODE.BAD_REQUEST, message: CODE_TEXT[CODE.BAD_REQUEST] });
    const check = checkToken(this.secret, m.userId, m.token, this.now());
    if (check.code !== 0) {
      this.emit('event', { type: 'refused', room: m.room, userId: m.userId, code: check.code });
      return this.send(c, T.JOINED, { code: check.code, message: CODE_TEXT[check.code] });
    }
    let room = this.rooms.get(m.room);
    if (!room) { room = { members: new Map(), streams: new Map() }; this.rooms.set(m.room, room); }
    const earlier = room.members.get(m.userId);
    if (earlier) this.kick(earlier, CODE.REPLACED);
    Object.assign(c, { room: m.room, userId: m.userId, userName: m.userName, plays: new Set() });
    room.members.set(m.userId, c);
    this.send(c, T.JOINED, { code: 0, message: 'ok' });
    for (const other of room.members.values()) {
      if (other !== c) this.send(c, T.USER_JOINED, { userId: other.userId, userName: other.userName });
    }
    for (const s of room.streams.values()) this.send(c, T.STREAM_ADDED, s);
    this.broadcast(room, T.USER_JOINED, { userId: c.userId, userName: c.userName }, c);
    const ms = Math.max(0, (check.expiry - this.now()) * 1000);
    if (ms < 2 ** 31 - 1) c.timer = setTimeout(() => this.kick(c, CODE.EXPIRED), ms);
    this.emit('event', { type: 'joined', room: m.room, userId: m.userId, kit: m.kit });
    return undefined;
  }

  kick(c, code) {
    this.send(c, T.KICKED, { code, message: CODE_TEXT[code] });
    this.leave(c);
  }

  unpublish(room, c, streamId, roomId = c.room) {
    const s = room.streams.get(streamId);
    if (!s || s.owner !== c) return;
    room.streams.delete(streamId);
    this.broadcast(room, T.STREAM_REMOVED, { userId: c.userId, streamId }, c);
    this.emit('event', { type: 'unpublished', room: roomId, userId: c.userId, streamId });
  }

  leave(c) {
    if (c.timer) clearTimeout(c.timer);
    c.timer = null;
    const room = c.room && this.rooms.get(c.room);
    const roomId = c.room;
    c.room = null;
    c.plays = new Set();
    if (!room || room.members.get(c.userId) !== c) return;
    for (const s of [...room.streams.values()]) if (s.owner === c) this.unpublish(room, c, s.streamId, roomId);
    room.members.delete(c.userId);
    this.broadcast(room, T.USER_LEFT, { userId: c.userId });
    if (!room.members.size) this.rooms.delete(roomId);
    this.emit('event', { type: 'left', room: roomId, userId: c.userId });
  }

  relay(c, f) {
    const room = c.room && this.rooms.get(c.room);
    if (!room) return;
    // Only the stream id is read; the rest passes through untouched.
    const m = f.body.length >= 2 ? f.body.readUInt16BE(0) : -1;
    if (m < 0 || 2 + m > f.body.length) throw new Error('short frame');
    const streamId = f.body.toString('utf8', 2, 2 + m);
    const s = room.streams.get(streamId);
    if (!s || s.owner !== c || this.frozen.has(streamId)) return;
    s.frames++;
    for (const tap of this.taps) tap(c.room, streamId, f.type, f.raw);
    let v;
    for (const member of room.members.values()) {
      if (member === c || !member.plays.has(streamId)) continue;
      if (f.type === T.VIDEO && member.socket.writableLength > MAX_BACKLOG) { this.counters.dropped++; continue; }
      this.counters.relayed++;
      if (f.type === T.VIDEO) this.counters.relayedVideo++;
      if (f.type === T.VIDEO && member.ring && member.ring.ready) {
        if (v === undefined) v = videoDataOf(f.body);
        const at = v ? member.ring.write(f.body, v.data, v.size) : -1;
        if (at >= 0) {
          this.write(member, this.ringNotice(f, v, at));
          this.counters.throughRing++;
          continue;
        }
        if (member.ring.ready) this.counters.ringFull++;  // the frame goes in the socket instead
        else this.counters.ringFailed++;  // the ring's memory ran out: it is no longer used
      }
      this.write(member, f.raw);
    }
  }
}

module.exports = { MediaServer, CODE, CODE_TEXT };
