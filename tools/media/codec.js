// The media service's wire format (docs/media-service.md): frames of
//   u32 length (big-endian, counts type and body) | u8 type | body
// with texts as u16 length + UTF-8 and byte runs as u32 length + bytes. Written independently of the
// C++ client's codec, so each checks the other.
'use strict';

const MAX_FRAME = 4 * 1024 * 1024;

const T = {
  JOIN: 0x01, LEAVE: 0x02, PUBLISH: 0x03, UNPUBLISH: 0x04, PLAY: 0x05, STOP: 0x06, MUTE: 0x07,
  RING_ASK: 0x08, RING_MAPPED: 0x09, RING_RELEASE: 0x0a,
  VIDEO: 0x10, AUDIO: 0x11, RING_VIDEO: 0x12, PING: 0x20,
  JOINED: 0x81, STREAM_ADDED: 0x82, STREAM_REMOVED: 0x83, MUTE_CHANGED: 0x84, USER_JOINED: 0x85,
  USER_LEFT: 0x86, KICKED: 0x87, PLAY_RESULT: 0x88, RING_OFFER: 0x89, PONG: 0xa0,
};

// Field lists per type: s text, b bytes, u8, u16, u32, i32, u64 (as BigInt).
const LAYOUT = {
  [T.JOIN]: [['room', 's'], ['userId', 's'], ['userName', 's'], ['kit', 's'], ['token', 's']],
  [T.LEAVE]: [],
  [T.PUBLISH]: [['streamId', 's'], ['kind', 'u8']],
  [T.UNPUBLISH]: [['streamId', 's']],
  [T.PLAY]: [['streamId', 's']],
  [T.STOP]: [['streamId', 's']],
  [T.MUTE]: [['streamId', 's'], ['audioMuted', 'u8'], ['videoMuted', 'u8']],
  [T.VIDEO]: [['streamId', 's'], ['seq', 'u32'], ['sendTimeUs', 'u64'], ['width', 'u16'], ['height', 'u16'],
    ['format', 'u8'], ['side', 'b'], ['data', 'b']],
  [T.AUDIO]: [['streamId', 's'], ['seq', 'u32'], ['sendTimeUs', 'u64'], ['level', 'u8'], ['side', 'b']],
  [T.RING_ASK]: [['nonce', 'u64'], ['ringSize', 'u32']],
  [T.RING_MAPPED]: [['code', 'i32']],
  [T.RING_RELEASE]: [['regions', 'b']],
  [T.RING_VIDEO]: [['streamId', 's'], ['seq', 'u32'], ['sendTimeUs', 'u64'], ['width', 'u16'], ['height', 'u16'],
    ['format', 'u8'], ['side', 'b'], ['ringOffset', 'u32'], ['ringSize', 'u32']],
  [T.PING]: [['token', 'u64']],
  [T.JOINED]: [['code', 'i32'], ['message', 's']],
  [T.STREAM_ADDED]: [['userId', 's'], ['streamId', 's'], ['kind', 'u8'], ['audioMuted', 'u8'], ['videoMuted', 'u8']],
  [T.STREAM_REMOVED]: [['userId', 's'], ['streamId', 's']],
  [T.MUTE_CHANGED]: [['streamId', 's'], ['audioMuted', 'u8'], ['videoMuted', 'u8']],
  [T.USER_JOINED]: [['userId', 's'], ['userName', 's']],
  [T.USER_LEFT]: [['userId', 's']],
  [T.KICKED]: [['code', 'i32'], ['message', 's']],
  [T.PLAY_RESULT]: [['streamId', 's'], ['code', 'i32']],
  [T.RING_OFFER]: [['code', 'i32'], ['message', 's'], ['ringSize', 'u32']],
  [T.PONG]: [['token', 'u64']],
};

function encode(type, fields = {}) {
  const layout = LAYOUT[type];
  if (!layout) throw new Error(`unknown media message type ${type}`);
  const parts = [];
  for (const [name, kind] of layout) {
    const v = fields[name];
    let b;
    switch (kind) {
      case 's': {
        const text = Buffer.from(String(v === undefined || v === null ? '' : v), 'utf8');
        if (text.length > 0xffff) throw new Error(`${name} too long`);
        b = Buffer.alloc(2 + text.length);
        b.writeUInt16BE(text.length, 0);
        text.copy(b, 2);
        break;
      }
      case 'b': {
        const bytes = v ? Buffer.from(v) : Buffer.alloc(0);
        b = Buffer.alloc(4 + bytes.length);
        b.writeUInt32BE(bytes.length, 0);
        bytes.copy(b, 4);
        break;
      }
      case 'u8': b = Buffer.from([Number(v || 0) & 0xff]); break;
      case 'u16': b = Buffer.alloc(2); b.writeUInt16BE(Number(v || 0), 0); break;
      case 'u32': b = Buffer.alloc(4); b.writeUInt32BE(Number(v || 0) >>> 0, 0); break;
      case 'i32': b = Buffer.alloc(4); b.writeInt32BE(Number(v || 0), 0); break;
      case 'u64': b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(v || 0), 0); break;
      default: throw new Error('bad layout');
    }
    parts.push(b);
  }
  const body = Buffer.concat(parts);
  if (body.length + 1 > MAX_FRAME) throw new Error('media frame too large');
  const head = Buffer.alloc(5);
  head.writeUInt32BE(body.length + 1, 0);
  head[4] = type;
  return Buffer.concat([head, body]);
}

// The fields of one frame's type byte and body; throws on a short or malformed body.
function decodeBody(type, body) {
  const layout = LAYOUT[type];
  if (!layout) throw new Error(`unknown media message type ${type}`);
  const out = { type };
  let at = 0;
  const need = (n) => { if (at + n > body.length) throw new Error(`short ${type.toString(16)} message`); };
  for (const [name, kind] of layout) {
    switch (kind) {
      case 's': { need(2); const n = body.readUInt16BE(at); at += 2; need(n); out[name] = body.toString('utf8', at, at + n); at += n; break; }
      case 'b': { need(4); const n = body.readUInt32BE(at); at += 4; need(n); out[name] = body.subarray(at, at + n); at += n; break; }
      case 'u8': need(1); out[name] = body[at]; at += 1; break;
      case 'u16': need(2); out[name] = body.readUInt16BE(at); at += 2; break;
      case 'u32': need(4); out[name] = body.readUInt32BE(at); at += 4; break;
      case 'i32': need(4); out[name] = body.readInt32BE(at); at += 4; break;
      case 'u64': need(8); out[name] = body.readBigUInt64BE(at); at += 8; break;
      default: throw new Error('bad layout');
    }
  }
  if (at !== body.length) throw new Error(`trailing bytes in ${type.toString(16)} message`);
  return out;
}

// Splits a byte stream into frames. push() answers the complete frames; a bad length throws.
class FrameReader {
  constructor() { this.buf = Buffer.alloc(0); }
  push(chunk) {
    this.buf = this.buf.length ? Buffer.concat([this.buf, chunk]) : chunk;
    const frames = [];
    while (this.buf.length >= 4) {
      const len = this.buf.readUInt32BE(0);
      if (len < 1 || len > MAX_FRAME) throw new Error(`bad media frame length ${len}`);
      if (this.buf.length < 4 + len) break;
      frames.push({ type: this.buf[4], body: this.buf.subarray(5, 4 + len), raw: this.buf.subarray(0, 4 + len) });
      this.buf = this.buf.subarray(4 + len);
    }
    return frames;
  }
}

module.exports = { T, LAYOUT, MAX_FRAME, encode, decodeBody, FrameReader };
