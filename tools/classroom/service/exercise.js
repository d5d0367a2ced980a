// The in-class exercise beside the UI endpoints: the exercise page the class configuration names
// ("/interaction/exercises", served from pages/exercise/index.html, the query passed through) and the
// photo check of an exercise upload: a JPEG whose frame header decodes, its longest side at most 1366.
'use strict';

const fs = require('fs');
const path = require('path');

const PAGE = path.join(__dirname, '..', 'pages', 'exercise', 'index.html');
const PAGE_PATH = '/interaction/exercises';
const MAX_SIDE = 1366;

// Start-of-frame markers (baseline, progressive, lossless and arithmetic forms), not DHT/JPG/DAC.
const SOF = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

// {width, height} of a JPEG from its frame header, or null when the markers before it do not decode.
function jpegSize(data) {
  if (!Buffer.isBuffer(data) || data.length < 4 || data[0] !== 0xff || data[1] !== 0xd8) return null;
  let i = 2;
  while (i + 4 <= data.length) {
    if (data[i] !== 0xff) return null;
    const marker = data[i + 1];
    if (marker === 0xff) { i += 1; continue; }  // fill byte
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
    if (marker === 0xd9 || marker === 0xda) return null;  // image data or end before any frame header
    const length = data.readUInt16BE(i + 2);
    if (length < 2 || i + 2 + length > data.length) return null;
    if (SOF.has(marker)) {
      if (length < 8) return null;
      const height = data.readUInt16BE(i + 5);
      const width = data.readUInt16BE(i + 7);
      if (width === 0 || height === 0) return null;
      return { width, height };
    }
    i += 2 + length;
  }
  return null;
}

// Why an upload's picture is refused, or null. Only exercise photos are held to the size.
function photoProblem(provider, data) {
  if (provider !== 'exercises') return null;
  const size = jpegSize(data);
  if (!size) return 'the image is not a decodable JPEG picture';
  const longest = Math.max(size.width, size.height);
  if (longest > MAX_SIDE) return `the photo's longest side is ${longest}, more than ${MAX_SIDE}`;
  return null;
}

// The answer the student typed into the page, sent with its Submit: at most this many bytes.
const ANSWER_PATH = `${PAGE_PATH}/answer`;
const MAX_ANSWER_BYTES = 4096;

// Takes a submitted answer ({"exerciseId", "answer"} as JSON) and reports it through `out`.
function takeAnswer(req, res, out) {
  const reply = (status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(body));
  };
  if (req.method !== 'POST') {
    res.writeHead(405, { Allow: 'POST' });
    res.end();
    return;
  }
  const chunks = [];
  let size = 0;
  let refused = false;
  req.on('data', (chunk) => {
    size += chunk.length;
    if (size > MAX_ANSWER_BYTES) refused = true;
    else chunks.push(chunk);
  });
  req.on('end', () => {
    if (refused) return reply(413, { status: 0, message: 'answer too long' });
    let body;
    try {
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch (e) {
      return reply(400, { status: 0, message: 'body is not JSON' });
    }
    if (!body || typeof body.answer !== 'string' || typeof body.exerciseId !== 'string') {
      return reply(400, { status: 0, message: 'exerciseId and answer expected' });
    }
    out({ type: 'exerciseAnswer', exerciseId: body.exerciseId, answer: body.answer });
    reply(200, { status: 1, message: 'ok' });
  });
}

// Serves the exercise page at the configured address and takes its answers; false for any other request.
function handle(req, res, out = () => {}) {
  const urlPath = (req.url || '').split('?')[0];
  if (urlPath === ANSWER_PATH) {
    takeAnswer(req, res, out);
    return true;
  }
  if (urlPath !== PAGE_PATH) return false;
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' });
    res.end();
    return true;
  }
  fs.readFile(PAGE, (err, body) => {
    if (err) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      res.end('no exercise page');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(req.method === 'HEAD' ? undefined : body);
  });
  return true;
}

module.exports = { handle, jpegSize, photoProblem, MAX_SIDE, PAGE_PATH, ANSWER_PATH };
