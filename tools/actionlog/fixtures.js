#!/usr/bin/env node
// Writes the action-log files the client's decoder is checked against: well-formed logs of every kind
// and damaged ones. Usage: node fixtures.js <folder>
'use strict';

const fs = require('fs');
const path = require('path');
const { encodeFile, encodeItem, record, utf16 } = require('./kwz0');
const { ActionLogRecorder } = require('./recorder');

const u32le = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n >>> 0); return b; };
const u32be = (n) => { const b = Buffer.alloc(4); b.writeUInt32BE(n >>> 0); return b; };
const named = (type, payload, time = 1000) => encodeItem({ time, type, payload });

const award = { lessonid: 'L1', data: [{ userid: 's1', count: 1 }] };
const stream = { api: 'gotoPage', page: 2 };

const FILES = {
  'header-only': Buffer.from('KWZ0'),
  'three-bytes': Buffer.from('KWZ'),
  'bad-magic': Buffer.concat([Buffer.from('KWZ1'), record(encodeItem({ time: 1, type: 'start' }))]),
  'all-kinds': encodeFile([
    { time: 1000, type: 'version', clientVersion: '5.2.0' },
    { time: 1001, type: 'join', classInfo: '{"status":2}', streamServiceName: 'zego' },
    { time: 1002, type: 'start' },
    { time: 1003, type: 'message', userID: '', message: JSON.stringify(stream) },
    { time: 1004, type: 'message', userID: 's1', message: '{"api":"raiseHand","名":"学生"}' },
    { time: 1005, type: 'control', controlType: 2, message: JSON.stringify(award) },
    { time: 1006, type: 'control', controlType: 5, message: 'x' },
    { time: 1007, type: 'scribble', data: [9, 8, 7, 0, 255] },
    { time: 1008, type: 'exit', reason: -3 },
    { time: 1009, type: 'end' },
  ]),
  // Names and texts with byte-order marks, both orders, and a text outside the basic plane.
  'bom-texts': encodeFile([
    { time: 2000, type: 'message', nameOrder: 'be-bom', textOrder: 'le-bom', userID: 'u2', message: '{"api":"a😀"}' },
    { time: 2001, type: 'version', nameOrder: 'le-bom', textOrder: 'be-bom', clientVersion: 'v😀' },
  ]),
  'zero-length': encodeFile([
    { time: 1, type: 'start' },
    { raw: u32le(0) },
    { time: 2, type: 'end' },
  ]),
  'overrun': encodeFile([
    { time: 1, type: 'start' },
    { raw: Buffer.concat([u32le(100), Buffer.alloc(20)]) },
    { time: 2, type: 'end' },
  ]),
  // Top bit set on an otherwise small length: a corrupt record, not a short one.
  // Top bit set on a length that would otherwise fit the item after it exactly.
  'top-bit': (() => {
    const end = encodeItem({ time: 2, type: 'end' });
    return encodeFile([{ time: 1, type: 'start' }, { raw: u32le(0x80000000 + end.length) }, { raw: end }]);
  })(),
  'short-item': encodeFile([
    { raw: record(Buffer.alloc(11, 1)) },
    { time: 3, type: 'end' },
  ]),
  'unknown-names': encodeFile([
    { time: 1, type: 'Message', payload: Buffer.alloc(8) },
    { time: 2, type: 'start' },
    { time: 3, type: 'audio', payload: Buffer.alloc(8) },
    { time: 4, type: 'end' },
  ]),
  'name-overrun': encodeFile([
    { raw: record(Buffer.concat([Buffer.alloc(8), u32be(50), utf16('start')])) },
    { time: 5, type: 'end' },
  ]),
  'trailing-bytes': Buffer.concat([encodeFile([{ time: 1, type: 'start' }]), Buffer.from([1, 0, 0])]),
  'short-payloads': encodeFile([
    // The first length runs past the payload: empty, and the second read right after it.
    { raw: record(named('message', Buffer.concat([u32be(999), u32be(4), utf16('hi')]))) },
    // The second text cut short.
    { raw: record(named('join', Buffer.concat([u32be(2), utf16('c'), u32be(10), utf16('z')]))) },
    { raw: record(named('exit', Buffer.from([0, 1]))) },
    { raw: record(named('control', Buffer.alloc(0))) },
    { raw: record(named('scribble', Buffer.from([1, 2, 3, 4, 0, 0, 0, 9]))) },
    { raw: record(named('message', Buffer.concat([u32be(0), u32be(3), Buffer.from([0, 0x41, 0])]))) },
    { raw: record(named('version', Buffer.concat([u32be(2), Buffer.from([0xdc, 0x00])]))) },
  ]),
  'same-time': encodeFile([
    { time: 7, type: 'message', userID: '', message: '{"api":"first"}' },
    { time: 7, type: 'message', userID: '', message: '{"api":"second"}' },
    { time: 6, type: 'message', userID: '', message: '{"api":"third"}' },
  ]),
};

function main() {
  const dir = process.argv[2];
  if (!dir) {
    process.stderr.write('usage: node fixtures.js <folder>\n');
    process.exit(2);
  }
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(FILES)) fs.writeFileSync(path.join(dir, `${name}.log`), bytes);
  // A class as the service records it, three items a file: <dir>/script/R1/R1_t_<ms>.log.
  let now = 5000;
  const r = new ActionLogRecorder({ dir, roomUUID: 'R1', itemsPerFile: 3, now: () => now++, clientVersion: 'svc' });
  r.begin({ roomId: 'R1' }, 'zego');
  r.message('', { api: 'gotoPage', page: 3 });
  r.control(2, { lessonid: 'R1', data: [{ userid: 's1' }] });
  r.end();
}

if (require.main === module) main();
module.exports = { FILES };
