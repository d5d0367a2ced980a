// Recorded media of the local classroom service: a test card with a running clock and a tone, made once
// at start-up with the `ffmpeg` command into a temporary folder, served under /media/ with byte ranges:
//   /media/testcard.mp4        H.264/AAC MP4 (10 s, 320x240)
//   /media/testcard.m3u8       HLS playlist of the same card, with its segments beside it
// The files are made at start-up when QVT_CLASSROOM_MEDIA is "1" (the demo), else at the first request;
// requests that arrive while they are being made wait for them.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const TYPES = { '.mp4': 'video/mp4', '.m3u8': 'application/vnd.apple.mpegurl', '.ts': 'video/mp2t' };
const NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

function run(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg failed (${code}): ${err.trim()}`))));
  });
}

function cardInput(seconds) {
  const clock = "drawtext=text='%{pts\\:hms}':x=10:y=10:fontsize=24:fontcolor=white:box=1:boxcolor=black";
  return ['-f', 'lavfi', '-i', `testsrc2=size=320x240:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-vf', clock];
}

const ENCODE = ['-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '34', '-g', '25', '-pix_fmt', 'yuv420p',
  '-c:a', 'aac', '-b:a', '32k', '-shortest'];

class MediaLibrary {
  constructor({ seconds = 10, out = () => {}, eager = false } = {}) {
    this.seconds = seconds;
    this.out = out;
    this.ready = null;
    if (eager) this.prepare();
  }

  prepare() {
    if (this.ready) return this.ready;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvt-classroom-media-'));
    process.on('exit', () => this.close());
    const seconds = this.seconds;
    this.ready = this.make(seconds).then(
      () => { this.out({ type: 'media', ready: true }); },
      async (e) => {
        // A build of ffmpeg without the text filter still makes the card, without its clock.
        try {
          await this.make(seconds, false);
          this.out({ type: 'media', ready: true, clock: false });
        } catch (e2) {
          this.failure = e2.message || e.message;
          this.out({ type: 'media', ready: false, error: this.failure });
        }
      });
    return this.ready;
  }

  async make(seconds, withClock = true) {
    let input = cardInput(seconds);
    if (!withClock) input = input.slice(0, input.indexOf('-vf'));
    await run([...input, ...ENCODE, '-movflags', '+faststart', path.join(this.dir, 'testcard.mp4')]);
    await run(['-i', path.join(this.dir, 'testcard.mp4'), '-c', 'copy', '-f', 'hls', '-hls_time', '2',
      '-hls_playlist_type', 'vod', '-hls_segment_filename', path.join(this.dir, 'testcard%d.ts'),
      path.join(this.dir, 'testcard.m3u8')]);
  }

  close() {
    if (this.dir) fs.rmSync(this.dir, { recursive: true, force: true });
  }

  // Serves GET and HEAD of /media/<name>, with a single byte range when asked.
  async serve(req, res, urlPath) {
    await this.prepare().catch(() => {});
    const name = urlPath.slice('/media/'.length);
    const file = path.join(this.dir, name);
    if (this.failure) return this.plain(res, 503, `media unavailable: ${this.failure}`);
    if (!NAME.test(name) || !fs.existsSync(file)) return this.plain(res, 404, 'no such media');
    const size = fs.statSync(file).size;
    const type = TYPES[path.extname(name)] || 'application/octet-stream';
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    let start = 0;
    let end = size - 1;
    let status = 200;
    if (range && (range[1] !== '' || range[2] !== '')) {
      if (range[1] === '') {
        start = Math.max(0, size - Number(range[2]));
      } else {
        start = Number(range[1]);
        if (range[2] !== '') end = Math.min(end, Number(range[2]));
      }
      if (start >= size || start > end) {
        res.writeHead(416, { 'Content-Range': `bytes */${size}` });
        return res.end();
      }
      status = 206;
    }
    const headers = { 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Content-Length': end - start + 1 };
    if (status === 206) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    this.out({ type: 'media', path: urlPath, status, start, end });
    res.writeHead(status, headers);
    if (req.method === 'HEAD') return res.end();
    fs.createReadStream(file, { start, end }).pipe(res);
    return undefined;
  }

  plain(res, status, message) {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(message);
  }
}

module.exports = { MediaLibrary };
