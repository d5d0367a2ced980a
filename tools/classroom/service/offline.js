// What the client downloads before class: a courseware package, the web runtime package and a media
// file, under "/offline/". Made at start-up; answered with ETag, HEAD and single byte ranges
// (If-Range honoured), so interrupted downloads can continue.
//
//   GET /offline/courseware/<name>.zip   a courseware: index.html, <name>.html, js/app.js
//   GET /offline/runtime/runtime.zip     the web runtime: index.html, runtime.js
//   GET /offline/media/<name>.mp3        some bytes
//   GET /offline/custom/<name>           a package a test put there (offlinePut)
//   GET /offline/remote/<name>/<file>    the courseware's online copy: a page marked "remote" (503 with
//                                        "remoteDown"), so a test sees which copy the web view shows
//   GET /offline/class                   the class as the host knows it: room id, status and the
//                                        resources to fetch before class ("resourceModel", null when the
//                                        scenario names none), addresses on this service
// Answers carry "X-Content-SHA256" with the hash of the whole file.
//
// Test commands:
//   {"cmd":"offlinePut","name":"x.zip","base64":"…"}       adds or replaces a custom file
//   {"cmd":"offlineConfig","holdAfter":N,"holdRanges":bool,"etagSalt":"…","remoteDown":bool}   a GET (with
//        "holdRanges" a range too) sends N bytes and then waits for "offlineRelease"; etagSalt changes
//        every ETag (the files "changed" on the server); remoteDown answers the online copies with 503
//   {"cmd":"offlineConfig","headLength":N,"chunked":bool}  a HEAD of a whole file announces N bytes (-1: the
//        true length); "chunked" sends a GET's whole file without Content-Length (chunked coding)
//   {"cmd":"offlineRelease"}                              lets held answers finish
'use strict';

const crypto = require('crypto');
const { zip } = require('./zip');

function courseware(name) {
  return zip([
    { name: 'index.html', data: `<!doctype html><title>${name}</title><script src="js/app.js"></script><p id="c">${name} offline</p>` },
    { name: `${name}.html`, data: `<!doctype html><p>${name} page</p>` },
    { name: 'js/' },
    { name: 'js/app.js', data: `document.title = ${JSON.stringify(name)};\n`.repeat(40) },
  ]);
}

function runtime() {
  return zip([
    { name: 'index.html', data: '<!doctype html><script src="runtime.js"></script>' },
    { name: 'runtime.js', data: 'window.runtimeVersion = "1";\n'.repeat(200) },
  ]);
}

// A scenario's "resources": {"courseware":"<name>","runtime":"<version>","media":["<name>.mp3"],"maxResourceSpace":N}
// as the host's resource model, addresses on `base`. The courseware's address carries the runtime's
// version ("cocos") when the class needs the runtime.
function resourceModel(resources, base) {
  if (!resources || typeof resources.courseware !== 'string') return null;
  const name = encodeURIComponent(resources.courseware);
  const runtime = typeof resources.runtime === 'string' && resources.runtime ? resources.runtime : null;
  return {
    docRemoteUrl: `${base}/offline/remote/${name}/index.html${runtime ? `?cocos=${encodeURIComponent(runtime)}` : ''}`,
    docDownloadUrl: `${base}/offline/courseware/${name}.zip`,
    cocosDownloadUrl: runtime ? `${base}/offline/runtime/runtime.zip` : '',
    mediaUrls: (Array.isArray(resources.media) ? resources.media : []).map((m) => `${base}/offline/media/${encodeURIComponent(String(m))}`),
    maxResourceSpace: Number(resources.maxResourceSpace) || 0,
  };
}

function remotePage(name) {
  return `<!doctype html><title>${name}</title><p id="c">${name} remote</p>`;
}

// resources(): the loaded scenario's "resources"; klass(): the class; base(): this service's address.
function attachOffline({ commands, out, resources = () => null, klass = () => ({}), base = () => '' }) {
  const files = new Map();
  const state = { holdAfter: 0, holdRanges: false, etagSalt: '', held: [], remoteDown: false, headLength: -1, chunked: false };

  function fileFor(path) {
    const m = /^\/offline\/(courseware|runtime|media|custom)\/([A-Za-z0-9._-]+)$/.exec(path);
    if (!m || m[2].startsWith('.')) return null;
    const key = `${m[1]}/${m[2]}`;
    if (files.has(key)) return files.get(key);
    let data = null;
    if (m[1] === 'courseware' && m[2].endsWith('.zip')) data = courseware(m[2].slice(0, -4));
    else if (m[1] === 'runtime' && m[2] === 'runtime.zip') data = runtime();
    else if (m[1] === 'media' && m[2].endsWith('.mp3')) data = crypto.createHash('sha512').update(m[2]).digest().toString('hex').repeat(64);
    if (data === null) return null;
    const entry = { name: m[2], data: Buffer.from(data) };
    files.set(key, entry);
    return entry;
  }

  const etagOf = (f) => `"${crypto.createHash('sha1').update(f.data).update(state.etagSalt).digest('hex')}"`;

  function handle(req, res) {
    const path = (req.url || '/').split('?')[0];
    if (!path.startsWith('/offline/')) return false;
    if (path === '/offline/class' && req.method === 'GET') {
      const c = klass();
      out({ type: 'http', method: req.method, path });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ roomId: c.roomId, appId: c.appId, classStatus: c.status, resourceModel: resourceModel(resources(), base()) }));
      return true;
    }
    const remote = /^\/offline\/remote\/([A-Za-z0-9_-]+)\/[A-Za-z0-9._-]+$/.exec(path);
    if (remote && (req.method === 'GET' || req.method === 'HEAD')) {
      out({ type: 'http', method: req.method, path });
      if (state.remoteDown) {
        res.writeHead(503, { 'Content-Type': 'text/plain' });
        res.end('remote copy unavailable');
      } else {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(req.method === 'HEAD' ? undefined : remotePage(remote[1]));
      }
      return true;
    }
    const f = fileFor(path);
    out({ type: 'http', method: req.method, path, range: req.headers.range || null, ifRange: req.headers['if-range'] || null });
    if (!f || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(f ? 405 : 404, { 'Content-Type': 'text/plain' });
      res.end(f ? 'method not allowed' : 'not found');
      return true;
    }
    const etag = etagOf(f);
    const headers = {
      'Content-Type': f.name.endsWith('.zip') ? 'application/zip' : 'application/octet-stream',
      'Content-Disposition': `attachment; filename="${f.name}"`,
      'Accept-Ranges': 'bytes',
      ETag: etag,
      'X-Content-SHA256': crypto.createHash('sha256').update(f.data).digest('hex'),
    };
    const range = /^bytes=(\d+)-$/.exec(req.headers.range || '');
    const rangeApplies = range && (!req.headers['if-range'] || req.headers['if-range'] === etag);
    if (rangeApplies) {
      const start = Number(range[1]);
      if (start >= f.data.length) {
        res.writeHead(416, { 'Content-Range': `bytes */${f.data.length}` });
        res.end();
        return true;
      }
      res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${f.data.length - 1}/${f.data.length}`, 'Content-Length': f.data.length - start });
      const rest = f.data.subarray(start);
      if (req.method !== 'HEAD' && state.holdRanges && state.holdAfter > 0 && state.holdAfter < rest.length) {
        res.write(rest.subarray(0, state.holdAfter));
        state.held.push(() => res.end(rest.subarray(state.holdAfter)));
        out({ type: 'offlineHeld', path, sent: state.holdAfter });
        return true;
      }
      res.end(req.method === 'HEAD' ? undefined : rest);
      return true;
    }
    if (req.method === 'HEAD') {
      res.writeHead(200, { ...headers, 'Content-Length': state.headLength >= 0 ? state.headLength : f.data.length });
      res.end();
      return true;
    }
    res.writeHead(200, state.chunked ? headers : { ...headers, 'Content-Length': f.data.length });
    if (state.holdAfter > 0 && state.holdAfter < f.data.length) {
      res.write(f.data.subarray(0, state.holdAfter));
      state.held.push(() => res.end(f.data.subarray(state.holdAfter)));
      out({ type: 'offlineHeld', path, sent: state.holdAfter });
      return true;
    }
    res.end(f.data);
    return true;
  }

  commands.offlinePut = (cmd, reply) => {
    const name = String(cmd.name || '');
    if (!/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('.')) throw new Error('offlinePut needs a plain file name');
    files.set(`custom/${name}`, { name, data: Buffer.from(String(cmd.base64 || ''), 'base64') });
    reply({});
  };
  commands.offlineConfig = (cmd, reply) => {
    if (cmd.holdAfter !== undefined) state.holdAfter = Math.max(0, Number(cmd.holdAfter) || 0);
    if (cmd.holdRanges !== undefined) state.holdRanges = !!cmd.holdRanges;
    if (cmd.etagSalt !== undefined) state.etagSalt = String(cmd.etagSalt);
    if (cmd.remoteDown !== undefined) state.remoteDown = !!cmd.remoteDown;
    if (cmd.headLength !== undefined) state.headLength = Number.isInteger(cmd.headLength) ? cmd.headLength : -1;
    if (cmd.chunked !== undefined) state.chunked = !!cmd.chunked;
    reply({});
  };
  commands.offlineRelease = (cmd, reply) => {
    const held = state.held.splice(0);
    held.forEach((run) => run());
    reply({ count: held.length });
  };
  return { handle };
}

module.exports = { attachOffline, resourceModel };
