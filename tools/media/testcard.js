// Test-card frames for the scripted teacher: BGRA pixels with the publisher's name and the frame
// number in a small bitmap font, and a bar that moves with the frame number (so frames differ).
'use strict';

// 5x7 glyphs, one row per string of five bits.
const FONT = {
  '0': ['01110', '10001', '10011', '10101', '11001', '10001', '01110'],
  '1': ['00100', '01100', '00100', '00100', '00100', '00100', '01110'],
  '2': ['01110', '10001', '00001', '00010', '00100', '01000', '11111'],
  '3': ['11110', '00001', '00001', '01110', '00001', '00001', '11110'],
  '4': ['00010', '00110', '01010', '10010', '11111', '00010', '00010'],
  '5': ['11111', '10000', '11110', '00001', '00001', '10001', '01110'],
  '6': ['00110', '01000', '10000', '11110', '10001', '10001', '01110'],
  '7': ['11111', '00001', '00010', '00100', '01000', '01000', '01000'],
  '8': ['01110', '10001', '10001', '01110', '10001', '10001', '01110'],
  '9': ['01110', '10001', '10001', '01111', '00001', '00010', '01100'],
  '#': ['01010', '01010', '11111', '01010', '11111', '01010', '01010'],
  '-': ['00000', '00000', '00000', '11111', '00000', '00000', '00000'],
  '_': ['00000', '00000', '00000', '00000', '00000', '00000', '11111'],
  ' ': ['00000', '00000', '00000', '00000', '00000', '00000', '00000'],
  '?': ['01110', '10001', '00001', '00010', '00100', '00000', '00100'],
};
const LETTERS = {
  A: ['01110', '10001', '10001', '11111', '10001', '10001', '10001'], B: ['11110', '10001', '10001', '11110', '10001', '10001', '11110'],
  C: ['01110', '10001', '10000', '10000', '10000', '10001', '01110'], D: ['11110', '10001', '10001', '10001', '10001', '10001', '11110'],
  E: ['11111', '10000', '10000', '11110', '10000', '10000', '11111'], F: ['11111', '10000', '10000', '11110', '10000', '10000', '10000'],
  G: ['01110', '10001', '10000', '10111', '10001', '10001', '01111'], H: ['10001', '10001', '10001', '11111', '10001', '10001', '10001'],
  I: ['01110', '00100', '00100', '00100', '00100', '00100', '01110'], J: ['00111', '00010', '00010', '00010', '00010', '10010', '01100'],
  K: ['10001', '10010', '10100', '11000', '10100', '10010', '10001'], L: ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
  M: ['10001', '11011', '10101', '10101', '10001', '10001', '10001'], N: ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
  O: ['01110', '10001', '10001', '10001', '10001', '10001', '01110'], P: ['11110', '10001', '10001', '11110', '10000', '10000', '10000'],
  Q: ['01110', '10001', '10001', '10001', '10101', '10010', '01101'], R: ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
  S: ['01111', '10000', '10000', '01110', '00001', '00001', '11110'], T: ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
  U: ['10001', '10001', '10001', '10001', '10001', '10001', '01110'], V: ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
  W: ['10001', '10001', '10001', '10101', '10101', '10101', '01010'], X: ['10001', '10001', '01010', '00100', '01010', '10001', '10001'],
  Y: ['10001', '10001', '01010', '00100', '00100', '00100', '00100'], Z: ['11111', '00001', '00010', '00100', '01000', '10000', '11111'],
};
Object.assign(FONT, LETTERS);

function colourOf(text) {
  let h = 2166136261;
  for (const ch of String(text)) h = Math.imul(h ^ ch.codePointAt(0), 16777619) >>> 0;
  return [60 + (h & 0x7f), 60 + ((h >> 8) & 0x7f), 60 + ((h >> 16) & 0x7f)];
}

function drawText(px, width, height, text, x0, y0, scale) {
  let x = x0;
  for (const raw of String(text).toUpperCase()) {
    const g = FONT[raw] || FONT['?'];
    for (let r = 0; r < 7; r++) {
      for (let col = 0; col < 5; col++) {
        if (g[r][col] !== '1') continue;
        for (let dy = 0; dy < scale; dy++) {
          for (let dx = 0; dx < scale; dx++) {
            const X = x + col * scale + dx;
            const Y = y0 + r * scale + dy;
            if (X < 0 || Y < 0 || X >= width || Y >= height) continue;
            px.fill(255, (Y * width + X) * 4, (Y * width + X) * 4 + 4);
          }
        }
      }
    }
    x += 6 * scale;
  }
}

// One frame: width*height*4 bytes, B G R A (the service's video format 1).
function testCard(name, frame, width = 320, height = 240) {
  const px = Buffer.alloc(width * height * 4);
  const [r, g, b] = colourOf(name);
  for (let i = 0; i < width * height; i++) {
    px[i * 4] = b; px[i * 4 + 1] = g; px[i * 4 + 2] = r; px[i * 4 + 3] = 255;
  }
  const barX = (frame * 4) % width;
  for (let y = height - 16; y < height; y++) {
    for (let x = barX; x < Math.min(width, barX + 24); x++) px.fill(230, (y * width + x) * 4, (y * width + x) * 4 + 3);
  }
  const scale = Math.max(1, Math.floor(width / 160));
  drawText(px, width, height, name, 8, 8, scale);
  drawText(px, width, height, `#${frame}`, 8, 8 + 10 * scale, scale);
  return px;
}

// BT.601 limited range, as the client converts back.
function yuvOf(r, g, b) {
  const y = Math.round(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256);
  const u = Math.round(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256);
  const v = Math.round(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256);
  const clamp = (x) => Math.max(0, Math.min(255, x));
  return [clamp(y), clamp(u), clamp(v)];
}

// The same card as I420 (the service's video format 2): the Y plane, then U and V at half size each way
// (rounded up). Drawn straight into the planes: 1.5 bytes a pixel to fill and send instead of 4.
function testCardI420(name, frame, width = 320, height = 240) {
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  const px = Buffer.allocUnsafe(width * height + 2 * cw * ch);
  const yPlane = px.subarray(0, width * height);
  const uPlane = px.subarray(width * height, width * height + cw * ch);
  const vPlane = px.subarray(width * height + cw * ch);
  const [r, g, b] = colourOf(name);
  const [y0, u0, v0] = yuvOf(r, g, b);
  yPlane.fill(y0);
  uPlane.fill(u0);
  vPlane.fill(v0);
  const box = (x0, y1, w, h, luma) => {
    for (let y = Math.max(0, y1); y < Math.min(height, y1 + h); y++) {
      yPlane.fill(luma, y * width + Math.max(0, x0), y * width + Math.min(width, x0 + w));
    }
    for (let y = Math.max(0, y1) >> 1; y < Math.min(ch, (y1 + h + 1) >> 1); y++) {
      uPlane.fill(128, y * cw + (Math.max(0, x0) >> 1), y * cw + Math.min(cw, (x0 + w + 1) >> 1));
      vPlane.fill(128, y * cw + (Math.max(0, x0) >> 1), y * cw + Math.min(cw, (x0 + w + 1) >> 1));
    }
  };
  const [barLuma] = yuvOf(230, 230, 230);
  box((frame * 4) % width, height - 16, 24, 16, barLuma);
  const scale = Math.max(1, Math.floor(width / 160));
  const text = (t, x0, top) => {
    let x = x0;
    for (const raw of String(t).toUpperCase()) {
      const gl = FONT[raw] || FONT['?'];
      for (let row = 0; row < 7; row++) {
        for (let col = 0; col < 5; col++) if (gl[row][col] === '1') box(x + col * scale, top + row * scale, scale, scale, 235);
      }
      x += 6 * scale;
    }
  };
  text(name, 8, 8);
  text(`#${frame}`, 8, 8 + 10 * scale);
  return px;
}

module.exports = { testCard, testCardI420, colourOf, yuvOf, FONT };
