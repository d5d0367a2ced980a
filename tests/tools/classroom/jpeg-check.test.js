'use strict';

// The upload's picture check: only a JPEG that decodes whole, within its size bound, is taken.

const test = require('node:test');
const assert = require('node:assert/strict');
const { tool } = require('./harness');

const { jpegProblem } = tool('service/jpeg-check');
const jpeg = tool('node_modules/jpeg-js');

function picture(width, height) {
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0; i < data.length; i += 1) data[i] = (i * 7) % 251;
  return jpeg.encode({ width, height, data }, 80).data;
}

// The frame header's height and width set to `side`, the scans left as they were.
function claimingSide(data, side) {
  const out = Buffer.from(data);
  const sof = out.indexOf(Buffer.from([0xff, 0xc0]));
  out.writeUInt16BE(side, sof + 5);
  out.writeUInt16BE(side, sof + 7);
  return out;
}

test('a picture is taken only when it decodes to its end', () => {
  const whole = picture(40, 30);
  const damaged = Buffer.from(whole);
  const dht = damaged.indexOf(Buffer.from([0xff, 0xc4]));
  damaged.fill(0xff, dht + 4, dht + 40);  // the Huffman table's code counts
  const cases = [
    { name: 'a whole picture', data: whole, problem: null },
    { name: 'without its end marker', data: whole.subarray(0, whole.length - 2), problem: /does not decode/ },
    { name: 'cut in its scan', data: whole.subarray(0, Math.floor(whole.length / 2)), problem: /does not decode/ },
    { name: 'a damaged Huffman table', data: damaged, problem: /does not decode/ },
    { name: 'a frame claiming 20000 x 20000', data: claimingSide(whole, 20000), problem: /does not decode/ },
    { name: 'the signature alone', data: Buffer.from([0xff, 0xd8, 0xff, 0xd9]), problem: /does not decode/ },
    { name: 'a PNG', data: Buffer.from('\x89PNG\r\n\x1a\n0000', 'binary'), problem: /not a JPEG/ },
    { name: 'nothing', data: Buffer.alloc(0), problem: /not a JPEG/ },
  ];
  for (const c of cases) {
    const problem = jpegProblem(c.data);
    if (c.problem === null) assert.equal(problem, null, c.name);
    else assert.match(String(problem), c.problem, c.name);
  }
});
