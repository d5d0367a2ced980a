'use strict';

// The requests of the room screens: help and leaderboard pages, homework check, picture upload, class
// score and playback interactions, the report base address, and the classes of every room type.

const test = require('node:test');
const assert = require('node:assert/strict');
const { ServerProcess, tool } = require('./harness');

const signing = tool('service/signing');

const TOKEN = 'local-student-token';
const BEARER = { Authorization: `Bearer ${TOKEN}` };
const HELP_QUERY = 'classid=20001_1001&type=student&institution=1001&lessontype=7&userid=s-1001&lang=en&deviceName=iPad&classstatus=2';
const HOMEWORK = '/pc/student/custom_homework/detailWithAnswer';
const HOMEWORK_QUERY = { org_class_id: 'oc-1', assignment_id: 'a-1', student_id: 'st-1', lesson_id: '20001', org_lesson_id: 'ol-1', type: '6' };
// A small picture the service decodes whole, with a comment of line breaks just after its start.
const JPEG = (() => {
  const encoded = tool('node_modules/jpeg-js').encode({ width: 32, height: 24, data: Buffer.alloc(32 * 24 * 4, 0x80) }, 85).data;
  return Buffer.concat([encoded.subarray(0, 2), Buffer.from([0xff, 0xfe, 0x00, 0x06, 0x0d, 0x0a, 0x0d, 0x0a]), encoded.subarray(2)]);
})();
// The JPEG signature and a frame header (800 x 600) over bytes that only look like picture data.
const JPEG_LOOKALIKE = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x02, 0x58, 0x03, 0x20, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01]), Buffer.from('not really a picture, but it starts like one'), Buffer.from([0x0d, 0x0a, 0xff, 0xd9])]);
const UPLOAD_FIELDS = { institution_id: '1001', lesson_id: '20001_1001', third_token: TOKEN, user_id: 's-1001', provider: 'exercises', version: '1.0.0' };

function query(params) {
  return new URLSearchParams(params).toString();
}

function multipart(fields, file, boundary = 'qvt-boundary-1') {
  const chunks = [];
  for (const [k, v] of Object.entries(fields)) {
    chunks.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`));
  }
  if (file) {
    chunks.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${file.name || 'image'}"; filename="123.456.jpg"\r\nContent-Type: image/jpeg\r\n\r\n`));
    chunks.push(file.data, Buffer.from('\r\n'));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(chunks), contentType: `multipart/form-data; boundary=${boundary}` };
}

function postJSON(server, urlPath, body, headers = BEARER) {
  return server.request('POST', urlPath, { body: JSON.stringify(body), contentType: 'application/json', headers });
}

// The "http" line the server printed for the latest request of `urlPath` (whose records it clears).
async function httpLine(server, urlPath) {
  const [record] = (await server.command({ cmd: 'serviceRequests', path: urlPath, clear: true })).requests.slice(-1);
  return server.waitFor((l) => l.type === 'http' && l.seq === record.seq);
}

test('tokens come in the Authorization header; one in the address is refused and flagged', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const upload = multipart(UPLOAD_FIELDS, { data: JPEG });
  const endpoints = [
    { name: 'help page', path: '/help/mobileNew', send: (q, h) => server.request('GET', `/help/mobileNew?${HELP_QUERY}${q}`, { headers: h }), needsToken: false,
      ok: (r) => r.status === 200 && /text\/html/.test(r.contentType) },
    { name: 'leaderboard page', path: '/embedded/grouprank', send: (q, h) => server.request('GET', `/embedded/grouprank?lessonId=20001&lang=en${q}`, { headers: h }), needsToken: false,
      ok: (r) => r.status === 200 && /text\/html/.test(r.contentType) },
    { name: 'homework check', path: HOMEWORK, send: (q, h) => server.request('GET', `${HOMEWORK}?${query(HOMEWORK_QUERY)}${q}`, { headers: h }), needsToken: true,
      ok: (r) => r.json.status_code === 200 },
    { name: 'file upload', path: '/file/upload', send: (q, h) => server.request('POST', `/file/upload?trace_id=T1${q}`, { body: upload.body, contentType: upload.contentType, headers: h }),
      needsToken: true, ok: (r) => r.json.status === 1 },
    { name: 'class score', path: '/interaction/point', send: (q, h) => postJSON(server, `/interaction/point?trace_id=T2${q}`, { lessonId: 20001, userId: 1001, insId: 1001 }, h),
      needsToken: true, ok: (r) => r.json.status === 1 },
    // The record player holds no token: its list comes without one.
    { name: 'playback list', path: '/playback/interaction/list', send: (q, h) => postJSON(server, `/playback/interaction/list?trace_id=T3${q}`, { lessonId: 20001 }, h),
      needsToken: false, ok: (r) => r.json.status === 1 && Array.isArray(r.json.data) },
  ];
  const ways = [
    { name: 'in the header', q: '', headers: BEARER, accepted: () => true, headerToken: true, queryToken: false },
    { name: 'as the token alone', q: '', headers: { Authorization: TOKEN }, accepted: () => true, headerToken: true, queryToken: false },
    { name: 'nowhere', q: '', headers: {}, accepted: (e) => !e.needsToken, headerToken: false, queryToken: false },
    { name: 'an unknown one', q: '', headers: { Authorization: 'Bearer someone-else' }, accepted: () => false, headerToken: true, queryToken: false },
    { name: 'as "token" in the query too', q: `&token=${TOKEN}`, headers: BEARER, accepted: () => false, headerToken: true, queryToken: true },
    { name: 'as "third_token" in the query', q: '&third_token=abc', headers: {}, accepted: () => false, headerToken: false, queryToken: true },
    { name: "the user's token under another key", q: `&x=${encodeURIComponent(`k:${TOKEN}`)}`, headers: BEARER, accepted: () => false, headerToken: true, queryToken: true },
  ];
  for (const e of endpoints) {
    for (const w of ways) {
      const answer = await e.send(w.q, w.headers);
      const label = `${e.name}, token ${w.name}`;
      assert.equal(e.ok(answer), w.accepted(e), `${label}: ${answer.text.slice(0, 200)}`);
      const line = await httpLine(server, e.path);
      assert.equal(line.headerToken, w.headerToken, label);
      assert.equal(line.queryToken, w.queryToken, label);
    }
  }

  // Other requests keep their line as it was, unless the address carries a token.
  await server.request('GET', '/client/get/teacher/config');
  const plain = await httpLine(server, '/client/get/teacher/config');
  assert.ok(!('headerToken' in plain) && !('queryToken' in plain), JSON.stringify(plain));
  await server.request('GET', '/client/get/teacher/config?third_token=abc');
  assert.equal((await httpLine(server, '/client/get/teacher/config')).queryToken, true);
});

test('the help page shows what it was given, escaped, and which class it names', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const page = await server.request('GET', `/help/mobileNew?${HELP_QUERY.replace('userid=s-1001', 'userid=%3Cscript%3Ex%3C%2Fscript%3E')}`, { headers: BEARER });
  assert.equal(page.status, 200);
  assert.match(page.text, /<title>Classroom help<\/title>/);
  assert.match(page.text, /<td id="deviceName">iPad<\/td>/);
  assert.match(page.text, /<td id="userid">&lt;script&gt;x&lt;\/script&gt;<\/td>/);
  assert.doesNotMatch(page.text, /<script>x/, 'what the address gave is never markup');
  assert.match(page.text, /callHandler\('closeWindow'/);
  assert.match(page.text, /id="token">token received in the Authorization header/);
  const line = await server.waitFor((l) => l.type === 'helpPage');
  assert.deepEqual(line.query, { classid: '20001_1001', type: 'student', institution: '1001', lessontype: '7', userid: '<script>x</script>', lang: 'en', deviceName: 'iPad', classstatus: '2' });
  assert.equal(line.classMatch, true);

  // App id "0": the class is named by its room id alone.
  await server.command({ cmd: 'serviceClass', class: { appId: '0' } });
  const cases = [
    { classid: '20001', match: true },
    { classid: '20001_0', match: false },
  ];
  for (const c of cases) {
    const from = server.lines.length;
    const zh = await server.request('GET', `/help/mobileNew?classid=${c.classid}&lang=zh`, { headers: BEARER });
    assert.match(zh.text, /课堂帮助/);
    assert.equal((await server.waitFor((l) => l.type === 'helpPage', 5000, { from })).classMatch, c.match, c.classid);
  }
});

test('homework check: deadline and earlier answers from the class', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const answers = [{ question_id: 'q-1', answer: 'B', submit_time: 1700000000 }];
  await server.command({ cmd: 'serviceClass', class: { homework: { 'a-over': { deadlineIn: -60, answers }, 'a-done': { answers } } } });
  const cases = [
    { name: 'an exercise the class does not name', params: {}, over: false, answered: false },
    { name: 'an exercise that is over', params: { assignment_id: 'a-over' }, over: true, answered: true },
    { name: 'an open exercise already answered', params: { assignment_id: 'a-done' }, over: false, answered: true },
  ];
  for (const c of cases) {
    const reply = (await server.request('GET', `${HOMEWORK}?${query({ ...HOMEWORK_QUERY, ...c.params })}`, { headers: BEARER })).json;
    assert.equal(reply.status_code, 200, c.name);
    assert.ok(Number.isInteger(reply.data.deadline_timestamp) && Number.isInteger(reply.meta.timestamp), c.name);
    assert.equal(reply.data.deadline_timestamp < reply.meta.timestamp, c.over, c.name);
    assert.deepEqual(reply.data.answer_history, c.answered ? answers : [], c.name);
  }

  await server.command({ cmd: 'serviceClass', class: { student: { id: 's-1001', token: TOKEN, sassStudentId: 'st-1' } } });
  const refused = [
    { name: 'no assignment', params: { assignment_id: '' }, message: /missing assignment_id/ },
    { name: 'another type', params: { type: '5' }, message: /unknown type 5/ },
    { name: "another student's id", params: { student_id: 'st-2' }, message: /not this class's student/ },
  ];
  for (const c of refused) {
    const reply = (await server.request('GET', `${HOMEWORK}?${query({ ...HOMEWORK_QUERY, ...c.params })}`, { headers: BEARER })).json;
    assert.equal(reply.status_code, 400, c.name);
    assert.match(reply.message, c.message, c.name);
  }
  assert.equal((await server.request('GET', `${HOMEWORK}?${query(HOMEWORK_QUERY)}`)).json.status_code, 401, 'no token');
});

test('picture upload: a JPEG of this class is kept and served at the answered address', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const send = (fields, file, headers = BEARER) => {
    const form = multipart(fields, file);
    return server.request('POST', '/file/upload?trace_id=trace-9', { body: form.body, contentType: form.contentType, headers });
  };
  const good = (await send(UPLOAD_FIELDS, { data: JPEG })).json;
  assert.equal(good.status, 1, good.message);
  assert.match(good.data.oss, /^http:\/\/127\.0\.0\.1:\d+\/file\/uploaded\/1\.jpg$/);
  const served = await new Promise((resolve, reject) => {
    require('http').get(good.data.oss, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ type: res.headers['content-type'], data: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  assert.equal(served.type, 'image/jpeg');
  assert.deepEqual(served.data, JPEG, 'line breaks in the picture survive the form');
  const chat = (await send({ ...UPLOAD_FIELDS, lesson_id: '20001', provider: 'im' }, { data: JPEG })).json;
  assert.equal(chat.status, 1, 'a chat picture may name the class by its room id alone');

  const refused = [
    { name: 'not a JPEG', fields: UPLOAD_FIELDS, file: { data: Buffer.from('GIF89a...') }, message: /not a JPEG/ },
    { name: 'a JPEG header over other bytes', fields: { ...UPLOAD_FIELDS, provider: 'im' }, file: { data: JPEG_LOOKALIKE }, message: /does not decode/ },
    { name: 'a JPEG cut short', fields: { ...UPLOAD_FIELDS, provider: 'im' }, file: { data: JPEG.subarray(0, JPEG.length - 40) }, message: /does not decode/ },
    { name: 'another class', fields: { ...UPLOAD_FIELDS, lesson_id: '20002' }, file: { data: JPEG }, message: /no such class/ },
    { name: 'another institution', fields: { ...UPLOAD_FIELDS, institution_id: '7' }, file: { data: JPEG }, message: /institution/ },
    { name: 'a form token unlike the header', fields: { ...UPLOAD_FIELDS, third_token: 'other' }, file: { data: JPEG }, message: /third_token differs/ },
    { name: 'an unknown provider', fields: { ...UPLOAD_FIELDS, provider: 'video' }, file: { data: JPEG }, message: /unknown provider/ },
    { name: 'no picture', fields: UPLOAD_FIELDS, file: null, message: /no file part "image"/ },
    { name: 'a file under another name', fields: UPLOAD_FIELDS, file: { name: 'dump', data: JPEG }, message: /unexpected file part/ },
    { name: 'no user', fields: { ...UPLOAD_FIELDS, user_id: '' }, file: { data: JPEG }, message: /missing user_id/ },
  ];
  for (const c of refused) {
    const reply = (await send(c.fields, c.file)).json;
    assert.equal(reply.status, 0, c.name);
    assert.match(reply.message, c.message, c.name);
  }
  const uploads = (await server.request('GET', '/_test/uploads')).json.uploads;
  assert.deepEqual(uploads.map((u) => [u.provider, u.traceId, u.size]), [['exercises', 'trace-9', JPEG.length], ['im', 'trace-9', JPEG.length]]);
  const record = (await server.command({ cmd: 'serviceRequests', path: '/file/upload' })).requests[0];
  assert.equal(record.body, `(${multipart(UPLOAD_FIELDS, { data: JPEG }).body.length} bytes)`, 'the form, token included, is not kept');
  assert.equal((await server.request('GET', '/file/uploaded/99.jpg')).status, 404);
});

test('class score and playback interactions follow the class and the awards', async (t) => {
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_CLASS: 'large-class' } });
  t.after(() => server.stop());
  const list = [{ cmd: 'start', time: 10, type: 'hb' }, { cmd: 'stop', time: 20, type: 'hb' }];
  await server.command({ cmd: 'serviceClass', class: { roomType: 3, student: { id: '1001', token: TOKEN }, interaction: { point: 5, playbackPoint: 12, playbackList: list } } });
  await server.command({ cmd: 'teacherStep', step: { do: 'award', student: '1001', count: 3 } });
  assert.deepEqual((await postJSON(server, '/interaction/point?trace_id=t', { lessonId: 20001, userId: 1001, insId: 1001 })).json.data, { point: 8 });
  assert.deepEqual((await postJSON(server, '/interaction/point?trace_id=t', { lessonId: 20001, userId: 1002, insId: 1001 })).json.data, { point: 5 });
  assert.equal((await postJSON(server, '/playback/get/point?trace_id=t', { lessonId: 20001 })).json.data, 12);
  assert.deepEqual((await postJSON(server, '/playback/interaction/list?trace_id=t', { lessonId: 20001 })).json.data, list);
  // The record player asks without a token, for the same class's list.
  assert.deepEqual((await postJSON(server, '/playback/interaction/list?trace_id=t', { lessonId: 20001 }, {})).json.data, list);
  assert.equal((await postJSON(server, '/playback/interaction/list?trace_id=t', { lessonId: 20002 }, {})).json.code, 40004,
    'without a token it is still only this class');

  const refused = [
    { name: 'another class', path: '/playback/get/point', body: { lessonId: 20002 }, code: 40004 },
    { name: 'no user', path: '/interaction/point', body: { lessonId: 20001 }, code: 40000 },
    { name: 'a JSON list', path: '/playback/interaction/list', body: [20001], http: 400 },
  ];
  for (const c of refused) {
    const answer = await postJSON(server, `${c.path}?trace_id=t`, c.body);
    assert.equal(answer.status, c.http || 200, c.name);
    assert.equal(answer.json.status, 0, c.name);
    if (c.code) assert.equal(answer.json.code, c.code, c.name);
  }
  assert.equal((await server.request('GET', '/playback/get/point')).json.status, 0, 'GET is refused');

  // Without the class's own values the list is a plausible one of start and stop pairs.
  await server.command({ cmd: 'serviceClass', class: {} });
  const defaults = (await postJSON(server, '/playback/interaction/list', { lessonId: 20001 })).json.data;
  assert.ok(defaults.length >= 2 && defaults.every((i) => ['start', 'stop'].includes(i.cmd) && ['xz', 'pd', 'hb'].includes(i.type) && typeof i.time === 'number'));
});

test('report base address: allowed by default, hostile on command', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const base = async () => (await server.request('GET', '/client/get/report/base')).json.data.reportBaseUrl;
  assert.equal(await base(), 'https://report.qvtlive.example');
  const cases = [
    { base: 'http', url: 'http://report.qvtlive.example' },
    { base: 'host', url: 'https://report.qvtlive.example.attacker.test' },
    { base: 'userinfo', url: 'https://report.qvtlive.example@attacker.test' },
    { base: 'staging', url: 'https://test-report.qvtlive.example' },
    { base: 'https://elsewhere.test/r', url: 'https://elsewhere.test/r', mode: 'url' },
    { base: 'allowed', url: 'https://report.qvtlive.example' },
  ];
  for (const c of cases) {
    const reply = await server.command({ cmd: 'serviceReportBase', base: c.base });
    assert.equal(reply.mode, c.mode || c.base);
    assert.equal(await base(), c.url, c.base);
  }
  await assert.rejects(server.command({ cmd: 'serviceReportBase', base: '' }), /needs a name or an address/);

  const hostile = await ServerProcess.start({ env: { QVT_CLASSROOM_REPORT_BASE: 'http' } });
  try {
    assert.equal((await hostile.request('GET', '/client/get/report/base')).json.data.reportBaseUrl, 'http://report.qvtlive.example');
  } finally {
    await hostile.stop();
  }
});

test('a class of every room type, by name', async (t) => {
  const names = { 'one-to-one-class': 1, 'small-class': 2, 'large-class': 3, 'large-programming-class': 4, 'grouped-class': 5, 'two-teacher-class': 6 };
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_CLASS: 'grouped-class' } });
  t.after(() => server.stop());
  assert.equal((await server.request('GET', '/_test/class')).json.class.roomType, 5);
  const user = { client_type: 'ipad', app_id: '1001', user_type: 'student', room_type: '7', user_id: 's-1001', lang: 'ch', room_id: '20001', teacher_id: 't-9001' };
  for (const [name, roomType] of Object.entries(names)) {
    const reply = await server.command({ cmd: 'serviceClass', name });
    assert.equal(reply.class.roomType, roomType, name);
    const config = (await server.postForm('/service/ini/class', { ...user, sign: signing.signOf(user, signing.DEFAULT_SECRET) })).json;
    assert.equal(config.status, 1, name);
    assert.equal(config.data.smallClassMode, roomType === 2 ? 1 : 0, name);
  }
  await assert.rejects(server.command({ cmd: 'serviceClass', name: 'no-such-class' }), /cannot read class file/);

  // The grouped class ranks its groups by the awards of their members.
  await server.command({ cmd: 'serviceClass', name: 'grouped-class' });
  await server.command({ cmd: 'teacherStep', step: { do: 'award', student: 's-1003', count: 2 } });
  await server.command({ cmd: 'teacherStep', step: { do: 'award', student: 's-1001', count: 1 } });
  const board = await server.request('GET', '/embedded/grouprank?lessonId=20001&deviceName=mobile&lang=en', { headers: BEARER });
  assert.match(board.text, /<li data-group="g-2">Tigers: 2<\/li><li data-group="g-1">Pandas: 1<\/li>/);
  // A classmate who joins naming his group counts for it, as the client's strip counts him.
  await server.command({ cmd: 'teacherStep', step: { do: 'classmate', student: ['s-1005'], name: { 's-1005': 'Student Sun' }, group: 'g-1' } });
  await server.command({ cmd: 'teacherStep', step: { do: 'award', student: 's-1005', count: 2 } });
  const after = await server.request('GET', '/embedded/grouprank?lessonId=20001&deviceName=mobile&lang=en', { headers: BEARER });
  assert.match(after.text, /<li data-group="g-1">Pandas: 3<\/li><li data-group="g-2">Tigers: 2<\/li>/);
  assert.equal((await server.request('GET', '/embedded/grouprank?lessonId=1&lang=en')).status, 404);
});
