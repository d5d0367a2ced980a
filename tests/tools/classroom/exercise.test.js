'use strict';

// The exercise page at the configured address and the exercise photo check: a decodable JPEG frame
// header whose longest side is at most 1366.

const test = require('node:test');
const assert = require('node:assert/strict');
const { tool } = require('./harness');

const exercise = tool('service/exercise');

function jpeg(width, height, { before = [] } = {}) {
  return Buffer.from([0xff, 0xd8, ...before, 0xff, 0xc2, 0x00, 0x11, 0x08, height >> 8, height & 255, width >> 8, width & 255,
    0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xda, 0x00, 0x02, 0xff, 0xd9]);
}

test('exercise photos: the frame header decodes and the longest side is at most 1366', () => {
  const app0 = [0xff, 0xe0, 0x00, 0x06, 0x4a, 0x46, 0x49, 0x46];
  const cases = [
    { name: 'exactly the limit', data: jpeg(1366, 800), problem: null },
    { name: 'after an APP0 segment', data: jpeg(800, 1366, { before: app0 }), problem: null },
    { name: 'too wide', data: jpeg(4000, 3000), problem: /longest side is 4000/ },
    { name: 'too tall', data: jpeg(600, 1367), problem: /longest side is 1367/ },
    { name: 'signature only', data: Buffer.from([0xff, 0xd8, 0xff]), problem: /not a decodable JPEG/ },
    { name: 'segment past the end', data: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x40, 0x00, 0x01]), problem: /not a decodable JPEG/ },
    { name: 'scan before any frame', data: Buffer.from([0xff, 0xd8, 0xff, 0xda, 0x00, 0x02]), problem: /not a decodable JPEG/ },
    { name: 'zero width', data: jpeg(0, 10), problem: /not a decodable JPEG/ },
    { name: 'a PNG', data: Buffer.from('\x89PNG\r\n\x1a\n', 'binary'), problem: /not a decodable JPEG/ },
  ];
  for (const c of cases) {
    const problem = exercise.photoProblem('exercises', c.data);
    if (c.problem === null) assert.equal(problem, null, c.name);
    else assert.match(problem || '', c.problem, c.name);
  }
  assert.deepEqual(exercise.jpegSize(jpeg(1366, 800)), { width: 1366, height: 800 });
  assert.equal(exercise.photoProblem('im', jpeg(4000, 3000)), null, 'chat pictures are not exercise photos');
});

test('the exercise page is served at the configured address only', () => {
  const answered = [];
  const res = {
    writeHead(status, headers) { answered.push(['head', status, headers]); },
    end(body) { answered.push(['end', body]); },
  };
  assert.equal(exercise.handle({ url: '/interaction/exercisesX', method: 'GET' }, res), false);
  assert.equal(exercise.handle({ url: '/interaction/exercises?x=1', method: 'POST' }, res), true);
  assert.equal(answered[0][1], 405);
});

test('the exercise page sends the typed answer to the service, which reports it', async () => {
  const { EventEmitter } = require('node:events');
  const post = (body, method = 'POST') => new Promise((resolve) => {
    const req = new EventEmitter();
    req.url = `${exercise.ANSWER_PATH}?exerciseId=ex-1`;
    req.method = method;
    const reported = [];
    const res = {
      status: 0,
      writeHead(status) { this.status = status; },
      end(text) { resolve({ status: this.status, text, reported }); },
    };
    assert.equal(exercise.handle(req, res, (line) => reported.push(line)), true);
    process.nextTick(() => {
      if (body !== undefined) req.emit('data', Buffer.from(body));
      req.emit('end');
    });
  });
  const cases = [
    { name: 'an answer', body: JSON.stringify({ exerciseId: 'ex-1', answer: '7/8 分数' }), status: 200,
      reported: [{ type: 'exerciseAnswer', exerciseId: 'ex-1', answer: '7/8 分数' }] },
    { name: 'no JSON', body: 'answer=7/8', status: 400, reported: [] },
    { name: 'no answer', body: JSON.stringify({ exerciseId: 'ex-1' }), status: 400, reported: [] },
    { name: 'too long', body: JSON.stringify({ exerciseId: 'ex-1', answer: 'x'.repeat(5000) }), status: 413, reported: [] },
    { name: 'not a POST', body: undefined, method: 'GET', status: 405, reported: [] },
  ];
  for (const c of cases) {
    const answered = await post(c.body, c.method);
    assert.equal(answered.status, c.status, c.name);
    assert.deepEqual(answered.reported, c.reported, c.name);
  }
});
