// A participant of the media service written in Node: the scripted teacher's camera (and screen)
// publisher. It joins, publishes test-card video and audio levels, carries side information with the
// next video frame, plays others' streams (counting what arrives) and comes back by itself when the
// service went away.
'use strict';

const net = require('net');
const EventEmitter = require('events');
const { T, encode, decodeBody, FrameReader } = require('./codec');
const { testCardI420 } = require('./testcard');

const KIND = { CAMERA: 1, AUDIO: 2, SCREEN: 4 };

class MediaPublisher extends EventEmitter {
  constructor({ host = '127.0.0.1', port, room, userId, userName, token, kit = 'node', width = 320, height = 240, fps = 15 }) {
    super();
    Object.assign(this, { host, port, room, userId, userName, token, kit, width, height, fps });
    this.streams = new Map(); // streamId -> { kind, seq, paused }
    this.sideQueue = [];
    this.wantPlays = new Map(); // `${userId}:${kind}` -> received frame count
    this.remote = new Map(); // streamId -> { userId, kind }
    this.received = {};
    this.shown = new Set(); // played streams whose first frame was reported
    this.joined = false;
    this.closed = false;
    this.socket = null;
    this.timers = [];
  }

  start() { this.connect(); return this; }

  connect() {
    if (this.closed) return;
    const socket = net.connect(this.port, this.host);
    this.socket = socket;
    const reader = new FrameReader();
    socket.setNoDelay(true);
    socket.on('connect', () => {
      socket.write(encode(T.JOIN, { room: this.room, userId: this.userId, userName: this.userName, kit: this.kit, token: this.token }));
    });
    socket.on('data', (chunk) => {
      try {
        for (const f of reader.push(chunk)) this.handle(decodeBody(f.type, f.body));
      } catch (e) {
        socket.destroy();
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      this.joined = false;
      this.remote.clear();
      this.shown.clear();
      if (!this.closed) this.timers.push(setTimeout(() => this.connect(), 300));
    });
  }

  handle(m) {
    switch (m.type) {
      case T.JOINED:
        this.joined = m.code === 0;
        this.emit('joined', m.code);
        if (this.joined) for (const [streamId, s] of this.streams) this.send(T.PUBLISH, { streamId, kind: s.kind });
        break;
      case T.STREAM_ADDED:
        this.remote.set(m.streamId, { userId: m.userId, kind: m.kind });
        if (this.wantPlays.has(`${m.userId}:${m.kind}`)) this.send(T.PLAY, { streamId: m.streamId });
        break;
      case T.STREAM_REMOVED: this.remote.delete(m.streamId); this.shown.delete(m.streamId); break;
      case T.KICKED: this.joined = false; this.emit('kicked', m.code); break;
      case T.VIDEO: {
        const r = this.remote.get(m.streamId);
        if (!r) break;
        this.received[m.streamId] = (this.received[m.streamId] || 0) + 1;
        // The first frame of a played stream (again after a stop or a new connection).
        if (!this.shown.has(m.streamId)) {
          this.shown.add(m.streamId);
          this.emit('firstFrame', { streamId: m.streamId, userId: r.userId, kind: r.kind });
        }
        break;
      }
      default: break;
    }
  }

  send(type, fields) {
    if (this.socket && !this.socket.destroyed && this.socket.writable) this.socket.write(encode(type, fields));
  }

  // Publishes a stream and starts its frames (video at fps with audio levels; audio only for kind 2).
  publish(streamId, kind = KIND.CAMERA) {
    if (this.streams.has(streamId)) return;
    const s = { kind, seq: 0, paused: false };
    this.streams.set(streamId, s);
    if (this.joined) this.send(T.PUBLISH, { streamId, kind });
    const nowUs = () => BigInt(Math.round(Date.now() * 1000));
    if (kind !== KIND.AUDIO) {
      s.video = setInterval(() => {
        if (!this.joined || s.paused) return;
        s.seq++;
        // Side information rides the camera stream, the one every student plays (not a screen share).
        const side = kind === KIND.CAMERA && this.sideQueue.length ? Buffer.from(this.sideQueue.shift(), 'utf8') : Buffer.alloc(0);
        this.send(T.VIDEO, { streamId, seq: s.seq, sendTimeUs: nowUs(), width: this.width, height: this.height,
          format: 2, side, data: testCardI420(`${this.userName}`, s.seq, this.width, this.height) });
      }, Math.round(1000 / this.fps));
    }
    if (kind !== KIND.SCREEN) {
      let a = 0;
      s.audio = setInterval(() => {
        if (!this.joined || s.paused) return;
        a++;
        const level = Math.round(50 + 40 * Math.sin(a / 5));
        this.send(T.AUDIO, { streamId: `${streamId}`, seq: a, sendTimeUs: nowUs(), level, side: Buffer.alloc(0) });
      }, 100);
    }
  }

  unpublish(streamId) {
    const s = this.streams.get(streamId);
    if (!s) return;
    clearInterval(s.video);
    clearInterval(s.audio);
    this.streams.delete(streamId);
    this.send(T.UNPUBLISH, { streamId });
  }

  // The publisher stops (or resumes) sending frames of its streams; it stays in the room.
  pause(on) { for (const s of this.streams.values()) s.paused = !!on; }

  // Side information that rides with the next video frame.
  sendSide(text) { this.sideQueue.push(String(text)); }

  // Plays the user's stream of that kind once it is there.
  playUser(userId, kind = KIND.CAMERA) {
    this.wantPlays.set(`${userId}:${kind}`, true);
    for (const [streamId, r] of this.remote) if (r.userId === userId && r.kind === kind) this.send(T.PLAY, { streamId });
  }

  stopUser(userId, kind = KIND.CAMERA) {
    this.wantPlays.delete(`${userId}:${kind}`);
    for (const [streamId, r] of this.remote) {
      if (r.userId !== userId || r.kind !== kind) continue;
      this.send(T.STOP, { streamId });
      this.shown.delete(streamId);
    }
  }

  snapshot() {
    const streams = {};
    for (const [id, s] of this.streams) streams[id] = { kind: s.kind, sent: s.seq, paused: s.paused };
    return { joined: this.joined, streams, received: { ...this.received }, playing: [...this.wantPlays.keys()] };
  }

  close() {
    this.closed = true;
    for (const id of [...this.streams.keys()]) this.unpublish(id);
    for (const t of this.timers) clearTimeout(t);
    if (this.socket) this.socket.destroy();
  }
}

module.exports = { MediaPublisher, KIND };
