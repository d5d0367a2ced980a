'use strict';

// Large classes on the local service: a class as full as its "joinOnlineCount" says when the student
// joins (the count the programming class's capacity is judged on), the teacher's camera named for the
// stage in the large class's add-stream, and the teacher watching the student the stage is given to.

const test = require('node:test');
const assert = require('node:assert/strict');
const EventEmitter = require('events');
const { ServerProcess, connectStudent } = require('./harness');
const { attachLargeClass } = require('../../../tools/classroom/service/largeclass');
const { buildSends, addStreamMessage } = require('../../../tools/classroom/teacher/messages');

const c = (roomType = 3) => ({ klass: { roomId: '20001', appId: 'a', roomType, streamService: 'trtc' }, teacher: { id: 't-9001', name: 'T' },
  roomUUID: '20001', students: [{ id: 's-1001' }], state: { docs: new Map(), nextId: 5 }, nowSeconds: () => 0 });

function ack(socket, event, payload) {
  return new Promise((resolve) => socket.emit(event, payload, (...items) => resolve(items)));
}

test('the stage steps start and stop the teacher watching the student, and only those', () => {
  const cases = [
    [{ do: 'authorizeStream', student: 's-1001', streamType: 2, prompt: 0 }, 'play'],
    [{ do: 'authorizeStream', student: 's-1001', streamType: 3 }, 'play'],
    [{ do: 'authorizeStream', student: 's-1001', streamType: 0 }, 'stopPlay'],
    [{ do: 'authorizeStream', student: 's-1001', streamType: 7 }, null],
  ];
  for (const [step, watch] of cases) {
    const sends = buildSends(step, c());
    assert.equal(sends[0].payload.api, 'authorizeStream', JSON.stringify(step));
    const media = sends.filter((s) => s.kind === 'media');
    assert.deepEqual(media.map((m) => [m.action, m.userId]), watch ? [[watch, 's-1001']] : [], JSON.stringify(step));
  }
});

test("a large class's add-stream names the teacher's camera for the stage; a small class's does not", () => {
  for (const roomType of [3, 4]) {
    const m = addStreamMessage(c(roomType));
    assert.equal(m.teacherStreamUrl, m.streamUrl, `room type ${roomType}`);
    assert.equal(m.screenStreamUrl, '');
  }
  const small = addStreamMessage(c(2));
  assert.equal(small.teacherStreamUrl, undefined);
  assert.equal(small.screenStreamUrl, undefined);
});

test("the class's join count goes to the control channel, and back to it when a class drops it", async () => {
  const classroom = new EventEmitter();
  classroom.klass = { joinOnlineCount: 45 };
  const given = [];
  const commands = { controlConfig: (cmd, reply) => { given.push(cmd.onlineCounts); reply({}); } };
  attachLargeClass({ classroom, commands });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(given, [45]);
  for (const [klass, expected] of [[{}, null], [{}, undefined], [{ joinOnlineCount: -1 }, undefined], [{ joinOnlineCount: 3 }, 3]]) {
    classroom.klass = klass;
    const before = given.length;
    classroom.emit('class', klass);
    assert.deepEqual(given.slice(before), expected === undefined ? [] : [expected], JSON.stringify(klass));
  }
});

test("a full programming class: the student's join acknowledgement reports the class's count", async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  await server.command({ cmd: 'serviceClass', class: { roomType: 4, joinOnlineCount: 45 } });
  const s = connectStudent(server.port);
  t.after(() => s.socket.close());
  await s.connected;
  await ack(s.socket, 'authenticate', { userid: 's-1001', room: '20001', token: 'local-student-token' });
  const [answer] = await ack(s.socket, 'join_room', { userid: 's-1001', username: 'Student Wang', room: '20001', role: '2' });
  assert.equal(answer.code, 0);
  assert.equal(answer.data.onlinecounts, 45);
});
