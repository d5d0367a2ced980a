// The local whiteboard server: rooms of TCP clients speaking the binary whiteboard protocol.
// Entry and its answer with the user list, relay of strokes and pointers to the others in the room,
// storage of every page's lines and chunked answers to page requests, leave, and a heartbeat guard
// that closes clients that went silent. Plain TCP with a self-declared user: for loopback and
// trusted networks only.
'use strict';

const net = require('net');
const { EventEmitter } = require('events');
const c = require('./codec');

const CHUNK_BYTES = 30720;

class Room {
  constructor(id) {
    this.id = id;
    this.clients = new Set();
    this.pages = new Map(); // "doc|page" -> Map(lineKey -> line)
    this.refuse = 0;
  }
  page(doc, page) {
    const key = `${doc}|${page}`;
    if (!this.pages.has(key)) this.pages.set(key, new Map());
    return this.pages.get(key);
  }
}

class WhiteboardServer extends EventEmitter {
  constructor({ host = '127.0.0.1', port = 0, guardMs = 25000 } = {}) {
    super();
    this.host = host;
    this.port = port;
    this.guardMs = guardMs;
    this.rooms = new Map();
    this.server = net.createServer((socket) => this.accept(socket));
    this.nextSeat = 1;
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.port, this.host, () => {
        this.port = this.server.address().port;
        this.guard = setInterval(() => this.checkGuard(), Math.max(50, Math.floor(this.guardMs / 5)));
        resolve(this.port);
      });
    });
  }

  close() {
    clearInterval(this.guard);
    for (const room of this.rooms.values()) for (const client of room.clients) client.socket.destroy();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  room(id) {
    if (!this.rooms.has(id)) this.rooms.set(id, new Room(id));
    return this.rooms.get(id);
  }

  accept(socket) {
    const client = { socket, userId: null, room: null, role: 0, seat: this.nextSeat++, lastSeen: Date.now() };
    socket.setNoDelay(true);
    const framer = new c.Framer((p) => this.onPacket(client, p), (reason) => {
      this.emit('event', { type: 'framingError', userId: client.userId, reason });
      socket.destroy();
    });
    socket.on('data', (chunk) => { client.lastSeen = Date.now(); framer.push(chunk); });
    socket.on('error', () => {});
    socket.on('close', () => this.drop(client, 'closed'));
  }

  checkGuard() {
    const now = Date.now();
    for (const room of this.rooms.values())
      for (const client of room.clients)
        if (now - client.lastSeen > this.guardMs) {
          this.emit('event', { type: 'guardExpired', roomId: room.id, userId: client.userId });
          client.socket.destroy();
        }
  }

  drop(client, reason) {
    const room = client.room;
    if (!room || !room.clients.has(client)) return;
    room.clients.delete(client);
    this.emit('event', { type: 'left', roomId: room.id, userId: client.userId, reason });
    this.broadcast(room, c.encodeOtherLeave({ seatId: client.seat, role: client.role, userId: client.userId }), client);
  }

  send(client, buf) {
    if (!client.socket.destroyed) client.socket.write(buf);
  }

  broadcast(room, buf, except) {
    for (const other of room.clients) if (other !== except) this.send(other, buf);
  }

  onPacket(client, p) {
    let h;
    try {
      h = c.decodeHeader(p);
    } catch (e) {
      return;
    }
    try {
      switch (h.cmdId) {
        case c.CMD.HEARTBEAT:
          this.emit('event', { type: 'heartbeat', userId: client.userId });
          break;
        case c.CMD.ENTRY:
          this.onEntry(client, c.decodeEntry(p));
          break;
        case c.CMD.LEAVE:
          if (client.room) {
            this.send(client, c.encodeResult(c.CMD.LEAVE_ACK, 0));
            this.drop(client, 'leave');
          }
          break;
        case c.CMD.DYNAMIC:
          if (client.room) this.onDynamic(client, c.decodeDynamic(p));
          break;
        case c.CMD.LASER:
          if (client.room) {
            const m = c.decodeLaser(p);
            this.emit('event', { type: 'laser', userId: client.userId, pageTypeId: m.pageTypeId });
            this.broadcast(client.room, c.encodeLaser(m, c.CMD.LASER_NOTI), client);
          }
          break;
        case c.CMD.STATIC_REQUEST:
          if (client.room) this.onStaticRequest(client, c.decodeStaticRequest(p));
          break;
        case c.CMD.STATIC_SEND:
          if (client.room) this.onStaticSend(client, c.decodeStaticAnswer(p));
          break;
        default:
          this.emit('event', { type: 'unknown', cmdId: h.cmdId, userId: client.userId });
      }
    } catch (e) {
      this.emit('event', { type: 'badPacket', cmdId: h.cmdId, userId: client.userId, error: String(e.message) });
    }
  }

  onEntry(client, e) {
    const room = this.room(e.roomId);
    if (room.refuse > 0) {
      room.refuse--;
      this.emit('event', { type: 'entryRefused', roomId: room.id, userId: e.userId });
      this.send(client, c.encodeEntryAck({ resultId: 1 }));
      return;
    }
    // The same user entering again elsewhere: the earlier connection hears of it.
    for (const other of room.clients)
      if (other !== client && other.userId === e.userId) {
        this.send(other, c.encodeLoginElsewhere(e.userId));
        room.clients.delete(other);
      }
    const again = room.clients.has(client);
    client.userId = e.userId;
    client.role = e.role;
    client.room = room;
    room.clients.add(client);
    const persons = [...room.clients].map((cl) => ({ userId: cl.userId, permission: 1 }));
    this.send(client, c.encodeEntryAck({ resultId: 0, seatId: client.seat, permission: 1, persons }));
    if (!again) this.broadcast(room, c.encodeOtherEntry({ seatId: client.seat, userId: e.userId, role: e.role }), client);
    this.emit('event', { type: 'entered', roomId: room.id, userId: e.userId, roomType: e.roomType, role: e.role,
                         persons: persons.map((x) => x.userId) });
  }

  // Stores what a stroke or command does to its page, then relays it. A command's owner is the
  // sender as it entered (the client sends -1).
  onDynamic(client, m) {
    if (m.doodleCmd !== 0) m.destinationUserId = client.userId;
    this.apply(client.room, m);
    this.emit('event', { type: 'dynamic', userId: client.userId, doodleCmd: m.doodleCmd, pageTypeId: m.pageTypeId,
                         status: m.line ? m.line.status : undefined, key: m.line ? c.lineKey(m.line) : undefined,
                         points: m.line ? m.line.points.length : undefined, drawType: m.line ? m.line.drawType : undefined });
    this.broadcast(client.room, c.encodeDynamic(m, c.CMD.DYNAMIC_NOTI), client);
    this.send(client, c.encodeResult(c.CMD.DYNAMIC_ACK, 0));
  }

  apply(room, m) {
    const named = (page) => {
      if (m.records && m.records.length) return m.records.map((r) => room.page(r.pageTypeId, r.pageId).get(c.lineKey(r))).filter(Boolean);
      return (m.strokeIds || []).map((id) => page.get(`${m.destinationUserId}_${m.pageTypeId}_${m.pageId}_${id}`)).filter(Boolean);
    };
    switch (m.doodleCmd) {
      case 0:
      case 13: {
        const L = m.line;
        if (!L) return;
        const page = room.page(L.pageTypeId, L.pageId);
        const key = c.lineKey(L);
        const old = page.get(key);
        if (!old || L.status === 1 || L.status === 7 || L.drawType === 9) {
          page.set(key, JSON.parse(JSON.stringify(L)));
        } else {
          old.points.push(...L.points);
          old.status = L.status;
          for (const k of ['graphWidth', 'graphHeight', 'imageUrl', 'text', 'fontName', 'fontSize']) if (L[k] !== undefined) old[k] = L[k];
        }
        break;
      }
      case 1: {
        const page = room.page(m.pageTypeId, m.pageId);
        for (const line of named(page)) line.drawFlag = m.drawFlag;
        break;
      }
      case 4: {
        const page = room.page(m.pageTypeId, m.pageId);
        for (const line of named(page)) line.drawFlag = m.drawFlag & 2 ? 0 : line.drawFlag | 1;
        break;
      }
      case 5: {
        const page = room.page(m.pageTypeId, m.pageId);
        const erase = (m.drawFlag & 4) !== 0;
        for (const [key, line] of [...page]) {
          if (erase && (line.drawFlag & 4)) page.delete(key);
          else line.drawFlag = erase ? line.drawFlag | 4 : line.drawFlag & ~4;
        }
        break;
      }
      case 6: {
        const page = room.page(m.pageTypeId, m.pageId);
        for (const id of m.strokeIds || []) page.delete(`${m.destinationUserId}_${m.pageTypeId}_${m.pageId}_${id}`);
        break;
      }
      case 2:
      case 3:
        for (const r of m.records || []) {
          const line = room.page(r.pageTypeId, r.pageId).get(c.lineKey(r));
          if (line) Object.assign(line, { points: r.points, drawFlag: r.drawFlag, graphWidth: r.graphWidth, graphHeight: r.graphHeight, imageUrl: r.imageUrl });
        }
        break;
      default:
        break;
    }
  }

  // Answers with every stored line of the page, in packets of about 30 kB; an empty page is an
  // answer with no lines, so the asker knows the page is empty.
  onStaticRequest(client, req) {
    if (this.forward(client, req)) return;
    const page = client.room.page(req.pageTypeId, req.pageId);
    const records = [...page.values()].map((l) => c.encodeRecord(l));
    this.emit('event', { type: 'staticRequest', userId: client.userId, pageTypeId: req.pageTypeId, pageId: req.pageId, lines: records.length });
    const base = { userId: client.userId, resultId: 0, msgCount: records.length, pageTypeId: req.pageTypeId, pageId: req.pageId };
    if (!records.length) {
      this.send(client, c.encodeStaticAnswer({ ...base, records: [] }));
      return;
    }
    const emptySize = c.encodeStaticAnswer({ ...base, records: [] }).length;
    let chunk = [];
    let size = emptySize;
    records.forEach((rec, i) => {
      chunk.push(rec);
      size += rec.length;
      if (size >= CHUNK_BYTES || i === records.length - 1) {
        this.send(client, c.encodeStaticAnswer({ ...base, records: chunk }));
        chunk = [];
        size = emptySize;
      }
    });
  }

  // A room told to ask one of its clients for page lines forwards each request (2006) to that client,
  // unless it is the asker or not connected.
  forward(client, req) {
    const holder = client.room.forwardTo;
    if (holder === undefined || holder === client.userId) return false;
    const targets = [...client.room.clients].filter((cl) => cl.userId === holder);
    if (!targets.length) return false;
    this.emit('event', { type: 'forwardedRequest', userId: client.userId, to: holder, pageTypeId: req.pageTypeId, pageId: req.pageId });
    this.send(targets[0], c.encodeStaticRequest({ userId: client.userId, pageTypeId: req.pageTypeId, pageId: req.pageId },
      c.CMD.SERVER_STATIC_REQUEST));
    return true;
  }

  // A client's answer (3006) to a forwarded request goes to the asker as a page answer (1006).
  onStaticSend(client, answer) {
    this.emit('event', { type: 'staticAnswer', userId: client.userId, answer });
    const askers = [...client.room.clients].filter((cl) => cl.userId === answer.userId);
    const records = answer.lines.map((l) => c.encodeRecord(l));
    const reply = answer.resultId === 0
      ? { userId: answer.userId, resultId: 0, msgCount: answer.msgCount, pageTypeId: answer.pageTypeId, pageId: answer.pageId, records }
      : { userId: answer.userId, resultId: answer.resultId };
    for (const asker of askers) this.send(asker, c.encodeStaticAnswer(reply));
  }

  // ---- what tests and the scripted teacher do ----

  forwardPages(roomId, userId) { this.room(roomId).forwardTo = userId; }

  // A participant without a socket (the scripted teacher): its strokes are stored and relayed to all.
  inject(roomId, userId, message) {
    const room = this.room(roomId);
    const m = { destinationUserId: -1, ...message };
    if (m.doodleCmd !== 0) m.destinationUserId = userId;
    this.apply(room, m);
    this.broadcast(room, c.encodeDynamic(m, c.CMD.DYNAMIC_NOTI), null);
  }

  injectLaser(roomId, message) { this.broadcast(this.room(roomId), c.encodeLaser(message, c.CMD.LASER_NOTI), null); }

  sync(roomId, pageTypeId, pageId) { this.broadcast(this.room(roomId), c.encodeStaticSync({ pageTypeId, pageId }), null); }

  refuseEntries(roomId, count) { this.room(roomId).refuse = count; }

  clientsOf(roomId, userId) {
    const room = this.rooms.get(roomId);
    return room ? [...room.clients].filter((cl) => userId === undefined || cl.userId === userId) : [];
  }

  sendRaw(roomId, userId, buf) { for (const cl of this.clientsOf(roomId, userId)) this.send(cl, buf); }
  loginElsewhere(roomId, userId) { this.sendRaw(roomId, userId, c.encodeLoginElsewhere(userId)); }
  leaveAck(roomId, userId) { this.sendRaw(roomId, userId, c.encodeResult(c.CMD.LEAVE_ACK, 0)); }
  kick(roomId, userId) { for (const cl of this.clientsOf(roomId, userId)) cl.socket.destroy(); }
  pageLines(roomId, pageTypeId, pageId) { return [...this.room(roomId).page(pageTypeId, pageId).values()]; }
}

module.exports = { WhiteboardServer, CHUNK_BYTES };
