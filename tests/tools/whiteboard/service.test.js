// The whiteboard server beside the classroom service: the scripted teacher draws into the class's
// room, and the picture line's image comes from the service over HTTP.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const net = require('net');
const http = require('http');
const path = require('path');
const { ServerProcess } = require('../classroom/harness');
const c = require(path.join(__dirname, '..', '..', '..', 'tools', 'whiteboard', 'codec'));

test('the scripted teacher draws for a student of the class', async () => {
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_WHITEBOARD: 'draw', QVT_CLASSROOM_SPEED: '20' } });
  try {
    const listening = await server.waitFor((l) => l.type === 'whiteboard' && l.event === 'listening');
    const config = await server.command({ cmd: 'serviceClass' });
    assert.strictEqual(config.class.whiteboard.port, listening.port);

    const socket = net.connect(listening.port, '127.0.0.1');
    const got = [];
    const framer = new c.Framer((p) => got.push(p), () => {});
    socket.on('data', (d) => framer.push(d));
    await new Promise((r) => socket.once('connect', r));
    const room = Buffer.from(String(config.class.roomId), 'utf8');
    socket.write(c.packet(c.CMD.ENTRY, new c.Writer().i32(room.length).bytes(room).i32(2).i32(2).i32(1001).buffer()));
    await server.waitFor((l) => l.type === 'whiteboard' && l.event === 'drawingDone', 20000);

    const strokes = got.filter((p) => p.readInt32BE(4) === c.CMD.DYNAMIC_NOTI).map(c.decodeDynamic);
    const lines = strokes.filter((m) => m.doodleCmd === 0).map((m) => m.line);
    const kinds = new Set(lines.map((l) => l.drawType));
    for (const kind of [1, 3, 4, 6, 7, 8, 9, 11]) assert.ok(kinds.has(kind), `draw type ${kind}`);
    assert.ok(new Set(lines.map((l) => l.strokeColor)).size >= 5);
    assert.ok(strokes.some((m) => m.doodleCmd === 1 && m.drawFlag === 0), 'an undo');
    assert.ok(strokes.some((m) => m.doodleCmd === 5 && (m.drawFlag & 4)), 'a clear page');
    assert.ok(got.some((p) => p.readInt32BE(4) === c.CMD.STATIC_SYNC), 'a page change');
    assert.ok(strokes.filter((m) => m.doodleCmd !== 0).every((m) => m.destinationUserId === 9001));

    const picture = lines.find((l) => l.drawType === 8);
    const body = await new Promise((resolve, reject) => {
      http.get(picture.imageUrl, (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => resolve({ status: res.statusCode, bytes: Buffer.concat(parts) }));
      }).on('error', reject);
    });
    assert.strictEqual(body.status, 200);
    assert.strictEqual(body.bytes.subarray(1, 4).toString('ascii'), 'PNG');
    socket.destroy();
  } finally {
    await server.stop();
  }
});
