'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { ServerProcess, tool } = require('./harness');

const signing = tool('service/signing');

function signed(params, secret = signing.DEFAULT_SECRET) {
  return { ...params, sign: signing.signOf(params, secret) };
}

test('sample pages are served from the pages folder only', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const cases = [
    { path: '/pages/courseware/index.html', status: 200, type: /^text\/html/ },
    { path: '/pages/quiz/index.html?language=ch#x', status: 200, type: /^text\/html/ },
    { path: '/pages/picture/bands.png', status: 200, type: /^image\/png/ },
    { path: '/pages/nothing.html', status: 404 },
    { path: '/pages/../service/api.js', status: 404 },
    { path: '/pages/%2e%2e/service/api.js', status: 404 },
    { path: '/pages/..%2fserver.js', status: 404 },
    { path: '/pages/courseware', status: 404 },
    // deployment-shaped page addresses of the class information
    { path: '/question/answer-new?playback=1&lid=20001', status: 200, type: /^text\/html/, same: '/pages/quiz/index.html' },
    { path: '/interaction/randomrollcall?lang=zh', status: 200, type: /^text\/html/, same: '/pages/interaction/classin.html' },
    { path: '/question/answer-new/x', status: 404 },
  ];
  for (const c of cases) {
    const r = await server.request('GET', c.path);
    assert.equal(r.status, c.status, c.path);
    if (c.type) assert.match(r.contentType, c.type, c.path);
    if (c.same) assert.equal(r.text, (await server.request('GET', c.same)).text, c.path);
  }
  assert.equal((await server.request('POST', '/pages/courseware/index.html', { body: 'x' })).status, 405);
});

test('question results need the sign and the class', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const result = { cid: '20001', ctype: '2', uid: 's-1001', uname: 'Student Wang', tid: '88', type: '1', option: 'B' };
  const cases = [
    { name: 'signed', params: signed(result), ok: true },
    { name: 'unsigned', params: result, ok: false, code: 40001 },
    { name: 'answer changed after signing', params: { ...signed(result), option: 'C' }, ok: false, code: 40001 },
    { name: 'another class', params: signed({ ...result, cid: '1' }), ok: false, code: 40004 },
  ];
  for (const c of cases) {
    const r = await server.postForm('/question/result?trace_id=iOS_1', c.params);
    assert.equal(r.json.status, c.ok ? 1 : 0, c.name);
    if (c.code) assert.equal(r.json.code, c.code, c.name);
  }
  const seen = server.lines.filter((l) => l.type === 'quizResult');
  assert.equal(seen.length, 1);
  assert.equal(seen[0].option, 'B');
  assert.equal(seen[0].tid, '88');
});

test('interaction records need the student token in the header and a JSON record', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const record = { course_type: '1', type: 5, interaction_id: 17, student_id: 1001, answer: { cmd: 'reportRP' } };
  const json = 'application/json';
  const cases = [
    { name: 'accepted', headers: { Authorization: 'local-student-token' }, body: JSON.stringify(record), type: json, code: 200 },
    { name: 'no token', headers: {}, body: JSON.stringify(record), type: json, code: 401 },
    { name: 'token in the body only', headers: {}, body: JSON.stringify({ ...record, token: 'local-student-token' }), type: json, code: 401 },
    { name: 'wrong token', headers: { Authorization: 'someone-else' }, body: JSON.stringify(record), type: json, code: 401 },
    { name: 'not JSON', headers: { Authorization: 'local-student-token' }, body: 'a=1', type: 'application/x-www-form-urlencoded', code: 400 },
    { name: 'not a record', headers: { Authorization: 'local-student-token' }, body: '[1]', type: json, code: 400 },
  ];
  for (const c of cases) {
    const r = await server.request('POST', '/api/interaction/record', { body: c.body, contentType: c.type, headers: c.headers });
    // A body the parameter reader refuses ends as an HTTP 400 before the endpoint.
    assert.equal(r.json.status_code ?? r.status, c.code, c.name);
  }
  const seen = server.lines.filter((l) => l.type === 'interactionRecord');
  assert.equal(seen.length, 1);
  assert.deepEqual(seen[0].record, record);
});
