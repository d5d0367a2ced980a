'use strict';

// The chat server's side beyond the channel's own tests: the sender of a message is the signed-in
// socket, a retried index is not forwarded twice, only a teacher bans, the teacher's chat steps
// (classmates, pictures, bans), and the translation request.

const test = require('node:test');
const assert = require('node:assert/strict');
const { ServerProcess, connectStudent } = require('./harness');

function ack(socket, event, payload) {
  return new Promise((resolve) => socket.emit(event, payload, (...items) => resolve(items)));
}

async function joinChat(server, { userid, role, name = userid }) {
  const s = connectStudent(server.port, '/chat');
  await s.connected;
  await ack(s.socket, 'authenticate', { userid, room: '20001', token: 'local-student-token' });
  await ack(s.socket, 'join_room', { userid, username: name, room: '20001', role });
  return s;
}

test('the sender is the signed-in socket, retries are not forwarded twice, only a teacher bans', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const wang = await joinChat(server, { userid: 's-1001', role: '2', name: 'Student Wang' });
  const li = await joinChat(server, { userid: 's-1002', role: '2', name: 'Student Li' });
  t.after(() => { wang.socket.close(); li.socket.close(); });

  // Li claims to be Wang: the message goes out as Li's.
  const first = await ack(li.socket, 'message', { index: 1, mtype: 'message', message: 'hi', userid: 's-1001', username: 'Student Wang', role: '1' });
  const again = await ack(li.socket, 'message', { index: 1, mtype: 'message', message: 'hi', userid: 's-1001' });
  assert.equal(first[0].code, 0);
  assert.equal(again[0].data.msgid, first[0].data.msgid);
  const got = await wang.waitEvent((e) => e.event === 'message');
  assert.equal(got.args[0].userid, 's-1002');
  assert.equal(got.args[0].username, 'Student Li');
  const state = await server.command({ cmd: 'chatState' });
  assert.equal(state.chat.history.filter((m) => m.userid === 's-1002').length, 1);

  // A student's ban is refused where only teachers may ban.
  await server.command({ cmd: 'chatConfig', bansBy: 'teachers' });
  const refused = await ack(li.socket, 'unspeak', { targetid: '0', message: 'enable' });
  assert.equal(refused[0].code, 1);
  assert.deepEqual((await server.command({ cmd: 'chatState' })).chat.bans, []);
});

test('the teacher\'s chat steps: a classmate, a picture, a ban and its release', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const wang = await joinChat(server, { userid: 's-1001', role: '2', name: 'Student Wang' });
  t.after(() => wang.socket.close());
  await server.command({ cmd: 'teacherLoad', scenario: { start: 'now', steps: [] } });
  await server.command({ cmd: 'teacherStep', step: { do: 'chat', text: 'hey', from: { id: 's-1002', name: 'Student Li' } } });
  await server.command({ cmd: 'teacherStep', step: { do: 'chat', from: { id: 's-1002', name: 'Student Li' }, picture: { path: '/pages/picture/bands.png', width: 320, height: 180 } } });
  const history = (await server.command({ cmd: 'chatState' })).chat.history;
  const [text, picture] = history.slice(-2);
  assert.equal(text.userid, 's-1002');
  assert.equal(text.role, 2);
  assert.equal(picture.mtype, 'picture');
  const description = JSON.parse(picture.message);
  assert.match(description.url, /^http:\/\/127\.0\.0\.1:\d+\/pages\/picture\/bands\.png$/);
  assert.equal(description.heigh, '180.000000');

  await server.command({ cmd: 'teacherStep', step: { do: 'chatBan', target: 'students' } });
  const ban = await wang.waitEvent((e) => e.event === 'unspeak' && e.args[0].message === 'enable');
  assert.equal(ban.args[0].targetid, 's-1001');
  await server.command({ cmd: 'teacherStep', step: { do: 'chatBan', target: 'students', enable: false } });
  await wang.waitEvent((e) => e.event === 'unspeak' && e.args[0].message === 'disable');
  assert.deepEqual((await server.command({ cmd: 'chatState' })).chat.bans, []);
});

test('translation takes the text from the body only and prints its length, not the text', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const ok = await server.postForm('/tool/chat/translation', { content: 'hello', source: 'auto', target: 'zh', room_id: '20001' });
  assert.equal(ok.json.data.dstContent, '你好');
  const line = await server.waitFor((l) => l.type === 'chatTranslation');
  assert.equal(line.length, 5);
  assert.equal(JSON.stringify(line).includes('hello'), false);
  const inQuery = await server.request('POST', '/tool/chat/translation?content=hello');
  assert.equal(inQuery.json.status, 0);
  await server.command({ cmd: 'chatTranslation', mode: 'fail' });
  const failed = await server.postForm('/tool/chat/translation', { content: 'x', room_id: '20001' });
  assert.equal(failed.json.status, 0);
});
