'use strict';

// The scripted teacher inside the running server, seen from a student's sockets.
const test = require('node:test');
const assert = require('node:assert/strict');
const { ServerProcess, connectStudent, payloadOf } = require('./harness');

const STUDENT = { userid: 's-1001', username: 'Student Wang', avatar: '', room: '20001', device: 6, role: '2', history: true, playmode: 1, classmode: 7 };

async function joinAsStudent(port) {
  const control = connectStudent(port, '/control');
  await control.connected;
  control.socket.emit('authenticate', { room: '20001', instid: '1001', token: 'local-student-token' }, () => {});
  await new Promise((resolve) => control.socket.emit('join_room', STUDENT, resolve));
  return control;
}

async function joinChat(port) {
  const chat = connectStudent(port, '/chat');
  await chat.connected;
  await new Promise((resolve) => chat.socket.emit('join_room', { ...STUDENT }, resolve));
  return chat;
}

let uuid = 0;
function studentEnvelope(payload) {
  uuid += 1;
  return { userid: STUDENT.userid, mtype: 'stream', role: '2', targetid: '', message: JSON.stringify(payload), uuid: `s-1001_1_${uuid}_0`, unixtime: '0', index: uuid, cache: false, save: false };
}

test('the sample class plays from the student\'s join to its end', async (t) => {
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_SCENARIO: 'sample-class', QVT_CLASSROOM_SPEED: '40' } });
  const sockets = [];
  t.after(async () => {
    sockets.forEach((s) => s.socket.close());
    await server.stop();
  });
  const chat = await joinChat(server.port);
  sockets.push(chat);
  const control = await joinAsStudent(server.port);
  sockets.push(control);
  await control.waitEvent((e) => e.event === 'leave_room', 5000);

  const streams = control.received.filter((e) => e.event === 'stream');
  for (const e of streams) {
    assert.equal(e.args[0].userid, 't-9001');
    assert.equal(e.args[0].role, '1');
  }
  const words = streams.map((e) => {
    const p = payloadOf(e);
    if (e.args[0].mtype === 'class') return `class:${p.cmdtype}`;
    return p.command && p.command.cmd ? `${p.api}:${p.command.cmd}` : p.states ? `${p.api}:${p.states.cmd}` : p.api;
  });
  const order = ['join', 'addStream', 'class:start', 'onlineDoc:openDoc', 'onlineDoc:gotoDocPage', 'userState:authorize', 'signIn:signIn',
    'signOut:signOut', 'onlineTest:start', 'onlineTest:stop', 'redPacket:startRP', 'class:end', 'removeStream', 'leave'];
  let at = -1;
  for (const word of order) {
    const next = words.indexOf(word, at + 1);
    assert.ok(next > at, `${word} after ${order[order.indexOf(word) - 1]} in ${words.join(', ')}`);
    at = next;
  }
  assert.equal(control.received.filter((e) => e.event === 'award').length, 2);
  const presence = control.received.findIndex((e) => e.event === 'join_room' && e.args[0].userid === 't-9001');
  assert.ok(presence >= 0 && presence < control.received.indexOf(streams[0]), 'the teacher shows up in the room before speaking');

  const said = chat.received.filter((e) => e.event === 'message').map((e) => e.args[0]);
  assert.deepEqual(said.map((m) => m.message), ['Good morning, everyone!', "That's all for today. See you next time!"]);
  assert.ok(said.every((m) => m.userid === 't-9001'), 'chat messages come from the teacher');
  const chatServer = await server.command({ cmd: 'chatState' }).catch(() => null);
  if (chatServer) assert.ok(said.every((m) => m.msgid), 'and are in the chat history');
  const state = (await server.command({ cmd: 'teacherState' })).teacher;
  assert.equal(state.finished, true);
  assert.equal(state.classStatus, 3);
});

test('the teacher takes a raised hand and hears the acknowledgement', async (t) => {
  const server = await ServerProcess.start();
  const sockets = [];
  t.after(async () => {
    sockets.forEach((s) => s.socket.close());
    await server.stop();
  });
  await server.command({ cmd: 'teacherLoad', scenario: { start: 'now', reactions: { handupDelay: 0.2 }, steps: [{ do: 'join' }] } });
  const control = await joinAsStudent(server.port);
  sockets.push(control);
  await server.waitFor((l) => l.type === 'event' && l.event === 'join_room' && l.nsp === '/control');

  control.socket.emit('stream', studentEnvelope({ api: 'userState', actorId: 's-1001', states: { cmd: 'handup', result: 1, needAck: 0 } }), () => {});
  const grant = await control.waitEvent((e) => e.event === 'stream' && (payloadOf(e).states || {}).cmd === 'authorize');
  assert.equal(payloadOf(grant).actorId, 's-1001');
  assert.equal(payloadOf(grant).states.needAck, 1);
  const lowered = await control.waitEvent((e) => e.event === 'stream' && (payloadOf(e).states || {}).cmd === 'handup');
  assert.equal(payloadOf(lowered).states.result, false);

  control.socket.emit('stream', studentEnvelope({ api: 'userState', actorId: 's-1001', version: 1, states: { cmd: 'authorizeAck', result: 1 } }), () => {});
  await server.waitFor((l) => l.type === 'teacher' && l.reaction === 'authorizeAck');
  const state = (await server.command({ cmd: 'teacherState' })).teacher;
  assert.deepEqual(state.acks, [{ student: 's-1001', result: 1 }]);
  assert.deepEqual(state.students, [{ id: 's-1001', name: 'Student Wang' }]);
});

test('test control of the teacher', async (t) => {
  const server = await ServerProcess.start();
  const sockets = [];
  t.after(async () => {
    sockets.forEach((s) => s.socket.close());
    await server.stop();
  });
  const control = await joinAsStudent(server.port);
  sockets.push(control);
  await server.waitFor((l) => l.type === 'event' && l.event === 'join_room' && l.nsp === '/control');

  await t.test('one step now, to the students already there', async () => {
    const reply = await server.command({ cmd: 'teacherStep', step: { do: 'rollCall', id: 'rc-9', duration: 20 } });
    assert.equal(reply.sent, 1);
    const call = await control.waitEvent((e) => e.event === 'stream' && payloadOf(e).api === 'signIn');
    assert.deepEqual(payloadOf(call).command, { cmd: 'signIn', id: 'rc-9', teacherId: 't-9001', duration: 20 });
  });

  await t.test('the roll-call answer reaches the teacher through the HTTP API', async () => {
    await server.command({ cmd: 'teacherLoad', scenario: { start: 'now', steps: [{ do: 'rollCall', id: 'rc-10' }] } });
    await control.waitEvent((e) => e.event === 'stream' && (payloadOf(e).command || {}).id === 'rc-10');
    await server.postForm('/roll/stusign?trace_id=1', { institution_id: '1001', lesson_id: '20001', user_id: 's-1001', key: 'rc-10' });
    const state = (await server.command({ cmd: 'teacherState' })).teacher;
    assert.deepEqual(state.rollCall, { id: 'rc-10', answers: [{ userId: 's-1001', key: 'rc-10' }] });
  });

  await t.test('bad scenarios and steps are refused with the reason', async () => {
    await assert.rejects(server.command({ cmd: 'teacherLoad', scenario: { steps: [{ do: 'fly' }] } }), /unknown "do"/);
    await assert.rejects(server.command({ cmd: 'teacherLoad', scenario: 'no-such-scenario' }), /cannot read scenario/);
    await assert.rejects(server.command({ cmd: 'teacherStep', step: { do: 'join', at: -2 } }), /"at"/);
  });

  await t.test('a scenario loaded while a student is in the room starts at once', async () => {
    await server.command({ cmd: 'teacherUnload' });
    const loaded = await server.command({ cmd: 'teacherLoad', scenario: 'sample-class', speed: 100 });
    assert.equal(loaded.scenario.name, 'sample-class');
    assert.equal(loaded.scenario.speed, 100);
    await control.waitEvent((e) => e.event === 'stream' && payloadOf(e).api === 'leave', 5000);
  });
});

test('the teacher\'s room messages are kept for students who join later', async (t) => {
  const server = await ServerProcess.start();
  const sockets = [];
  t.after(async () => {
    sockets.forEach((s) => s.socket.close());
    await server.stop();
  });
  try {
    await server.command({ cmd: 'controlState' });
  } catch (e) {
    t.skip('this server has no control namespace commands');
    return;
  }
  const first = await joinAsStudent(server.port);
  sockets.push(first);
  await server.command({ cmd: 'teacherLoad', scenario: { start: 'now', steps: [{ do: 'join' }, { do: 'classStart' }, { do: 'openDoc', docID: 'd7' }] } });
  await first.waitEvent((e) => e.event === 'stream' && (payloadOf(e).command || {}).cmd === 'gotoDocPage');

  const late = connectStudent(server.port, '/control');
  sockets.push(late);
  await late.connected;
  late.socket.emit('authenticate', { room: '20001', instid: '1001', token: 'late-token' }, () => {});
  await new Promise((resolve) => late.socket.emit('join_room', { ...STUDENT, userid: 's-1002', username: 'Late' }, resolve));
  const [answer] = await new Promise((resolve) => late.socket.emit('history_message', {}, (...items) => resolve(items)));
  const history = answer.data.history_list;
  const words = history.map((m) => {
    const p = JSON.parse(m.message);
    return m.mtype === 'class' ? `class:${p.cmdtype}` : p.command ? p.command.cmd : p.api;
  });
  assert.deepEqual(words, ['join', 'addStream', 'class:start', 'openDoc', 'gotoDocPage']);
  assert.ok(history.every((m) => m.userid === 't-9001' && m.save === true));
  const sent = first.received.filter((e) => e.event === 'stream').map((e) => e.args[0].uuid);
  assert.deepEqual(history.map((m) => m.uuid), sent, 'the same messages, by uuid, so a client drops the copies');
});

test('the join acknowledgement lists who is in the room, the joiner included', async (t) => {
  const server = await ServerProcess.start();
  const sockets = [];
  t.after(async () => {
    sockets.forEach((s) => s.socket.close());
    await server.stop();
  });
  const first = await joinAsStudent(server.port);
  sockets.push(first);
  const late = connectStudent(server.port, '/control');
  sockets.push(late);
  await late.connected;
  late.socket.emit('authenticate', { room: '20001', instid: '1001', token: 'late-token' }, () => {});
  const answer = await new Promise((resolve) =>
    late.socket.emit('join_room', { ...STUDENT, userid: 's-1002', username: 'Late', role: '1' }, resolve));
  assert.equal(answer.code, 0);
  assert.equal(answer.data.onlinecounts, 2);
  const users = answer.data.users.map((u) => [u.userid, u.role]).sort();
  assert.deepEqual(users, [['s-1001', '2'], ['s-1002', '1']]);
});
