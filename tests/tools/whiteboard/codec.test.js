// The golden packets of the client's tests, read and written by this server's own codec.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const c = require('../../../tools/whiteboard/codec');

const golden = require(path.join(__dirname, '..', '..', 'DoodleSDK', 'golden', 'whiteboard-golden.json'));
const bytes = (name) => Buffer.from(golden[name].hex, 'hex');
const expect = (name) => golden[name].expect;

test('heartbeat and entry', () => {
  assert.strictEqual(c.heartbeat().toString('hex'), golden.heartbeat.hex);
  const e = c.decodeEntry(bytes('entry'));
  assert.deepStrictEqual(e, expect('entry'));
  assert.strictEqual(c.decodeHeader(bytes('entry')).length, 35);
});

test('stroke record and stroke message', () => {
  const line = c.decodeRecord(new c.Reader(bytes('record72')));
  for (const [k, v] of Object.entries(expect('record72'))) assert.deepStrictEqual(line[k], v, k);
  assert.strictEqual(c.encodeRecord(line).toString('hex'), golden.record72.hex);
  const m = c.decodeDynamic(bytes('stroke104'));
  assert.strictEqual(m.destinationUserId, -1);
  assert.strictEqual(m.doodleCmd, 0);
  assert.strictEqual(m.pageTypeId, 'd1');
  assert.strictEqual(c.encodeDynamic(m, c.CMD.DYNAMIC).toString('hex'), golden.stroke104.hex);
});

test('command forms', () => {
  for (const name of ['compass117', 'flag49']) {
    const m = c.decodeDynamic(bytes(name));
    const want = expect(name);
    assert.strictEqual(m.doodleCmd, want.doodleCmd, name);
    assert.strictEqual(m.pageId, want.pageId, name);
    assert.deepStrictEqual(m.strokeIds, want.strokeIds, name);
    assert.strictEqual(m.drawFlag, want.drawFlag, name);
    assert.strictEqual(m.records.length, want.records, name);
    assert.strictEqual(c.encodeDynamic(m, c.CMD.DYNAMIC).toString('hex'), golden[name].hex, name);
  }
});

test('page-line request and answers', () => {
  const req = c.decodeStaticRequest(bytes('request32'));
  assert.deepStrictEqual(req, expect('request32'));
  assert.strictEqual(c.encodeStaticRequest(req).toString('hex'), golden.request32.hex);
  const a = c.decodeStaticAnswer(bytes('answer204'));
  const want = expect('answer204');
  for (const k of ['userId', 'resultId', 'msgCount', 'dataBufferLength', 'pageTypeId', 'pageId', 'lastDataLength'])
    assert.strictEqual(a[k], want[k], k);
  assert.strictEqual(a.lines.length, want.records);
  assert.strictEqual(a.lines[1].imageUrl, 'abcd');
  const again = c.encodeStaticAnswer({ ...a, records: a.lines.map(c.encodeRecord) }, c.CMD.STATIC_SEND);
  assert.strictEqual(again.toString('hex'), golden.answer204.hex);
  const s = c.decodeStaticAnswer(bytes('short24'));
  assert.strictEqual(s.resultId, -1001);
  assert.strictEqual(s.userId, 55);
  assert.strictEqual(c.encodeStaticAnswer({ userId: 55, resultId: -1001 }, c.CMD.STATIC_SEND).toString('hex'), golden.short24.hex);
});

test('pointer', () => {
  const p = c.decodePointer(new c.Reader(bytes('pointer38')));
  assert.deepStrictEqual(p, expect('pointer38'));
  assert.strictEqual(c.encodePointer(p).toString('hex'), golden.pointer38.hex);
  const l = c.decodeLaser(bytes('laser66'));
  assert.strictEqual(l.userId, 42);
  assert.strictEqual(c.encodeLaser(l, c.CMD.LASER).toString('hex'), golden.laser66.hex);
});

test('framer', () => {
  const got = [];
  let error = null;
  const f = new c.Framer((p) => got.push(p), (e) => { error = e; });
  const two = Buffer.concat([c.heartbeat(), bytes('flag49')]);
  f.push(two.subarray(0, 3));
  f.push(two.subarray(3, 20));
  f.push(two.subarray(20));
  assert.strictEqual(got.length, 2);
  f.push(Buffer.from('00000008', 'hex'));
  assert.ok(error);
});
