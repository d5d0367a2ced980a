'use strict';

const test = require('node:test');
const assert = require('node:assert');
const net = require('net');
const { MediaServer } = require('../../../tools/media/server');
const { MediaPublisher } = require('../../../tools/media/publisher');
const { T, encode, decodeBody, FrameReader } = require('../../../tools/media/codec');
const { makeToken, checkToken } = require('../../../tools/media/token');
const { testCardI420, colourOf } = require('../../../tools/media/testcard');
const { buildSends } = require('../../../tools/classroom/teacher/messages');

const SECRET = 'test-secret';

function participant(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => resolve(socket));
    const reader = new FrameReader();
    socket.got = [];
    socket.waiters = [];
    socket.on('data', (d) => {
      for (const f of reader.push(d)) socket.got.push(decodeBody(f.type, f.body));
      socket.waiters = socket.waiters.filter((w) => !w());
    });
    socket.until = (pred) => new Promise((res) => {
      const check = () => { const m = socket.got.find(pred); if (m) { res(m); return true; } return false; };
      if (!check()) socket.waiters.push(check);
    });
  });
}

test('tokens are bound to their user and expire', () => {
  const good = makeToken(SECRET, 'u1', { ttl: 60, now: 1000 });
  assert.deepStrictEqual(checkToken(SECRET, 'u1', good, 1000).code, 0);
  assert.strictEqual(checkToken(SECRET, 'u2', good, 1000).code, 1);
  assert.strictEqual(checkToken('other', 'u1', good, 1000).code, 1);
  assert.strictEqual(checkToken(SECRET, 'u1', good, 1061).code, 2);
  assert.strictEqual(checkToken(SECRET, 'u1', 'qvt1.x.y', 1000).code, 1);
});

test('an I420 test card carries the publisher colour in its planes, at odd sizes too', () => {
  for (const [w, h] of [[32, 24], [5, 3]]) {
    const cw = (w + 1) >> 1;
    const ch = (h + 1) >> 1;
    const px = testCardI420('Teacher', 1, w, h);
    assert.strictEqual(px.length, w * h + 2 * cw * ch);
    // The top left pixel is background: back to RGB (BT.601 limited range) it is the colour.
    const [r, g, b] = colourOf('Teacher');
    const Y = px[0] - 16;
    const U = px[w * h] - 128;
    const V = px[w * h + cw * ch] - 128;
    const near = (x, want) => assert.ok(Math.abs(x - want) <= 3, `${x} is not near ${want}`);
    near(1.164 * Y + 1.596 * V, r);
    near(1.164 * Y - 0.392 * U - 0.813 * V, g);
    near(1.164 * Y + 2.017 * U, b);
  }
});

test('a malformed frame ends only that connection', async () => {
  const server = new MediaServer({ secret: SECRET });
  const port = await server.listen();
  try {
    const bad = await participant(port);
    const good = await participant(port);
    const closed = new Promise((r) => bad.on('close', r));
    bad.write(Buffer.from([0, 0, 0, 2, T.JOIN, 0]));  // a join cut short
    await closed;
    good.write(encode(T.JOIN, { room: 'r', userId: 'u', userName: 'U', kit: 'k', token: makeToken(SECRET, 'u') }));
    const joined = await good.until((m) => m.type === T.JOINED);
    assert.strictEqual(joined.code, 0);
    good.destroy();
  } finally {
    server.kill();
  }
});

test('the teacher publisher carries side information to a player and plays a user on stage', { timeout: 30000 }, async () => {
  const server = new MediaServer({ secret: SECRET });
  const port = await server.listen();
  const teacher = new MediaPublisher({ port, room: 'r', userId: 't', userName: 'T', token: makeToken(SECRET, 't'), width: 32, height: 24 });
  try {
    const student = await participant(port);
    student.write(encode(T.JOIN, { room: 'r', userId: 's', userName: 'S', kit: 'trtc', token: makeToken(SECRET, 's') }));
    await student.until((m) => m.type === T.JOINED);
    teacher.start();
    // A screen share beside the camera (its frames first) does not take the side information: the
    // student plays the camera.
    teacher.publish('_r_t_screen', 4);
    teacher.publish('_r_t_1', 1);
    await student.until((m) => m.type === T.STREAM_ADDED && m.streamId === '_r_t_1');
    student.write(encode(T.PLAY, { streamId: '_r_t_1' }));
    await student.until((m) => m.type === T.PLAY_RESULT);
    teacher.sendSide('{"api":"x"}');
    const frame = await student.until((m) => m.type === T.VIDEO && m.side.length > 0);
    assert.strictEqual(frame.streamId, '_r_t_1');
    assert.strictEqual(frame.side.toString(), '{"api":"x"}');
    assert.strictEqual(frame.format, 2);
    assert.strictEqual(frame.data.length, 32 * 24 + 2 * 16 * 12);

    teacher.playUser('s', 1);
    student.write(encode(T.PUBLISH, { streamId: 's_main', kind: 1 }));
    await new Promise((r) => setTimeout(r, 50));
    student.write(encode(T.VIDEO, { streamId: 's_main', seq: 1, sendTimeUs: 1n, width: 1, height: 1, format: 1, side: Buffer.alloc(0), data: Buffer.alloc(4) }));
    for (let i = 0; i < 50 && !teacher.snapshot().received.s_main; i++) await new Promise((r) => setTimeout(r, 20));
    assert.strictEqual(teacher.snapshot().received.s_main, 1);
    student.destroy();
  } finally {
    teacher.close();
    server.kill();
  }
});

test('scenario steps make the teacher publish, carry side information and put students on stage', () => {
  const c = { klass: { roomId: '20001', appId: 'a', streamService: 'trtc' }, teacher: { id: 't-9001', name: 'T' },
    roomUUID: '20001', students: [{ id: 's-1001' }], state: { docs: new Map() }, nowSeconds: () => 0 };
  const media = (sends) => sends.filter((s) => s.kind === 'media');
  assert.deepStrictEqual(media(buildSends({ do: 'join' }, c)), [{ kind: 'media', action: 'publish', streamId: '_20001_t-9001_1', mediaKind: 1 }]);
  assert.deepStrictEqual(media(buildSends({ do: 'screenShare' }, c)), [{ kind: 'media', action: 'publish', streamId: '_20001_t-9001_4', mediaKind: 4 }]);
  assert.deepStrictEqual(media(buildSends({ do: 'side', payload: { api: 'x' } }, c)), [{ kind: 'media', action: 'side', text: '{"api":"x"}' }]);
  const stage = buildSends({ do: 'onStage', student: 's-1001' }, c);
  assert.deepStrictEqual(stage[0].payload, { api: 'changeStream', streamUrl: 's-1001_1', streamType: '1', playMode: 3 });
  assert.strictEqual(stage[0].target, 's-1001');
  assert.deepStrictEqual(media(stage), [{ kind: 'media', action: 'play', userId: 's-1001' }]);
  assert.deepStrictEqual(media(buildSends({ do: 'freeze' }, c)), [{ kind: 'media', action: 'freeze', streamId: '_20001_t-9001_1', on: true }]);
  assert.deepStrictEqual(media(buildSends({ do: 'freeze', kind: 4, on: false }, c)), [{ kind: 'media', action: 'freeze', streamId: '_20001_t-9001_4', on: false }]);
});

test('a freeze step is handed to the media service, and refused without one', () => {
  const { TeacherMedia } = require('../../../tools/media/teacher');
  const frozen = [];
  const teacher = new TeacherMedia({ media: { server: { freeze: (id, on) => frozen.push([id, on]) } }, classroom: {} });
  assert.strictEqual(teacher.perform({ action: 'freeze', streamId: 's_1', on: true }, { id: 't' }), true);
  assert.strictEqual(teacher.perform({ action: 'freeze', streamId: 's_1', on: false }, { id: 't' }), true);
  assert.deepStrictEqual(frozen, [['s_1', true], ['s_1', false]]);
  assert.strictEqual(new TeacherMedia({ media: {}, classroom: {} }).perform({ action: 'freeze', streamId: 's_1' }, { id: 't' }), false);
});

// The change names the student's stream as the student's client publishes it on the class's line.
test('the on-stage change names the stream id of the class line', () => {
  const cases = [
    { name: 'trtc', klass: { streamService: 'trtc' }, roomUUID: '20001', id: 's-1001_1' },
    { name: 'zego', klass: { streamService: 'zego' }, roomUUID: '20001', id: '_20001_s-1001_1' },
    { name: 'zundra', klass: { streamService: 'zundra' }, roomUUID: '20001', id: '_20001_s-1001_1' },
    { name: 'light-weight zego', klass: { streamService: 'zego', lightWeight: true }, roomUUID: '20001_a', id: 'a_20001_a_s-1001_1' },
    { name: 'light-weight zundra', klass: { streamService: 'zundra', lightWeight: true }, roomUUID: '20001_a', id: 'a_20001_a_a_s-1001_1' },
    { name: 'large class: the co-mic line', klass: { roomType: 3, streamService: 'trtc', coMicStreamService: 'zego' }, roomUUID: '20001', id: '_20001_s-1001_1' },
  ];
  for (const k of cases) {
    const c = { klass: { roomId: '20001', appId: 'a', roomType: 2, ...k.klass }, teacher: { id: 't-9001', name: 'T' },
      roomUUID: k.roomUUID, students: [{ id: 's-1001' }], state: { docs: new Map() }, nowSeconds: () => 0 };
    assert.strictEqual(buildSends({ do: 'onStage', student: 's-1001' }, c)[0].payload.streamUrl, k.id, k.name);
  }
});

test('a line host serves its room\'s stream to pullers without a join, and a killed line cuts them off', async () => {
  const { LineHosts } = require('../../../tools/media/lines');
  const server = new MediaServer({ secret: SECRET });
  const port = await server.listen();
  const lines = new LineHosts(server);
  const teacher = new MediaPublisher({ port, room: 'r', userId: 't', userName: 'T', token: makeToken(SECRET, 't'), width: 32, height: 24 });
  try {
    const a = await lines.start('r', 'A');
    const other = await lines.start('other-room', 'B');
    teacher.start();
    teacher.publish('cls', 1);
    const puller = await participant(a.port);
    puller.write(encode(T.PLAY, { streamId: 'cls' }));
    // Asked before the stream exists the answer is "not yet"; frames follow once it does.
    await puller.until((m) => m.type === T.PLAY_RESULT);
    const frame = await puller.until((m) => m.type === T.VIDEO && m.streamId === 'cls');
    assert.strictEqual(frame.format, 2);
    assert.strictEqual(frame.data.length, 32 * 24 + 2 * 16 * 12);
    assert.strictEqual(a.url('cls'), `rtmp://127.0.0.1:${a.port}/r/cls`);

    const stranger = await participant(other.port);
    stranger.write(encode(T.PLAY, { streamId: 'cls' }));
    const answer = await stranger.until((m) => m.type === T.PLAY_RESULT);
    assert.strictEqual(answer.code, 1);  // another room's line does not carry it

    const closed = new Promise((r) => puller.once('close', r));
    a.kill();
    await closed;
    const refused = await new Promise((r) => {
      const s = net.connect(a.port, '127.0.0.1');
      s.on('error', (e) => r(e.code));
      s.on('connect', () => { s.destroy(); r('connected'); });
    });
    assert.strictEqual(refused, 'ECONNREFUSED');
    await a.restart();
    const again = await participant(a.port);
    again.write(encode(T.PLAY, { streamId: 'cls' }));
    await again.until((m) => m.type === T.VIDEO && m.streamId === 'cls');
    again.destroy();
    stranger.destroy();
  } finally {
    teacher.close();
    lines.closeAll();
    server.kill();
  }
});

test('publishers in one process keep each stream in order, and one leaving stops only its own frames', async () => {
  const server = new MediaServer({ secret: SECRET });
  const port = await server.listen();
  const make = (id) => new MediaPublisher({ port, room: 'r', userId: id, userName: id, token: makeToken(SECRET, id), width: 32, height: 24 });
  const a = make('a');
  const b = make('b');
  try {
    const player = await participant(port);
    player.write(encode(T.JOIN, { room: 'r', userId: 'p', userName: 'P', kit: 'trtc', token: makeToken(SECRET, 'p') }));
    await player.until((m) => m.type === T.JOINED);
    a.start();
    b.start();
    a.publish('a_1', 1);
    b.publish('b_1', 1);
    for (const id of ['a_1', 'b_1']) {
      await player.until((m) => m.type === T.STREAM_ADDED && m.streamId === id);
      player.write(encode(T.PLAY, { streamId: id }));
    }
    const seqs = (type, id) => player.got.filter((m) => m.type === type && m.streamId === id).map((m) => m.seq);
    await player.until(() => seqs(T.VIDEO, 'a_1').length >= 4 && seqs(T.VIDEO, 'b_1').length >= 4 && seqs(T.AUDIO, 'b_1').length >= 2);
    for (const id of ['a_1', 'b_1']) {
      for (const type of [T.VIDEO, T.AUDIO]) {
        const s = seqs(type, id);
        assert.deepStrictEqual(s, s.map((_, i) => s[0] + i), `${id} ${type} in order without gaps`);
      }
    }

    a.unpublish('a_1');
    await player.until((m) => m.type === T.STREAM_REMOVED && m.streamId === 'a_1');
    const removedAt = player.got.findIndex((m) => m.type === T.STREAM_REMOVED);
    const bSoFar = seqs(T.VIDEO, 'b_1').length;
    await player.until(() => seqs(T.VIDEO, 'b_1').length >= bSoFar + 3);
    assert.ok(!player.got.slice(removedAt).some((m) => m.streamId === 'a_1' && (m.type === T.VIDEO || m.type === T.AUDIO)));
    player.destroy();
  } finally {
    a.close();
    b.close();
    server.kill();
  }
});

test('a broadcast line carries the teacher\'s camera in the top right corner of a 16:9 lesson frame; a screen passes as published', async () => {
  const { LineHosts } = require('../../../tools/media/lines');
  const { BROADCAST } = require('../../../tools/media/broadcast');
  const server = new MediaServer({ secret: SECRET });
  const port = await server.listen();
  const lines = new LineHosts(server);
  const teacher = new MediaPublisher({ port, room: 'r', userId: 't', userName: 'T', token: makeToken(SECRET, 't'), width: 320, height: 240 });
  try {
    const a = await lines.start('r', 'A', { broadcast: true });
    teacher.start();
    teacher.publish('cam', 1);
    teacher.publish('scr', 4);
    const puller = await participant(a.port);
    puller.write(encode(T.PLAY, { streamId: 'cam' }));
    puller.write(encode(T.PLAY, { streamId: 'scr' }));
    const frame = await puller.until((m) => m.type === T.VIDEO && m.streamId === 'cam');
    const { WIDTH, HEIGHT, CAMERA } = BROADCAST;
    assert.deepStrictEqual([frame.format, frame.width, frame.height], [2, WIDTH, HEIGHT]);
    assert.strictEqual(WIDTH * 9, HEIGHT * 16);
    assert.strictEqual(frame.data.length, WIDTH * HEIGHT * 1.5);
    // The camera's picture (its own colour) fills the corner box; the page elsewhere is not it.
    const [cy] = require('../../../tools/media/testcard').yuvOf(...colourOf('T'));
    const luma = (x, y) => frame.data[y * WIDTH + x];
    const inBox = [[CAMERA.x + CAMERA.w - 4, CAMERA.h - 30], [CAMERA.x + CAMERA.w / 2, CAMERA.h / 2]];
    for (const [x, y] of inBox) assert.ok(Math.abs(luma(x, y) - cy) <= 2, `camera at ${x},${y}`);
    for (const [x, y] of [[CAMERA.x - 10, CAMERA.h / 2], [CAMERA.x + CAMERA.w / 2, CAMERA.h + 10], [WIDTH / 2, HEIGHT - 5]]) {
      assert.ok(Math.abs(luma(x, y) - cy) > 10, `lesson at ${x},${y}`);
    }
    const screen = await puller.until((m) => m.type === T.VIDEO && m.streamId === 'scr');
    assert.deepStrictEqual([screen.width, screen.height], [320, 240]);
    puller.destroy();
  } finally {
    teacher.close();
    lines.closeAll();
    server.kill();
  }
});
