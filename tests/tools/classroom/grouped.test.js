'use strict';

// The grouped and two-teacher classes' endpoints: the group join takes the student's token only from
// the Bearer header and places him in his group, and the lecturer's stream information names a line
// that really carries the scripted lecturer's camera while he publishes, and nothing while he does not.

const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('net');
const { ServerProcess } = require('./harness');
const { T, encode, decodeBody, FrameReader } = require('../../../tools/media/codec');

const TOKEN = 'local-student-token';
const GROUPS = [
  { group_id: 'g-1', group_name: 'Pandas', flag: 1, inner_seq_id: 1, group_users: [{ user_id: 's-1003', name: 'Zhao' }] },
  { group_id: 'g-2', group_name: 'Tigers', flag: 0, inner_seq_id: 2, group_users: [{ user_id: 's-1001', name: 'Wang' }] },
];

function pull(port, streamId) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(encode(T.PLAY, { streamId })));
    const reader = new FrameReader();
    const got = { result: null };
    socket.on('error', reject);
    socket.on('data', (d) => {
      for (const f of reader.push(d)) {
        const m = decodeBody(f.type, f.body);
        if (m.type === T.PLAY_RESULT) got.result = m.code;
        if (m.type === T.VIDEO && m.streamId === streamId) {
          socket.destroy();
          resolve(got);
        }
      }
    });
  });
}

test('the group join: a Bearer token of the class, and the group that lists the student', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  await server.command({ cmd: 'serviceClass', class: { roomType: 5, groups: GROUPS } });
  const join = (path, headers) => server.request('POST', path, { headers });
  const cases = [
    { name: 'no token', path: '/lesson/group/join/20001', headers: {} },
    { name: 'a token without Bearer', path: '/lesson/group/join/20001', headers: { Authorization: TOKEN } },
    { name: 'an unknown token', path: '/lesson/group/join/20001', headers: { Authorization: 'Bearer nope' } },
    { name: 'the token in the address', path: `/lesson/group/join/20001?token=${TOKEN}`, headers: { Authorization: `Bearer ${TOKEN}` } },
    { name: 'another class', path: '/lesson/group/join/999', headers: { Authorization: `Bearer ${TOKEN}` } },
  ];
  for (const c of cases) {
    const answer = (await join(c.path, c.headers)).json;
    assert.equal(answer.status, 'error', c.name);
    assert.ok(!answer.data || !answer.data.group, c.name);
  }
  const placed = (await join('/lesson/group/join/20001', { Authorization: `Bearer ${TOKEN}` })).json;
  assert.equal(placed.status, 1);
  assert.deepEqual(placed.data.group, GROUPS[1]);
});

test('the lecturer\'s stream is answered only while he publishes, on a line that carries it', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  await server.command({ cmd: 'teacherLoad', scenario: { start: 'now', class: { roomType: 6 }, steps: [] } });
  const ask = (headers = { Authorization: TOKEN, 'Content-Type': 'application/json' }, lesson = '20001') =>
    server.request('POST', '/kestrel/live_stream', { body: JSON.stringify({ we_lesson_id: lesson }), headers });

  assert.equal((await ask()).json.status_code, 404);
  await server.command({ cmd: 'teacherStep', step: { do: 'lecturer' } });
  await server.waitFor((l) => l.type === 'teacher' && l.event === 'lecturerLive');

  assert.equal((await ask({ 'Content-Type': 'application/json' })).json.status_code, 401);
  assert.equal((await ask(undefined, '999')).json.status_code, 404);
  const answer = (await ask()).json;
  assert.equal(answer.status_code, 200);
  const live = answer.data.teacherLive;
  assert.equal(live.streamId, 'l-9002_1');
  assert.equal(live.id, 9002);
  const room = (await server.command({ cmd: 'serviceClass' })).roomUUID;
  const url = new URL(live.liveRecords[0].RTMP.replace(/^rtmp:/, 'http:'));
  assert.equal(url.hostname, '127.0.0.1');
  assert.equal(url.pathname, `/${room}/l-9002_1`);
  // The line carries the lecturer's camera: frames arrive for that stream id.
  const pulled = await pull(Number(url.port), 'l-9002_1');
  assert.equal(pulled.result, 0);

  await server.command({ cmd: 'teacherStep', step: { do: 'lecturer', on: false } });
  assert.equal((await ask()).json.status_code, 404);
});
