'use strict';

// The classroom service's recorded media (made with ffmpeg, served with byte ranges) and the live
// player's proxy service.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const http = require('http');
const { ServerProcess } = require('./harness');

function get(base, urlPath, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(`${base}${urlPath}`, { headers }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

const SIGN = crypto.createHash('md5').update('02643qvtlocalproxysignkey000000').digest('hex');

function proxyPost(server, route, params, sign = SIGN) {
  return server.request('POST', `/${route}`, {
    body: JSON.stringify({ applicationID: '02643', sign, ...params }, null, 2),
    contentType: 'application/json',
  });
}

test('recorded media: an MP4 and an HLS playlist with byte ranges', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  const whole = await get(server.base, '/media/testcard.mp4');
  assert.equal(whole.status, 200);
  assert.equal(whole.headers['accept-ranges'], 'bytes');
  assert.ok(whole.body.length > 10000 && whole.body.length < 2_000_000, `size ${whole.body.length}`);
  assert.equal(whole.body.subarray(4, 8).toString('latin1'), 'ftyp');
  const cases = [
    { range: 'bytes=100-199', status: 206, start: 100, length: 100 },
    { range: 'bytes=1000-', status: 206, start: 1000, length: whole.body.length - 1000 },
    { range: 'bytes=-50', status: 206, start: whole.body.length - 50, length: 50 },
    { range: `bytes=${whole.body.length}-`, status: 416 },
  ];
  for (const c of cases) {
    const part = await get(server.base, '/media/testcard.mp4', { Range: c.range });
    assert.equal(part.status, c.status, c.range);
    if (c.status !== 206) continue;
    assert.equal(part.headers['content-range'], `bytes ${c.start}-${c.start + c.length - 1}/${whole.body.length}`);
    assert.deepEqual(part.body, whole.body.subarray(c.start, c.start + c.length), c.range);
  }
  const playlist = await get(server.base, '/media/testcard.m3u8');
  assert.equal(playlist.status, 200);
  const text = playlist.body.toString();
  assert.match(text, /^#EXTM3U/);
  const segments = text.split('\n').filter((l) => l.endsWith('.ts'));
  assert.ok(segments.length >= 3, text);
  const segment = await get(server.base, `/media/${segments[0]}`);
  assert.equal(segment.status, 200);
  assert.equal(segment.body[0], 0x47, 'an MPEG-TS packet starts with its sync byte');
  for (const bad of ['/media/none.mp4', '/media/..%2Fetc%2Fpasswd', '/media/']) {
    assert.equal((await get(server.base, bad)).status, 404, bad);
  }
});

test('proxy service: list, load and load updates, signed', async (t) => {
  const server = await ServerProcess.start();
  t.after(() => server.stop());
  await server.command({ cmd: 'serviceClass', class: { proxyServers: [
    { agency_ip: '127.0.0.1', port: 1080, user_name: 'student', password: 'pw', region: 'local', status: 1, capacity: 1 },
    { agency_ip: '10.0.0.2', port: 1081, user_name: 'b', password: 'q', region: 'far', status: 1 },
  ] } });
  const list = await proxyPost(server, 'get/agency/ip/list', {});
  assert.equal(list.status, 200);
  assert.equal(list.json.data.length, 2);
  assert.deepEqual(list.json.data[0], { agency_ip: '127.0.0.1', port: 1080, user_name: 'student', password: 'pw', region: 'local', status: 1 });
  assert.equal((await proxyPost(server, 'get/agency/ip/list', {}, 'wrong')).json.error_code, 40001);

  const load = async (ip) => (await proxyPost(server, 'get/agency/ip/load', { agency_ip: ip })).json.error_code;
  assert.equal(await load('127.0.0.1'), 1);
  assert.equal((await proxyPost(server, 'update/agency/ip/load', { agency_ip: '127.0.0.1', type: '1' })).json.load, 1);
  assert.equal(await load('127.0.0.1'), 2, 'full at its capacity');
  await proxyPost(server, 'update/agency/ip/load', { agency_ip: '127.0.0.1', type: '2' });
  assert.equal(await load('127.0.0.1'), 1);
  assert.equal(await load('192.0.2.1'), 3);
  assert.equal((await proxyPost(server, 'update/agency/ip/load', { agency_ip: '127.0.0.1', type: '7' })).json.error_code, 0);
});

test('live lines: a large-class scenario hands out its lines, and a line step kills one', async (t) => {
  const signing = require('../../../tools/classroom/service/signing');
  const params = { client_type: 'ipad', app_id: '1001', user_type: 'student', room_type: '7', user_id: 's-1001', lang: 'ch', room_id: '20001', teacher_id: 't-9001' };
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_SCENARIO: 'large-class' } });
  t.after(() => server.stop());
  const data = (await server.postForm('/service/ini/class', { ...params, sign: signing.signOf(params, signing.DEFAULT_SECRET) })).json.data;
  const lines = data.new_pull_list;
  assert.deepEqual(lines.map((l) => l.lineid), ['A', 'B', 'C']);
  const state = (await server.command({ cmd: 'lineState' })).lines;
  for (const line of lines) {
    const host = state.find((s) => s.lineId === line.lineid);
    assert.equal(line.url, `rtmp://127.0.0.1:${host.port}/20001/{sid}`);
    assert.equal(host.up, true);
  }
  assert.equal(new Set(state.map((s) => s.port)).size, 3, 'a port of its own per line');

  await server.command({ cmd: 'teacherStep', step: { do: 'line', line: 'A' } });
  await server.command({ cmd: 'teacherStep', step: { do: 'line', line: 'nope' } });
  let after = (await server.command({ cmd: 'lineState' })).lines;
  assert.deepEqual(after.map((s) => [s.lineId, s.up]), [['A', false], ['B', true], ['C', true]]);
  await server.command({ cmd: 'teacherStep', step: { do: 'line', line: 'A', action: 'restart' } });
  for (let i = 0; i < 100 && !after[0].up; i++) after = (await server.command({ cmd: 'lineState' })).lines;
  assert.equal(after[0].up, true);
});
