// Whiteboard protocol codec of the local whiteboard server, written from the protocol's tables and
// kept apart from the client's own code, so each checks the other.
//
// Packets: 12-byte big-endian header (length of the whole packet, message number, request id), then
// the body. Texts are UTF-16BE after an i32 byte length, except the entry's room id (UTF-8).
'use strict';

const CMD = {
  PERMISSION: 3, DYNAMIC: 5, STATIC_REQUEST: 6, LASER: 12, ENTRY: 21, LEAVE: 22,
  PERMISSION_ACK: 1003, DYNAMIC_ACK: 1005, STATIC_ANSWER: 1006, ENTRY_ACK: 1021, LEAVE_ACK: 1022,
  SERVER_STATIC_REQUEST: 2006, STATIC_SEND: 3006,
  PERMISSION_NOTI: 10003, DYNAMIC_NOTI: 10005, LOGIN_ELSEWHERE: 10011, LASER_NOTI: 10012, STATIC_SYNC: 10013,
  OTHER_ENTRY: 10021, OTHER_LEAVE: 10022, HEARTBEAT: 912918,
};

const MAX_PACKET = 4 * 1024 * 1024;

function utf16be(text) {
  const le = Buffer.from(String(text || ''), 'utf16le');
  const be = Buffer.alloc(le.length);
  for (let i = 0; i + 1 < le.length; i += 2) { be[i] = le[i + 1]; be[i + 1] = le[i]; }
  return be;
}

function fromUtf16be(buf) {
  const le = Buffer.alloc(buf.length - (buf.length % 2));
  for (let i = 0; i + 1 < buf.length; i += 2) { le[i] = buf[i + 1]; le[i + 1] = buf[i]; }
  return le.toString('utf16le');
}

// Growing big-endian writer.
class Writer {
  constructor() { this.parts = []; this.length = 0; }
  push(b) { this.parts.push(b); this.length += b.length; return this; }
  i32(v) { const b = Buffer.alloc(4); b.writeInt32BE(v | 0); return this.push(b); }
  i16(v) { const b = Buffer.alloc(2); b.writeInt16BE(clamp(Math.trunc(v) || 0, -32768, 32767)); return this.push(b); }
  u16(v) { const b = Buffer.alloc(2); b.writeUInt16BE(clamp(Math.trunc(v) || 0, 0, 65535)); return this.push(b); }
  bits16(v) { const b = Buffer.alloc(2); b.writeUInt16BE(clamp(Math.trunc(v) || 0, -32768, 65535) & 0xffff); return this.push(b); }
  u8(v) { return this.push(Buffer.from([clamp(v | 0, 0, 255)])); }
  text(s) { const b = utf16be(s); this.i32(b.length); return this.push(b); }
  bytes(b) { return this.push(Buffer.from(b)); }
  buffer() { return Buffer.concat(this.parts, this.length); }
}

function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

// Cursor over a buffer; every read throws RangeError when it does not fit.
class Reader {
  constructor(buf, pos = 0) { this.buf = buf; this.pos = pos; }
  need(n) { if (n < 0 || this.pos + n > this.buf.length) throw new RangeError(`read of ${n} at ${this.pos} past ${this.buf.length}`); }
  i32() { this.need(4); const v = this.buf.readInt32BE(this.pos); this.pos += 4; return v; }
  i16() { this.need(2); const v = this.buf.readInt16BE(this.pos); this.pos += 2; return v; }
  u16() { this.need(2); const v = this.buf.readUInt16BE(this.pos); this.pos += 2; return v; }
  u8() { this.need(1); return this.buf[this.pos++]; }
  raw(n) { this.need(n); const b = this.buf.subarray(this.pos, this.pos + n); this.pos += n; return b; }
  text() { const n = this.i32(); return fromUtf16be(this.raw(n > 0 ? n : 0)); }
  get remaining() { return this.buf.length - this.pos; }
}

// A whole packet with its header; the length is filled in from the body.
function packet(cmdId, body, { bodyLength = true } = {}) {
  const w = new Writer();
  const total = 12 + (body ? body.length + (bodyLength ? 4 : 0) : 0);
  w.i32(total).i32(cmdId).i32(0);
  if (body) { if (bodyLength) w.i32(total - 12); w.bytes(body); }
  return w.buffer();
}

// ---- stroke record ----

// line: {userId, strokeId, pageTypeId, status, pageId, strokeColor, lineWidth, drawType, doodleBoardWidth,
//        doodleBoardHeight, graphWidth, graphHeight, points: [[x, y, t]], drawFlag, imageUrl, remote,
//        uploadTexture, text, fontName, fontSize}  (a text line has `text` set)
function encodeRecord(line) {
  const w = new Writer();
  const pts = line.points || [];
  w.i32(line.userId).i32(line.strokeId).text(line.pageTypeId).i32(pts.length).i32(line.status)
    .i32(line.pageId).i32(line.strokeColor).i32(line.lineWidth).i32(line.drawType)
    .u16(line.doodleBoardWidth).u16(line.doodleBoardHeight).u16(line.graphWidth || 0).u16(line.graphHeight || 0)
    .i32(pts.length);
  for (const [x, y, t] of pts) w.i16(x).i16(y).bits16(t || 0);
  w.u8(line.drawFlag).text(line.imageUrl || '').u8(line.remote ? 1 : 0).u8(line.uploadTexture ? 1 : 0);
  const hasText = line.text !== undefined && line.text !== null;
  w.u8(hasText ? 1 : 0);
  if (hasText) w.text(line.text).text(line.fontName || '').u8(line.fontSize || 0);
  return w.buffer();
}

function decodeRecord(r) {
  const line = {};
  line.userId = r.i32();
  line.strokeId = r.i32();
  line.pageTypeId = r.text();
  const n = r.i32();
  line.status = r.i32();
  line.pageId = r.i32();
  line.strokeColor = r.i32();
  line.lineWidth = r.i32();
  line.drawType = r.i32();
  line.doodleBoardWidth = r.u16();
  line.doodleBoardHeight = r.u16();
  line.graphWidth = r.u16();
  line.graphHeight = r.u16();
  r.i32();
  if (n < 0 || n * 6 > r.remaining) throw new RangeError(`point count ${n}`);
  line.points = [];
  for (let i = 0; i < n; i++) line.points.push([r.i16(), r.i16(), r.i16()]);
  line.drawFlag = r.u8();
  line.imageUrl = r.text();
  line.remote = r.u8();
  line.uploadTexture = r.u8();
  const textFlag = r.u8();
  if (textFlag) { line.text = r.text(); line.fontName = r.text(); line.fontSize = r.u8(); }
  return line;
}

function lineKey(l) { return `${l.userId}_${l.pageTypeId}_${l.pageId}_${l.strokeId}`; }

// ---- messages the server decodes ----

function decodeHeader(buf) {
  if (buf.length < 12) throw new RangeError('short header');
  return { length: buf.readInt32BE(0), cmdId: buf.readInt32BE(4), reqId: buf.readInt32BE(8) };
}

function decodeEntry(buf) {
  const r = new Reader(buf, 12);
  r.i32();
  const d = r.i32();
  const roomId = r.raw(d > 0 ? d : 0).toString('utf8');
  return { roomId, role: r.i32(), roomType: r.i32(), userId: r.i32() };
}

// Numbers 5 and 10005.
function decodeDynamic(buf) {
  const r = new Reader(buf, 12);
  const m = { bodyLength: r.i32(), destinationUserId: r.i32(), doodleCmd: r.i32() };
  m.pageTypeId = r.text();
  if (m.doodleCmd === 0) { m.line = decodeRecord(r); return m; }
  m.pageId = r.i32();
  const k = r.i32();
  if (k < 0 || k * 4 > r.remaining) throw new RangeError(`stroke count ${k}`);
  m.strokeIds = [];
  for (let i = 0; i < k; i++) m.strokeIds.push(r.i32());
  m.drawFlag = r.u8();
  const c = r.i32();
  m.records = [];
  for (let i = 0; i < c && r.remaining > 0; i++) m.records.push(decodeRecord(r));
  return m;
}

function encodeDynamic({ destinationUserId = -1, doodleCmd, pageTypeId, line, pageId = 0, strokeIds = [], drawFlag = 0, records = [] }, cmdId = CMD.DYNAMIC_NOTI) {
  const w = new Writer();
  w.i32(destinationUserId).i32(doodleCmd).text(pageTypeId);
  if (doodleCmd === 0) {
    w.bytes(encodeRecord(line));
  } else {
    w.i32(pageId).i32(strokeIds.length);
    for (const id of strokeIds) w.i32(id);
    w.u8(drawFlag).i32(records.length);
    for (const rec of records) w.bytes(encodeRecord(rec));
  }
  return packet(cmdId, w.buffer());
}

// Number 6 (and 2006).
function decodeStaticRequest(buf) {
  const r = new Reader(buf, 12);
  r.i32();
  return { userId: r.i32(), pageTypeId: r.text(), pageId: r.i32() };
}

function encodeStaticRequest({ userId, pageTypeId, pageId }, cmdId = CMD.STATIC_REQUEST) {
  return packet(cmdId, new Writer().i32(userId).text(pageTypeId).i32(pageId).buffer());
}

// Numbers 1006 and 3006; `records` are encoded stroke records.
function encodeStaticAnswer({ userId, resultId, msgCount, pageTypeId, pageId, records }, cmdId = CMD.STATIC_ANSWER) {
  if (resultId === -1001 || (resultId === -1 && !records)) return packet(cmdId, new Writer().i32(userId).i32(resultId).buffer());
  const id = utf16be(pageTypeId);
  const S = records.reduce((n, b) => n + b.length, 0);
  const w = new Writer();
  w.i32(userId).i32(resultId).i32(msgCount).i32(20 + id.length + S).i32(id.length).bytes(id).i32(pageId)
    .i32(4 + S).i32(records.length);
  for (const rec of records) w.bytes(rec);
  return packet(cmdId, w.buffer());
}

function decodeStaticAnswer(buf) {
  const r = new Reader(buf, 12);
  const m = { bodyLength: r.i32(), userId: r.i32(), resultId: r.i32(), lines: [] };
  if (m.resultId === -1001 || m.resultId === -1) return m;
  m.msgCount = r.i32();
  m.dataBufferLength = r.i32();
  m.pageTypeId = r.text();
  m.pageId = r.i32();
  m.lastDataLength = r.i32();
  const c = r.i32();
  for (let i = 0; i < c; i++) m.lines.push(decodeRecord(r));
  return m;
}

// Pointer record and numbers 12 / 10012.
function encodePointer(p) {
  return new Writer().i32(Math.trunc(p.x)).i32(Math.trunc(p.y)).i32(p.doodleBoardWidth).i32(p.doodleBoardHeight)
    .text(String(p.userId)).text(p.userName || '').u8(p.isTeacher ? 1 : 0).i32(p.strokeType).u8(p.show ? 1 : 0).buffer();
}

function decodePointer(r) {
  const p = { x: r.i32(), y: r.i32(), doodleBoardWidth: r.i32(), doodleBoardHeight: r.i32() };
  const a = r.i32();
  if (a < 0) throw new RangeError('negative user id length');
  p.userId = fromUtf16be(r.raw(a));
  p.userName = r.text();
  p.isTeacher = r.u8();
  p.strokeType = r.i32();
  p.show = r.u8();
  return p;
}

function decodeLaser(buf) {
  const r = new Reader(buf, 12);
  r.i32();
  const m = { userId: r.i32(), pageTypeId: r.text() };
  m.pointer = decodePointer(r);
  return m;
}

function encodeLaser({ userId, pageTypeId, pointer }, cmdId = CMD.LASER_NOTI) {
  return packet(cmdId, new Writer().i32(userId).text(pageTypeId).bytes(encodePointer(pointer)).buffer());
}

// ---- messages the server sends ----

function encodeEntryAck({ resultId, seatId = 0, permission = 1, persons = [] }) {
  const w = new Writer().i32(resultId);
  if (resultId === 0) {
    w.i32(persons.length).i32(seatId).i32(permission).i32(persons.length);
    for (const p of persons) w.i32(p.userId).i32(p.permission || 0);
  }
  return packet(CMD.ENTRY_ACK, w.buffer());
}

function encodeOtherEntry({ seatId = 0, userId, role }) {
  return packet(CMD.OTHER_ENTRY, new Writer().i32(seatId).i32(userId).i32(role).buffer());
}

function encodeOtherLeave({ seatId = 0, role, userId }) {
  return packet(CMD.OTHER_LEAVE, new Writer().i32(seatId).i32(role).i32(userId).buffer());
}

function encodeResult(cmdId, resultId) { return packet(cmdId, new Writer().i32(resultId).buffer()); }

// The login-elsewhere notice carries its body from byte 8.
function encodeLoginElsewhere(userId) {
  const w = new Writer().i32(16).i32(CMD.LOGIN_ELSEWHERE).i32(8).i32(userId);
  return w.buffer();
}

function encodeStaticSync({ pageTypeId, pageId }) {
  return packet(CMD.STATIC_SYNC, new Writer().text(pageTypeId).i32(pageId).buffer());
}

function heartbeat() { return packet(CMD.HEARTBEAT, null); }

// Cuts a byte stream into packets. `onPacket(buf)` per packet; `onError(reason)` once the stream
// cannot be framed (a length under 12 or over the cap), after which the framer stops.
class Framer {
  constructor(onPacket, onError) { this.onPacket = onPacket; this.onError = onError; this.buf = Buffer.alloc(0); this.dead = false; }
  push(chunk) {
    if (this.dead) return;
    this.buf = this.buf.length ? Buffer.concat([this.buf, chunk]) : Buffer.from(chunk);
    while (this.buf.length >= 4) {
      const len = this.buf.readInt32BE(0);
      if (len < 12 || len > MAX_PACKET) { this.dead = true; this.buf = Buffer.alloc(0); this.onError(`bad length ${len}`); return; }
      if (this.buf.length < len) return;
      const p = this.buf.subarray(0, len);
      this.buf = this.buf.subarray(len);
      this.onPacket(Buffer.from(p));
    }
  }
}

module.exports = {
  CMD, MAX_PACKET, Writer, Reader, Framer, packet, utf16be, fromUtf16be, lineKey,
  encodeRecord, decodeRecord, decodeHeader, decodeEntry, decodeDynamic, encodeDynamic,
  decodeStaticRequest, encodeStaticRequest, encodeStaticAnswer, decodeStaticAnswer,
  encodePointer, decodePointer, decodeLaser, encodeLaser,
  encodeEntryAck, encodeOtherEntry, encodeOtherLeave, encodeResult, encodeLoginElsewhere, encodeStaticSync, heartbeat,
};
