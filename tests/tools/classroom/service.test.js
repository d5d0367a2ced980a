'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { CLASSROOM, ServerProcess, tool } = require('./harness');

const signing = tool('service/signing');

const USER = { client_type: 'ipad', app_id: '1001', user_type: 'student', room_type: '7', user_id: 's-1001', lang: 'ch' };
const CLASS = { ...USER, room_id: '20001', teacher_id: 't-9001' };

function signed(params, secret = signing.DEFAULT_SECRET) {
  return { ...params, sign: signing.signOf(params, secret) };
}

function isJSONType(contentType) {
  return /^application\/json\s*(;|$)/i.test(contentType);
}

test('signed requests: accepted and refused', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const form = 'application/x-www-form-urlencoded';
  const cases = [
    { name: 'user: good sign', path: '/service/ini/user', body: new URLSearchParams(signed(USER)).toString(), type: form, ok: true, sign: 'ok' },
    { name: 'user: no sign', path: '/service/ini/user', body: new URLSearchParams(USER).toString(), type: form, ok: false, sign: 'missing' },
    { name: 'user: sign of other values', path: '/service/ini/user', body: new URLSearchParams({ ...signed(USER), user_id: 's-2' }).toString(), type: form, ok: false, sign: 'mismatch' },
    { name: 'user: signed with another secret', path: '/service/ini/user', body: new URLSearchParams(signed(USER, 'another')).toString(), type: form, ok: false, sign: 'mismatch' },
    {
      name: 'user: a space sent as "+" is the space that was signed',
      path: '/service/ini/user',
      body: `${new URLSearchParams({ ...signed({ ...USER, lang: 'zh cn' }) }).toString()}`,
      type: form,
      ok: true,
      sign: 'ok',
    },
    {
      name: 'user: a key without "=" was signed as the key alone',
      path: '/service/ini/user',
      body: `${new URLSearchParams(signed({ ...USER, flag: null })).toString()}&flag`,
      type: form,
      ok: true,
      sign: 'ok',
    },
    {
      name: 'user: a key without "=" is not an empty value',
      path: '/service/ini/user',
      body: `${new URLSearchParams(signed({ ...USER, flag: '' })).toString()}&flag`,
      type: form,
      ok: false,
      sign: 'mismatch',
    },
    { name: 'user: JSON body', path: '/service/ini/user', body: JSON.stringify(signed(USER)), type: 'application/json', ok: true, sign: 'ok' },
    { name: 'user: GET with the query', path: `/service/ini/user?${new URLSearchParams(signed(USER))}`, method: 'GET', ok: true, sign: 'ok' },
    {
      name: 'class: map_appid and agora_upgrade are added after signing',
      path: '/service/ini/class',
      body: new URLSearchParams({ ...signed(CLASS), map_appid: 'm-1', agora_upgrade: '1' }).toString(),
      type: form,
      ok: true,
      sign: 'ok',
    },
    {
      name: 'class: any other key added after signing',
      path: '/service/ini/class',
      body: new URLSearchParams({ ...signed(CLASS), room_name: 'x' }).toString(),
      type: form,
      ok: false,
      sign: 'mismatch',
    },
    {
      name: 'class: signed without teacher_id, sent with it',
      path: '/service/ini/class',
      body: (() => {
        const { teacher_id: teacherId, ...withoutTeacher } = CLASS;
        return new URLSearchParams({ ...signed(withoutTeacher), teacher_id: teacherId }).toString();
      })(),
      type: form,
      ok: false,
      sign: 'mismatch',
    },
    { name: 'chat: the fixed sign', path: '/service/chat?i=1001&t=7&l=20001&sign=1000', method: 'GET', ok: true, sign: 'ok' },
    { name: 'chat: another sign', path: '/service/chat?i=1001&t=7&l=20001&sign=1001', method: 'GET', ok: false, sign: 'mismatch' },
    { name: 'chat: no sign', path: '/service/chat?i=1001&t=7&l=20001', method: 'GET', ok: false, sign: 'missing' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await server.command({ cmd: 'serviceRequests', clear: true });
      const answer = await server.request(c.method || 'POST', c.path, { body: c.body, contentType: c.type });
      assert.equal(answer.status, 200);
      assert.ok(isJSONType(answer.contentType), answer.contentType);
      assert.equal(answer.json.status, c.ok ? 1 : 0, answer.text);
      if (!c.ok) assert.ok(!answer.json.data, 'a refusal carries no data');
      const [record] = (await server.command({ cmd: 'serviceRequests' })).requests;
      assert.equal(record.sign, c.sign);
    });
  }
});

test('the signing secret is a setting shared with the client', async (t) => {
  const server = await ServerProcess.start({ env: { QVT_APISecretKey: 'DeploymentSecret', QVT_IMSign: '4242' } });
  t.after(() => server.stop());
  const byDefault = await server.postForm('/service/ini/user', signed(USER));
  assert.equal(byDefault.json.status, 0);
  const bySetting = await server.postForm('/service/ini/user', signed(USER, 'DeploymentSecret'));
  assert.equal(bySetting.json.status, 1);
  assert.equal((await server.request('GET', '/service/chat?i=1001&t=7&l=20001&sign=1000')).json.status, 0);
  assert.equal((await server.request('GET', '/service/chat?i=1001&t=7&l=20001&sign=4242')).json.status, 1);
});

test('report beacons are answered with a GIF and recorded in order', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  for (const path of ['/critical.gif?opt=join&time=1', '/report/netQuality.gif?a=1', '/critical.gif?opt=leave']) {
    const answer = await server.request('GET', path);
    assert.equal(answer.status, 200);
    assert.match(answer.contentType, /^image\/gif/);
  }
  const beacons = (await server.request('GET', '/_test/beacons')).json.beacons;
  assert.deepEqual(beacons.map((b) => [b.endpoint, b.params.opt || b.params.a]), [
    ['critical.gif', 'join'], ['netQuality.gif', '1'], ['critical.gif', 'leave']]);
  const critical = (await server.request('GET', '/_test/beacons?endpoint=critical.gif')).json.beacons;
  assert.equal(critical.length, 2);
});

test('answers are 2xx with a JSON content type, unless a test asks otherwise', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const cases = [
    { name: 'user configuration', method: 'POST', path: '/service/ini/user', params: signed(USER), status: 200 },
    { name: 'refused sign', method: 'POST', path: '/service/ini/user', params: USER, status: 200 },
    { name: 'class configuration', method: 'POST', path: '/service/ini/class', params: signed(CLASS), status: 200 },
    { name: 'roll-call answer', method: 'POST', path: '/roll/stusign?trace_id=1', params: { key: 'rc-1', user_id: 's-1001' }, status: 200 },
    { name: 'teacher configuration', method: 'POST', path: '/client/get/teacher/config', params: { lesson_id: '20001' }, status: 200 },
    { name: 'an unsigned credential request is refused', method: 'POST', path: '/tool/sts/gettoken', params: {}, status: 200 },
    { name: 'unknown endpoint', method: 'GET', path: '/no/such/thing', status: 404 },
    { name: 'bad percent-encoding', method: 'POST', path: '/service/ini/user', body: 'a=%E0%A4%A', status: 400 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const body = c.body !== undefined ? c.body : c.params ? new URLSearchParams(c.params).toString() : undefined;
      const answer = await server.request(c.method, c.path, { body, contentType: body !== undefined ? 'application/x-www-form-urlencoded' : undefined });
      assert.equal(answer.status, c.status);
      assert.ok(isJSONType(answer.contentType), answer.contentType);
      assert.equal(typeof answer.json, 'object');
      assert.notEqual(answer.json, null);
    });
  }

  await t.test('an injected answer is given the number of times asked, then the normal one', async () => {
    await server.command({ cmd: 'serviceAnswer', path: '/service/ini/user', status: 502, contentType: 'text/html', body: '<html>busy</html>', times: 1 });
    const injected = await server.postForm('/service/ini/user', signed(USER));
    assert.equal(injected.status, 502);
    assert.match(injected.contentType, /^text\/html/);
    assert.equal(injected.text, '<html>busy</html>');
    const normal = await server.postForm('/service/ini/user', signed(USER));
    assert.equal(normal.status, 200);
    assert.equal(normal.json.status, 1);
  });

  await t.test('a JSON answer without a 2xx status', async () => {
    await server.command({ cmd: 'serviceAnswer', path: '/service/chat', status: 500, body: { status: 1, data: 'http://x' } });
    const a = await server.request('GET', '/service/chat?i=1001&t=7&l=20001&sign=1000');
    const b = await server.request('GET', '/service/chat?i=1001&t=7&l=20001&sign=1000');
    assert.deepEqual([a.status, b.status], [500, 500]);
    await server.command({ cmd: 'serviceAnswer', clear: true });
    assert.equal((await server.request('GET', '/service/chat?i=1001&t=7&l=20001&sign=1000')).status, 200);
  });
});

// The checks the client makes of the two configurations: these texts must not be blank.
function assertLoadableClass(data) {
  for (const key of ['streamService', 'previewResolution', 'encodedResolution']) {
    assert.equal(typeof data[key], 'string', key);
    assert.notEqual(data[key].trim(), '', key);
  }
}

test('class and user configurations follow the class', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());

  await t.test('the sample class', async () => {
    const user = (await server.postForm('/service/ini/user', signed(USER))).json.data;
    assert.equal(user.businessServerUrl, server.base);
    assert.equal(user.reportServerUrl, server.base);
    const answer = (await server.postForm('/service/ini/class', signed(CLASS))).json;
    assertLoadableClass(answer.data);
    assert.equal(answer.data.streamService, 'trtc');
    assert.equal(answer.data.newScribble, 'true');
    assert.equal(answer.data.lightLevel, 0);
    assert.equal(answer.data.trtcUserId, 's-1001');
    const chat = (await server.request('GET', '/service/chat?i=1001&t=7&l=20001&sign=1000')).json;
    assert.equal(chat.data, server.base);
  });

  await t.test('a configured class', async () => {
    const reply = await server.command({
      cmd: 'serviceClass',
      class: {
        roomId: '777', appId: '55', roomType: 3, status: 1, lightWeight: true, streamService: 'zego', coMicStreamService: 'zundra',
        whiteboard: { host: '10.0.0.5', port: 7001, newScribble: false },
        chat: { server: 'http://127.0.0.1:9' },
        classConfig: { watermark_text: 'W', isCamera: null, speedtest: { a: 1 } },
        userConfig: { reportServerUrl: 'http://127.0.0.1:8/report' },
      },
    });
    assert.equal(reply.roomUUID, '777_55');
    const params = signed({ ...CLASS, app_id: '55', room_id: '777' });
    const data = (await server.postForm('/service/ini/class', params)).json.data;
    assertLoadableClass(data);
    assert.equal(data.streamService, 'zego');
    assert.equal(data.lianMaiStreamServiceNew, 'zundra');
    assert.equal(data.scribbleServerUrl, '10.0.0.5');
    assert.equal(data.scribbleport, '7001');
    assert.equal(data.newScribble, 'false');
    assert.equal(data.lightLevel, 1);
    assert.equal(data.innerInstId, '55');
    assert.equal(data.watermark_text, 'W');
    assert.ok(!('isCamera' in data), 'a null override leaves the key out');
    assert.deepEqual(data.speedtest, { a: 1 });
    const user = (await server.postForm('/service/ini/user', signed(USER))).json.data;
    assert.equal(user.reportServerUrl, 'http://127.0.0.1:8/report');
    const chat = (await server.request('GET', '/service/chat?i=55&t=2&l=777&sign=1000')).json;
    assert.equal(chat.data, 'http://127.0.0.1:9');
  });

  await t.test('another class id is refused', async () => {
    const other = (await server.postForm('/service/ini/class', signed({ ...CLASS, room_id: '999' }))).json;
    assert.equal(other.status, 0);
    const chat = (await server.request('GET', '/service/chat?i=55&t=2&l=999&sign=1000')).json;
    assert.equal(chat.status, 0);
  });

  await t.test('a bad class is refused and the current one kept', async () => {
    await assert.rejects(server.command({ cmd: 'serviceClass', class: { status: 4 } }), /"status"/);
    await assert.rejects(server.command({ cmd: 'serviceClass', class: { streamService: 'webrtc' } }), /"streamService"/);
    const current = await server.command({ cmd: 'serviceClass' });
    assert.equal(current.class.roomId, '777');
  });

  await t.test('fixed answers from the class file', async () => {
    await server.command({ cmd: 'serviceClass', class: { answers: { '/replay/status': { status: 1, data: { state: 2 } } } } });
    const answer = await server.request('GET', '/replay/status?lesson_id=20001');
    assert.deepEqual(answer.json, { status: 1, data: { state: 2 } });
  });
});

test('class files', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'classroom-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));

  await t.test('the class file named by QVT_CLASSROOM_CLASS', async () => {
    const file = path.join(dir, 'one-to-one.json');
    fs.writeFileSync(file, JSON.stringify({ roomId: '31', appId: '7', roomType: 1, streamService: 'zundra', teacher: { id: '71', name: 'T' } }));
    const server = await ServerProcess.start({ env: { QVT_CLASSROOM_CLASS: file } });
    try {
      const data = (await server.postForm('/service/ini/class', signed({ ...CLASS, app_id: '7', room_id: '31' }))).json.data;
      assert.equal(data.streamService, 'zundra');
      const described = (await server.request('GET', '/_test/class')).json;
      assert.equal(described.class.teacher.id, '71');
      assert.equal(described.class.student.id, '1001', 'the zundra line gets a numeric default student');
      assert.equal(described.class.status, 2, 'keys the file leaves out keep the sample values');
    } finally {
      await server.stop();
    }
  });

  await t.test('the sample class file loads', async () => {
    const server = await ServerProcess.start({ env: { QVT_CLASSROOM_CLASS: path.join(CLASSROOM, 'service', 'classes', 'sample-class.json') } });
    try {
      assert.equal((await server.postForm('/service/ini/class', signed(CLASS))).json.status, 1);
    } finally {
      await server.stop();
    }
  });

  await t.test('a bad class file stops the server with a clear message', () => {
    const cases = [
      { name: 'not JSON', text: '{roomId:', message: /cannot read class file/ },
      { name: 'not an object', text: '[]', message: /does not hold a JSON object/ },
      { name: 'blank room id', text: '{"roomId":" "}', message: /"roomId" must be a non-empty text/ },
      { name: 'zundra with a text id', text: '{"streamService":"zundra","student":{"id":"s-1"}}', message: /"student.id" must be a number for the zundra line/ },
      { name: 'zundra co-mic with a text id', text: '{"coMicStreamService":"zundra","teacher":{"id":"t-9001"}}', message: /"teacher.id" must be a number for the zundra line/ },
    ];
    for (const c of cases) {
      const file = path.join(dir, `${c.name.replace(/\W/g, '_')}.json`);
      fs.writeFileSync(file, c.text);
      const run = spawnSync(process.execPath, [path.join(CLASSROOM, 'server.js')], { env: { ...process.env, QVT_CLASSROOM_CLASS: file }, input: '', encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 2, c.name);
      assert.match(run.stderr, c.message, c.name);
      assert.doesNotMatch(run.stdout, /listening/, c.name);
    }
  });
});

test('requests are recorded for tests', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  await server.request('POST', '/roll/stusign?trace_id=T1', {
    body: 'institution_id=1001&lesson_id=20001&key=rc-1&user_id=s-1001',
    contentType: 'application/x-www-form-urlencoded',
    headers: { Authorization: 'Bearer tok', locale: 'en' },
  });
  await server.request('GET', '/critical.gif?opt=join_room&name=%E7%8E%8B');
  const all = (await server.command({ cmd: 'serviceRequests' })).requests;
  assert.deepEqual(all.map((r) => r.path), ['/roll/stusign', '/critical.gif']);
  const [roll, beacon] = all;
  assert.equal(roll.method, 'POST');
  assert.equal(roll.params.trace_id, 'T1');
  assert.equal(roll.params.key, 'rc-1');
  assert.equal(roll.headers.authorization, 'Bearer tok');
  assert.equal(roll.headers.locale, 'en');
  assert.equal(beacon.params.name, '王');
  assert.equal(beacon.query, 'opt=join_room&name=%E7%8E%8B');

  const only = (await server.command({ cmd: 'serviceRequests', path: '/critical.gif', clear: true })).requests;
  assert.equal(only.length, 1);
  const rest = (await server.request('GET', '/_test/requests')).json.requests;
  assert.deepEqual(rest.map((r) => r.path), ['/roll/stusign'], 'clearing one path keeps the others; test paths are not recorded');
});

test('award and group queries answer what the teacher gave', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  await server.command({ cmd: 'teacherStep', step: { do: 'award', student: 's-1001', count: 2 } });
  await server.command({ cmd: 'teacherStep', step: { do: 'award', student: ['s-1001', 's-1002'], count: 1 } });
  const one = (await server.request('GET', '/vurn/lesson/20001/award?target_id=s-1001&user_id=s-1001')).json;
  assert.equal(one.status, 1);
  assert.equal(one.data.count.id, 's-1001');
  assert.equal(one.data.count.count, 3);
  const all = (await server.request('GET', '/vurn/lesson/20001/award?target_id=all')).json;
  assert.deepEqual(all.data.count.map((e) => [e.id, e.count]), [['s-1001', 3], ['s-1002', 1]]);
  const group = (await server.request('GET', '/lesson/group/getaward/20001')).json;
  assert.equal(group.data.total, 4);

  const bearer = { headers: { Authorization: 'Bearer local-student-token' } };
  const noGroup = (await server.request('POST', '/lesson/group/join/20001', bearer)).json;
  assert.equal(noGroup.status, 'error');
  const groups = [{ group_id: 'g1', group_name: 'Pandas', group_users: [{ user_id: 's-1001', name: 'Wang' }] }];
  await server.command({ cmd: 'serviceClass', class: { groups } });
  assert.deepEqual((await server.request('POST', '/lesson/group/join/20001', bearer)).json.data.group, groups[0]);
  assert.deepEqual((await server.request('GET', '/lesson/smallgroup/list/20001')).json.data, groups);
});

test('log upload: the authorisation names the upload address, which takes a CRLF multipart archive', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const crypto = require('crypto');
  const auth = { guid: 's-1001', uid: 's-1001', instid: '1001', lesson_id: '20001', classtype: 'small' };
  const authorised = [
    { name: 'a user of this class', params: auth, ok: true },
    { name: 'another class', params: { ...auth, lesson_id: '999' }, ok: false },
    { name: 'another institution', params: { ...auth, instid: '2' }, ok: false },
    { name: 'a stranger', params: { ...auth, guid: 'x-1', uid: 'x-1' }, ok: false },
    { name: 'no class type', params: { ...auth, classtype: '' }, ok: false },
  ];
  let upload = '';
  for (const c of authorised) {
    const answer = (await server.postForm('/tool/clientcontroldebug', c.params)).json;
    assert.equal(answer.status, c.ok ? '1' : '0', c.name);
    assert.equal(answer.sign, c.ok ? '1' : '0', c.name);
    if (c.ok) upload = answer.upload;
  }
  assert.match(upload, /^http:\/\/127\.0\.0\.1:\d+\/tool\/logupload$/);
  const uploadPath = new URL(upload).pathname;

  const archive = Buffer.from([0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0), 0x0d, 0x0a, 0xff]);
  const md5 = crypto.createHash('md5').update(archive).digest('hex');
  const fields = { filetype: 'log', md5, version: '1.0.0', guid: 's-1001', userid: 's-1001', description: 'uuid_zegolog', instid: '1001', ip: '127.0.0.1' };
  const form = (boundary, eol = '\r\n', data = archive, extra = {}) => {
    const chunks = [];
    for (const [k, v] of Object.entries({ ...fields, ...extra })) {
      chunks.push(Buffer.from(`--${boundary}${eol}Content-Disposition: form-data; name="${k}"${eol}${eol}${v}${eol}`));
    }
    chunks.push(Buffer.from(`--${boundary}${eol}Content-Disposition: form-data; name="dump"; filename="zegolog"${eol}Content-Type: application/octet-stream${eol}${eol}`));
    chunks.push(data, Buffer.from(`${eol}--${boundary}--${eol}`));
    return Buffer.concat(chunks);
  };
  const cases = [
    { name: 'the archive', body: form('b-1'), type: 'multipart/form-data; boundary=b-1', ok: true },
    { name: 'a quoted boundary', body: form('b 2'), type: 'multipart/form-data; boundary="b 2"', ok: true },
    { name: 'bare LF line ends', body: form('b-3', '\n'), type: 'multipart/form-data; boundary=b-3', ok: false },
    { name: 'another boundary than declared', body: form('b-4'), type: 'multipart/form-data; boundary=b-5', ok: false },
    { name: 'no boundary declared', body: form('b-6'), type: 'multipart/form-data', ok: false },
    { name: 'a digest of other bytes', body: form('b-7', '\r\n', archive, { md5: '0'.repeat(32) }), type: 'multipart/form-data; boundary=b-7', ok: false },
  ];
  for (const c of cases) {
    const answer = await new Promise((resolve, reject) => {
      const req = require('http').request(`${server.base}${uploadPath}`, { method: 'POST', headers: { 'Content-Type': c.type, 'Content-Length': c.body.length } }, (res) => {
        let data = '';
        res.on('data', (d) => { data += d; });
        res.on('end', () => resolve(JSON.parse(data)));
      });
      req.on('error', reject);
      req.end(c.body);
    });
    assert.equal(answer.status, c.ok ? 1 : 0, `${c.name}: ${answer.message}`);
  }
  const uploads = (await server.request('GET', '/_test/logUploads')).json.uploads;
  assert.equal(uploads.length, 2);
  for (const u of uploads) {
    assert.equal(u.fileName, 'zegolog');
    assert.equal(u.fields.description, 'uuid_zegolog');
    assert.deepEqual(Buffer.from(u.data, 'base64'), archive);
  }
});

test('started with its input closed, the service keeps serving', async () => {
  const { spawn } = require('child_process');
  const http = require('http');
  // /dev/null as input: readline ends at once, as it does for `node server.js < /dev/null &`.
  const child = spawn(process.execPath, [path.join(CLASSROOM, 'server.js'), '--port', '0', '--host', '127.0.0.1'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const port = await new Promise((resolve, reject) => {
      let text = '';
      child.stdout.on('data', (d) => {
        text += d;
        const m = /"type":"listening","port":(\d+)/.exec(text);
        if (m) resolve(Number(m[1]));
      });
      child.on('exit', (code) => reject(new Error(`the service ended (${code}) before it served`)));
    });
    // Served well after readline saw the end of its input.
    for (let i = 0; i < 3; i++) {
      const status = await new Promise((resolve, reject) => {
        http.get(`http://127.0.0.1:${port}/pages/courseware/fractions.html`, (res) => { res.resume(); resolve(res.statusCode); }).on('error', reject);
      });
      assert.ok(status < 500, `status ${status}`);
    }
    assert.equal(child.exitCode, null);
  } finally {
    child.kill('SIGTERM');
  }
});
