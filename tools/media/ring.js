// Frames handed to a receiver on this machine through memory both share: a file under /dev/shm that
// only this user may open, which the receiver maps read-only. The socket then carries a small notice per
// frame (where its pixels lie); the receiver hands each region back once it no longer holds the frame, and
// a region is written again only after that, so a frame never changes under a receiver that holds it.
'use strict';

const fs = require('fs');
const crypto = require('crypto');
const path = require('path');

const DIR = '/dev/shm';
const PREFIX = 'qvt-media-';
// The ring's first bytes: the receiver's nonce (u64 big-endian), so it knows the file is the one it asked for.
const HEADER = 64;
const ALIGN = 64;
const MIN_SIZE = 64 * 1024;
const MAX_SIZE = 64 * 1024 * 1024;

class FrameRing {
  // Creates the file (owner-only, never over one that stands); throws when shared memory is not there.
  constructor(nonce, size) {
    if (!(size >= MIN_SIZE && size <= MAX_SIZE)) throw new Error('ring size out of range');
    this.size = size;
    this.file = path.join(DIR, `${PREFIX}${process.pid}-${crypto.randomBytes(12).toString('hex')}`);
    this.fd = fs.openSync(this.file, fs.constants.O_RDWR | fs.constants.O_CREAT | fs.constants.O_EXCL | fs.constants.O_NOFOLLOW, 0o600);
    try {
      fs.fchmodSync(this.fd, 0o600);
      fs.ftruncateSync(this.fd, size);
      const head = Buffer.alloc(8);
      head.writeBigUInt64BE(BigInt.asUintN(64, BigInt(nonce)), 0);
      fs.writeSync(this.fd, head, 0, 8, 0);
    } catch (e) {
      this.close();
      throw e;
    }
    this.ready = false;  // frames go through it once the receiver said it mapped it
    this.regions = [];   // [start, end) in use, by start
    this.counters = { written: 0, full: 0, failed: 0 };
  }

  // The receiver mapped it (or refused it): the name is no longer needed.
  unlink() {
    if (!this.file) return;
    try { fs.unlinkSync(this.file); } catch (e) { /* already gone */ }
    this.file = null;
  }

  close() {
    this.unlink();
    if (this.fd !== null) { try { fs.closeSync(this.fd); } catch (e) { /* closed */ } }
    this.fd = null;
    this.ready = false;
    this.regions = [];
  }

  // The lowest free region of `n` bytes (reusing the same memory keeps it warm), or -1 when none is.
  alloc(n) {
    const need = Math.ceil(n / ALIGN) * ALIGN;
    let at = HEADER;
    let i = 0;
    for (; i < this.regions.length; i++) {
      if (this.regions[i][0] - at >= need) break;
      at = this.regions[i][1];
    }
    if (at + need > this.size) return -1;
    this.regions.splice(i, 0, [at, at + need]);
    return at;
  }

  release(offset) {
    let lo = 0;
    let hi = this.regions.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const start = this.regions[mid][0];
      if (start === offset) { this.regions.splice(mid, 1); return true; }
      if (start < offset) lo = mid + 1; else hi = mid - 1;
    }
    return false;  // not one handed out: ignored
  }

  // The bytes buf[from, from + n) into a free region: its offset, or -1 when the ring is full.
  write(buf, from, n) {
    if (!this.ready || this.fd === null) return -1;
    const at = this.alloc(n);
    if (at < 0) { this.counters.full++; return -1; }
    try {
      let done = 0;
      while (done < n) done += fs.writeSync(this.fd, buf, from + done, n - done, at + done);
    } catch (e) {
      // Shared memory ran out (a full /dev/shm): frames go in the socket from now on.
      this.release(at);
      this.ready = false;
      this.counters.failed++;
      return -1;
    }
    this.counters.written++;
    return at;
  }
}

// Rings left by services that ended without closing them (a crash between offering and the answer).
// A ring's name lasts only until its receiver answers, so one untouched for a minute is left over; the
// age also spares rings of services this process cannot see (another process namespace).
const STALE_MS = 60 * 1000;
function removeStaleRings() {
  let names = [];
  try { names = fs.readdirSync(DIR); } catch (e) { return; }
  const uid = process.getuid ? process.getuid() : -1;
  for (const name of names) {
    const m = /^qvt-media-(\d+)-[0-9a-f]+$/.exec(name);
    if (!m || Number(m[1]) === process.pid) continue;
    try {
      process.kill(Number(m[1]), 0);
      continue;  // its service still runs
    } catch (e) {
      if (e.code !== 'ESRCH') continue;
    }
    const file = path.join(DIR, name);
    try {
      const st = fs.lstatSync(file);
      if (st.uid === uid && st.mtimeMs < Date.now() - STALE_MS) fs.unlinkSync(file);
    } catch (e) { /* gone meanwhile */ }
  }
}

// Where the pixels of a Video frame's body start, and how many there are (the layout of codec.js: stream
// id, seq, send time, width, height, format, side, data), or null when the body is not that.
function videoDataOf(body) {
  let at = 0;
  if (body.length < 2) return null;
  at += 2 + body.readUInt16BE(0);
  at += 4 + 8 + 2 + 2 + 1;
  if (at + 4 > body.length) return null;
  at += 4 + body.readUInt32BE(at);
  if (at + 4 > body.length) return null;
  const n = body.readUInt32BE(at);
  if (at + 4 + n !== body.length) return null;
  return { head: at, data: at + 4, size: n };
}

module.exports = { FrameRing, removeStaleRings, videoDataOf, HEADER, MIN_SIZE, MAX_SIZE };
