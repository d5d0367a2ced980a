// The class broadcast a large class's lines carry: the teacher's camera in the top right corner (a
// quarter of the width, a third of the height: the part of the picture the large-class screens leave
// uncovered beside the document and above the chat column) over a lesson page that fills the rest, in
// a 16:9 frame. The camera arrives as I420 at any size; the frame goes out as I420.
'use strict';

const { FONT, yuvOf } = require('./testcard');

const WIDTH = 640;
const HEIGHT = 360;
// The camera's box: x from 3/4 of the width, y from 0 to a third of the height.
const CAMERA = { x: WIDTH * 3 / 4, y: 0, w: WIDTH / 4, h: HEIGHT / 3 };

function planes(buf, width, height) {
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  return {
    y: buf.subarray(0, width * height),
    u: buf.subarray(width * height, width * height + cw * ch),
    v: buf.subarray(width * height + cw * ch, width * height + 2 * cw * ch),
    cw, ch,
  };
}

function i420Size(width, height) {
  return width * height + 2 * ((width + 1) >> 1) * ((height + 1) >> 1);
}

// A filled rectangle in RGB (x, y, w, h in pixels of the frame).
function fillBox(p, width, height, x0, y0, w, h, rgb) {
  const [Y, U, V] = yuvOf(...rgb);
  const x1 = Math.min(width, x0 + w);
  const y1 = Math.min(height, y0 + h);
  for (let y = Math.max(0, y0); y < y1; y++) p.y.fill(Y, y * width + Math.max(0, x0), y * width + x1);
  for (let y = Math.max(0, y0) >> 1; y < Math.min(p.ch, (y1 + 1) >> 1); y++) {
    p.u.fill(U, y * p.cw + (Math.max(0, x0) >> 1), y * p.cw + Math.min(p.cw, (x1 + 1) >> 1));
    p.v.fill(V, y * p.cw + (Math.max(0, x0) >> 1), y * p.cw + Math.min(p.cw, (x1 + 1) >> 1));
  }
}

function text(p, width, height, t, x0, y0, scale, rgb) {
  let x = x0;
  for (const raw of String(t).toUpperCase()) {
    const g = FONT[raw] || FONT['?'];
    for (let r = 0; r < 7; r++) {
      for (let c = 0; c < 5; c++) if (g[r][c] === '1') fillBox(p, width, height, x + c * scale, y0 + r * scale, scale, scale, rgb);
    }
    x += 6 * scale;
  }
}

// The lesson page behind the camera, drawn once.
let lesson = null;
function lessonPage() {
  if (lesson) return lesson;
  lesson = Buffer.alloc(i420Size(WIDTH, HEIGHT));
  const p = planes(lesson, WIDTH, HEIGHT);
  fillBox(p, WIDTH, HEIGHT, 0, 0, WIDTH, HEIGHT, [236, 240, 232]);
  fillBox(p, WIDTH, HEIGHT, 0, 0, CAMERA.x, 44, [46, 94, 170]);
  text(p, WIDTH, HEIGHT, 'LESSON', 24, 12, 3, [255, 255, 255]);
  // Lines of "text" and a small figure on the page.
  for (let i = 0; i < 6; i++) fillBox(p, WIDTH, HEIGHT, 24, 70 + i * 26, 250 - (i % 3) * 40, 10, [150, 156, 150]);
  fillBox(p, WIDTH, HEIGHT, 310, 70, 140, 140, [250, 214, 120]);
  fillBox(p, WIDTH, HEIGHT, 340, 100, 80, 80, [220, 92, 70]);
  for (let i = 0; i < 3; i++) fillBox(p, WIDTH, HEIGHT, 24, 250 + i * 26, 420 - i * 60, 10, [150, 156, 150]);
  // The broadcast's side column under the camera.
  fillBox(p, WIDTH, HEIGHT, CAMERA.x, CAMERA.h, CAMERA.w, HEIGHT - CAMERA.h, [52, 58, 70]);
  return lesson;
}

// Nearest-neighbour copy of one plane into a box of another.
function scalePlane(src, sw, sh, dst, dstride, dx, dy, dw, dh) {
  for (let y = 0; y < dh; y++) {
    const sy = Math.min(sh - 1, Math.floor((y * sh) / dh));
    const row = (dy + y) * dstride + dx;
    for (let x = 0; x < dw; x++) dst[row + x] = src[sy * sw + Math.min(sw - 1, Math.floor((x * sw) / dw))];
  }
}

// The broadcast frame for one camera frame (I420, width x height), or null when the data is not that.
function composeBroadcast(data, width, height) {
  if (!width || !height || !data || data.length < i420Size(width, height)) return null;
  const out = Buffer.from(lessonPage());
  const d = planes(out, WIDTH, HEIGHT);
  const s = planes(data, width, height);
  // The camera fitted into its box, centred.
  const scale = Math.min(CAMERA.w / width, CAMERA.h / height);
  const w = Math.max(2, Math.floor((width * scale) / 2) * 2);
  const h = Math.max(2, Math.floor((height * scale) / 2) * 2);
  const x = CAMERA.x + Math.floor((CAMERA.w - w) / 4) * 2;
  const y = CAMERA.y + Math.floor((CAMERA.h - h) / 4) * 2;
  fillBox(d, WIDTH, HEIGHT, CAMERA.x, CAMERA.y, CAMERA.w, CAMERA.h, [0, 0, 0]);
  scalePlane(s.y, width, height, d.y, WIDTH, x, y, w, h);
  scalePlane(s.u, s.cw, s.ch, d.u, d.cw, x >> 1, y >> 1, w >> 1, h >> 1);
  scalePlane(s.v, s.cw, s.ch, d.v, d.cw, x >> 1, y >> 1, w >> 1, h >> 1);
  return { width: WIDTH, height: HEIGHT, data: out };
}

module.exports = { composeBroadcast, BROADCAST: { WIDTH, HEIGHT, CAMERA } };
