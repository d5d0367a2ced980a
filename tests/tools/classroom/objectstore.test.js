'use strict';

// The local object store's own folder: made with the first object, owner-only, never one that
// stands already.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { ObjectStore } = require('../../../tools/objectstore/store');

test('the store makes its folder with the first object, for its owner only', (t) => {
  const store = new ObjectStore();
  t.after(() => fs.rmSync(store.dir, { recursive: true, force: true }));
  assert.equal(fs.existsSync(store.dir), false, 'nothing stored, no folder');
  store.putLocal('recordings/1.json', Buffer.from('{}'));
  assert.equal(fs.statSync(store.dir).mode & 0o077, 0, 'no access for others');
  assert.equal(fs.readFileSync(path.join(store.dir, 'qvt-local-bucket', 'recordings', '1.json'), 'utf8'), '{}');
  store.putLocal('recordings/2.json', Buffer.from('[]'));
  assert.equal(store.objects.length, 2);
});

test('a folder that stands already at the store\'s name is not taken over', (t) => {
  const store = new ObjectStore();
  fs.mkdirSync(store.dir);
  t.after(() => fs.rmSync(store.dir, { recursive: true, force: true }));
  assert.throws(() => store.putLocal('k.txt', Buffer.from('x')), { code: 'EEXIST' });
  assert.deepEqual(fs.readdirSync(store.dir), []);
  assert.equal(store.objects.length, 0);
});
