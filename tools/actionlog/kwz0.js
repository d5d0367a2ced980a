// The classroom service's own writer of "KWZ0" action logs: the recorded stream of a class (joins,
// class start and end, signalling, awards, whiteboard packets), one file per stretch of the class.
//
// File: "KWZ0", then records. A record is a 32-bit little-endian length and that many bytes of item.
// Item: 64-bit big-endian time (Unix ms), 32-bit big-endian name length, the name (UTF-16), then the
// payload of its kind. Texts are UTF-16, big-endian unless a byte-order mark says otherwise; every
// length inside an item is a 32-bit big-endian byte count.
'use strict';

const MAGIC = Buffer.from('KWZ0', 'ascii');

// UTF-16 bytes of a text. order: 'be' (no mark, the default), 'be-bom' or 'le-bom'.
function utf16(text, order = 'be') {
  const le = Buffer.from(String(text), 'utf16le');
  if (order === 'le-bom') return Buffer.concat([Buffer.from([0xff, 0xfe]), le]);
  const be = Buffer.from(le);
  be.swap16();
  return order === 'be-bom' ? Buffer.concat([Buffer.from([0xfe, 0xff]), be]) : be;
}

function u32be(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
}

function i32be(n) {
  const b = Buffer.alloc(4);
  b.writeInt32BE(n | 0);
  return b;
}

function field(bytes) {
  return Buffer.concat([u32be(bytes.length), bytes]);
}

// Payload of one item by its kind. Unknown kinds take item.payload (bytes) as given.
function payloadOf(item, order) {
  const t = (s) => field(utf16(s === undefined || s === null ? '' : s, order));
  switch (item.type) {
    case 'version': return t(item.clientVersion);
    case 'join': return Buffer.concat([t(typeof item.classInfo === 'string' ? item.classInfo : JSON.stringify(item.classInfo || {})), t(item.streamServiceName)]);
    case 'exit': return i32be(item.reason || 0);
    case 'start':
    case 'end': return Buffer.alloc(0);
    case 'message': return Buffer.concat([t(item.userID), t(typeof item.message === 'string' ? item.message : JSON.stringify(item.message))]);
    case 'control': return Buffer.concat([i32be(item.controlType || 0), t(typeof item.message === 'string' ? item.message : JSON.stringify(item.message))]);
    case 'scribble': return Buffer.concat([Buffer.alloc(4), field(Buffer.from(item.data || []))]);
    default: return Buffer.from(item.payload || []);
  }
}

// One item's bytes. item.nameOrder / item.textOrder choose the UTF-16 form of the name and texts;
// item.payload (bytes) replaces the payload the kind would make.
function encodeItem(item) {
  const time = Buffer.alloc(8);
  time.writeBigUInt64BE(BigInt(item.time));
  const name = utf16(item.type, item.nameOrder || 'be');
  const payload = item.payload !== undefined ? Buffer.from(item.payload) : payloadOf(item, item.textOrder || 'be');
  return Buffer.concat([time, u32be(name.length), name, payload]);
}

function record(itemBytes) {
  const len = Buffer.alloc(4);
  len.writeUInt32LE(itemBytes.length);
  return Buffer.concat([len, itemBytes]);
}

// A whole file from items; a raw entry ({raw: bytes}) goes in unchanged, for damaged logs.
function encodeFile(entries) {
  const parts = [MAGIC];
  for (const e of entries) parts.push(e.raw !== undefined ? Buffer.from(e.raw) : record(encodeItem(e)));
  return Buffer.concat(parts);
}

module.exports = { MAGIC, utf16, encodeItem, record, encodeFile };
