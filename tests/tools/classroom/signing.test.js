'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { ROOT, tool } = require('./harness');

const signing = tool('service/signing');

const md5 = (s) => crypto.createHash('md5').update(Buffer.from(s, 'utf8')).digest('hex');

test('signing text: key order and encoding', async (t) => {
  const cases = [
    { name: 'keys ascending by bytes: upper case before lower case', params: { b: '1', a: '2', Z: '3', A_b: '4' }, text: 'A_b=4&Z=3&a=2&b=1' },
    { name: 'a key that begins a longer key comes first', params: { instid_type: '1', instid: '2' }, text: 'instid=2&instid_type=1' },
    { name: 'space and colon are encoded, slash and question mark are not', params: { u: 'http://h/p?q 1' }, text: 'u=http%3A//h/p?q%201' },
    { name: 'the unreserved marks stay', params: { k: 'a-b.c_d~e' }, text: 'k=a-b.c_d~e' },
    { name: 'reserved marks are encoded with upper-case hex', params: { k: '&=+,;@#%' }, text: 'k=%26%3D%2B%2C%3B%40%23%25' },
    { name: 'each UTF-8 byte is encoded', params: { name: '王 é' }, text: 'name=%E7%8E%8B%20%C3%A9' },
    { name: 'keys are encoded like values', params: { 'a b': 'c' }, text: 'a%20b=c' },
    { name: 'a null value gives the key alone, an empty one keeps "="', params: { a: null, b: '' }, text: 'a&b=' },
    { name: 'no parameters give the empty text', params: {}, text: '' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      assert.equal(signing.queryText(c.params), c.text);
      assert.equal(signing.signOf(c.params, 'S'), md5(md5(c.text) + 'S'));
    });
  }
});

test('verify: the sign over every key but "sign" and the keys added after signing', async (t) => {
  const secret = 'S3cret';
  const base = { client_type: 'ipad', app_id: '1001', user_type: 'student', room_type: '7', user_id: 's-1', lang: 'ch' };
  const signed = { ...base, sign: signing.signOf(base, secret) };
  const cases = [
    { name: 'good sign', params: signed, ok: true },
    { name: 'missing sign', params: base, ok: false, reason: 'missing' },
    { name: 'empty sign', params: { ...base, sign: '' }, ok: false, reason: 'missing' },
    { name: 'changed value', params: { ...signed, user_id: 's-2' }, ok: false, reason: 'mismatch' },
    { name: 'added key', params: { ...signed, extra: '1' }, ok: false, reason: 'mismatch' },
    { name: 'added key the request leaves unsigned', params: { ...signed, agora_upgrade: '1' }, unsigned: ['agora_upgrade'], ok: true },
    { name: 'upper-case digest', params: { ...base, sign: signed.sign.toUpperCase() }, ok: false, reason: 'mismatch' },
    { name: 'other secret', params: { ...base, sign: signing.signOf(base, 'other') }, ok: false, reason: 'mismatch' },
    { name: 'single MD5 only', params: { ...base, sign: md5(signing.queryText(base)) }, ok: false, reason: 'mismatch' },
    {
      name: 'keys sorted without regard to case',
      params: (() => {
        const p = { B: '1', a: '2' };
        return { ...p, sign: md5(md5('a=2&B=1') + secret) };
      })(),
      ok: false,
      reason: 'mismatch',
    },
    {
      name: 'space signed as "+"',
      params: (() => {
        const p = { q: 'a b' };
        return { ...p, sign: md5(md5('q=a+b') + secret) };
      })(),
      ok: false,
      reason: 'mismatch',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = signing.verify(c.params, { secret, unsigned: c.unsigned || [] });
      assert.equal(r.ok, c.ok);
      if (!c.ok) assert.equal(r.reason, c.reason);
    });
  }
});

test('settings: the secret and the chat sign come from the environment, else the shared defaults', () => {
  assert.equal(signing.secretKey({}), 'QVTLocalDevSigningSecret00000000');
  assert.equal(signing.secretKey({ QVT_APISecretKey: 'abc' }), 'abc');
  assert.equal(signing.secretKey({ QVT_APISecretKey: '' }), 'QVTLocalDevSigningSecret00000000');
  assert.equal(signing.imSign({}), '1000');
  assert.equal(signing.imSign({ QVT_IMSign: '77' }), '77');
});

test('the default secret is the one the client is built with', () => {
  const header = fs.readFileSync(path.join(ROOT, 'src', 'Base', 'Core', 'QVTLiveCoreConstants.h'), 'utf8');
  const m = header.match(/kQVTAPISecretKey\{\s*"APISecretKey",\s*"([^"]*)"\s*\}/);
  assert.ok(m, 'kQVTAPISecretKey not found in QVTLiveCoreConstants.h');
  assert.equal(signing.DEFAULT_SECRET, m[1]);
});
