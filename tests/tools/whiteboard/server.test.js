// The whiteboard server against a client made of its own codec.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const net = require('net');
const c = require('../../../tools/whiteboard/codec');
const { WhiteboardServer } = require('../../../tools/whiteboard/server');

function client(port) {
  const socket = net.connect(port, '127.0.0.1');
  const packets = [];
  const waiters = [];
  const framer = new c.Framer((p) => {
    packets.push(p);
    for (const w of [...waiters]) if (w.match(p)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(p); }
  }, () => {});
  socket.on('data', (d) => framer.push(d));
  const wait = (cmd) => new Promise((resolve) => {
    const found = packets.find((p) => p.readInt32BE(4) === cmd && !p.used);
    if (found) { found.used = true; resolve(found); return; }
    waiters.push({ match: (p) => p.readInt32BE(4) === cmd && (p.used = true), resolve });
  });
  const ready = new Promise((r) => socket.once('connect', r));
  return { socket, wait, ready, send: (b) => socket.write(b) };
}

function entry(roomId, userId) {
  const room = Buffer.from(roomId, 'utf8');
  const w = new c.Writer().i32(room.length).bytes(room).i32(2).i32(1).i32(userId);
  return c.packet(c.CMD.ENTRY, w.buffer());
}

test('entry, relay, storage, chunked answers and leave', async () => {
  const server = new WhiteboardServer({ guardMs: 60000 });
  const port = await server.listen();
  const a = client(port);
  const b = client(port);
  await Promise.all([a.ready, b.ready]);
  a.send(entry('r1', 7));
  await a.wait(c.CMD.ENTRY_ACK);
  b.send(entry('r1', 8));
  const ack = c.decodeHeader(await b.wait(c.CMD.ENTRY_ACK));
  assert.strictEqual(ack.cmdId, 1021);
  await a.wait(c.CMD.OTHER_ENTRY);

  const points = [];
  for (let i = 0; i < 200; i++) points.push([i, i, 0]);
  for (let s = 1; s <= 300; s++) {
    const line = { userId: 7, strokeId: s, pageTypeId: 'doc', pageId: 1, status: 7, strokeColor: 1, lineWidth: 2, drawType: 1,
                   doodleBoardWidth: 1024, doodleBoardHeight: 768, points, drawFlag: 1 };
    a.send(c.encodeDynamic({ doodleCmd: 0, pageTypeId: 'doc', line }, c.CMD.DYNAMIC));
  }
  const relayed = c.decodeDynamic(await b.wait(c.CMD.DYNAMIC_NOTI));
  assert.strictEqual(relayed.line.userId, 7);
  while (server.pageLines('r1', 'doc', 1).length < 300) await new Promise((r) => setTimeout(r, 10));

  b.send(c.encodeStaticRequest({ userId: 7, pageTypeId: 'doc', pageId: 1 }));
  let got = 0;
  let packets = 0;
  while (got < 300) {
    const answer = c.decodeStaticAnswer(await b.wait(c.CMD.STATIC_ANSWER));
    assert.strictEqual(answer.msgCount, 300);
    got += answer.lines.length;
    packets++;
  }
  assert.ok(packets > 1);

  b.send(c.packet(c.CMD.LEAVE, new c.Writer().i32(0).buffer()));
  await b.wait(c.CMD.LEAVE_ACK);
  const left = c.decodeHeader(await a.wait(c.CMD.OTHER_LEAVE));
  assert.strictEqual(left.cmdId, 10022);
  a.socket.destroy();
  b.socket.destroy();
  await server.close();
});
