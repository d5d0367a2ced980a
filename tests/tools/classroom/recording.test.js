'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { ServerProcess, tool } = require('./harness');

const { encodeItem, record } = tool('../actionlog/kwz0');

// Record boundaries of a log (little-endian lengths after "KWZ0"), each item's bytes.
function itemsOf(bytes) {
  assert.equal(bytes.subarray(0, 4).toString('ascii'), 'KWZ0');
  const items = [];
  for (let at = 4; at < bytes.length;) {
    const length = bytes.readUInt32LE(at);
    items.push(bytes.subarray(at + 4, at + 4 + length));
    at += 4 + length;
  }
  return items;
}

test('what the control server sends to a room is recorded as action logs', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvt-rec-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_RECORDINGS: dir } });
  t.after(() => server.stop());

  const page = { api: 'gotoPage', page: 4 };
  await server.command({ cmd: 'controlPush', event: 'stream', room: 'R9', messages: [page] });
  await server.command({ cmd: 'controlPush', event: 'award', room: 'R9', messages: [{ message: { lessonid: 'R9', data: [1] } }] });
  // A room id that would leave the folder is not recorded.
  await server.command({ cmd: 'controlPush', event: 'stream', room: '../up', messages: [page] });
  const { files } = await server.command({ cmd: 'recordingEnd' });
  assert.equal(files.length, 1);
  assert.match(path.basename(files[0]), /^R9_t_[0-9]{13}\.log$/);
  assert.equal(path.dirname(files[0]), path.join(dir, 'script', 'R9'));
  assert.deepEqual(fs.readdirSync(dir), ['script']);

  const items = itemsOf(fs.readFileSync(files[0]));
  // version, join, start, the page, the award, end
  assert.equal(items.length, 6);
  const time = items[3].readBigUInt64BE(0);
  assert.deepEqual(items[3], encodeItem({ time, type: 'message', userID: '', message: JSON.stringify(page) }));
  assert.deepEqual(items[5], encodeItem({ time: items[5].readBigUInt64BE(0), type: 'end' }));
  assert.ok(record(items[0]).length === items[0].length + 4);

  // After the end nothing more is appended.
  await server.command({ cmd: 'controlPush', event: 'stream', room: 'R9', messages: [page] });
  const { recordings } = await server.command({ cmd: 'recordingState' });
  assert.deepEqual(recordings, { R9: files });
  assert.equal(itemsOf(fs.readFileSync(files[0])).length, 6);
});

test('a scripted class is recorded from its first message until the teacher finishes', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvt-rec-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_RECORDINGS: dir } });
  t.after(() => server.stop());
  const scenario = { start: 'now', steps: [{ do: 'join' }, { do: 'gotoPage', page: 2 }, { do: 'classEnd' }] };

  for (let run = 1; run <= 2; run++) {
    // A short class can finish before the command's reply: look from before it was sent.
    const from = server.lines.length;
    await server.command({ cmd: 'teacherLoad', scenario });
    if (run === 2) await server.command({ cmd: 'teacherStart' });
    await server.waitFor((l) => l.type === 'teacher' && l.what === 'finished', 15000, { from });
    const { recordings } = await server.command({ cmd: 'recordingState' });
    const rooms = Object.keys(recordings);
    assert.equal(rooms.length, 1);
    const files = recordings[rooms[0]];
    assert.equal(files.length, 1, `run ${run}: one file per class`);
    const items = itemsOf(fs.readFileSync(files[0]));
    const nameOf = (item) => {
      const length = item.readUInt32BE(8);
      return Buffer.from(item.subarray(12, 12 + length)).swap16().toString('utf16le');
    };
    const names = items.map(nameOf);
    assert.deepEqual(names.slice(0, 3), ['version', 'join', 'start']);
    assert.equal(names[names.length - 1], 'end');
    assert.ok(names.filter((n) => n === 'message').length >= 3, 'join, page and class end are messages');
    if (run === 2) assert.equal(fs.readdirSync(path.dirname(files[0])).length, 2, 'the second class has a file of its own');
  }
});

test('files rolled within one millisecond keep their own names', () => {
  const { ActionLogRecorder } = tool('../actionlog/recorder');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvt-recorder-'));
  try {
    // The clock stands still: every item, and so every file, falls in the same millisecond.
    const r = new ActionLogRecorder({ dir, roomUUID: 'R7', itemsPerFile: 2, now: () => 5000 });
    r.begin({ roomId: 'R7' });
    for (let i = 0; i < 3; i++) r.message('', { api: 'gotoPage', page: i });
    r.end();
    const names = r.files.map((f) => path.basename(f));
    assert.deepEqual(names, ['R7_t_5000.log', 'R7_t_5001.log', 'R7_t_5002.log', 'R7_t_5003.log']);
    const items = r.files.map((f) => itemsOf(fs.readFileSync(f)).length);
    assert.deepEqual(items, [2, 2, 2, 1]);  // version, join, start, three messages, end
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
