// The local object storage: an STS token endpoint (as the classroom service's "/tool/sts/gettoken")
// and a storage endpoint on its own loopback port that takes signed PUTs into a temporary folder,
// lists a bucket in pages ("prefix", "marker", "max-keys", at most 1000 keys a page) and serves
// objects to a signed GET, either signed in the headers like a put or through a signed address
// ("OSSAccessKeyId", "Expires", "Signature", "security-token" in the query).
// It checks what the real service checks: the app signature of the token request, and on every
// request the access key, the security token it issued, the request signature and, for a put, the
// body's MD5. The bucket comes from the host name ("<bucket>.<host>") or, on an address literal, from
// the first path segment.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const DEFAULT_APP_KEY = 'QVTLocalDevOssAppKey000';
const MAX_OBJECT = 64 * 1024 * 1024;
const MAX_KEYS = 1000;

function xmlText(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' }[c]));
}

// An object key that may be stored: relative segments, none empty, "." or "..", no backslash or NUL.
function validKey(key) {
  return typeof key === 'string' && key.length > 0 && !key.includes('\\') && !key.includes('\0')
    && !key.split('/').some((p) => p === '..' || p === '.' || p === '');
}

function md5Hex(text) {
  return crypto.createHash('md5').update(text, 'utf8').digest('hex');
}

function randomText(bytes) {
  return crypto.randomBytes(bytes).toString('base64').replace(/[^A-Za-z0-9]/g, '').slice(0, bytes);
}

// The value of one field of a multipart/form-data body; null when the body has no such field.
function multipartField(body, contentType, name) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType || '');
  if (!m) return null;
  const boundary = `--${m[1] || m[2]}`;
  for (const part of body.split(boundary)) {
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) continue;
    const head = part.slice(0, split);
    const field = /name="([^"]*)"/i.exec(head);
    if (field && field[1] === name) return part.slice(split + 4).replace(/\r\n$/, '');
  }
  return null;
}

class ObjectStore {
  // appKey: the signing app key the client shares; dir: where objects go (a fresh temp folder by
  // default); out: the line printer.
  constructor({ appKey = DEFAULT_APP_KEY, appIds = ['2001', '2002', '2003'], dir, out = () => {} } = {}) {
    this.appKey = appKey;
    this.appIds = new Set(appIds);
    // A folder of our own is made with the first object, so a service that stores nothing leaves
    // nothing behind however it ends; once made, it goes with the process.
    this.dir = dir || path.join(os.tmpdir(), `qvt-objectstore-${crypto.randomBytes(8).toString('hex')}`);
    this.dirMade = Boolean(dir);
    if (!dir) process.on('exit', () => { if (this.dirMade) fs.rmSync(this.dir, { recursive: true, force: true }); });
    this.out = out;
    this.bucket = 'qvt-local-bucket';
    this.credentials = new Map(); // access key id -> {secret, token}
    this.objects = [];
    this.index = new Map(); // key -> stored file, of the one bucket
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  listen(host = '127.0.0.1') {
    return new Promise((resolve) => this.server.listen(0, host, () => resolve(this.endpoint())));
  }

  endpoint() {
    const a = this.server.address();
    return a ? `http://127.0.0.1:${a.port}` : '';
  }

  close() {
    this.server.close();
  }

  // Makes the folder of our own on first use: owner-only, and never one that stands already (that name
  // would be somebody else's).
  ensureDir() {
    if (this.dirMade) return;
    fs.mkdirSync(this.dir, { mode: 0o700 });
    this.dirMade = true;
  }

  // Stores an object from inside the process (the classroom service's recordings).
  putLocal(key, body) {
    if (!validKey(key)) throw new Error(`bad object key ${JSON.stringify(key)}`);
    this.ensureDir();
    const root = path.join(this.dir, this.bucket);
    const file = path.join(root, key);
    if (!file.startsWith(root + path.sep)) throw new Error(`bad object key ${JSON.stringify(key)}`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, body);
    this.stored(key, body, file);
    return file;
  }

  stored(key, body, file) {
    const record = { bucket: this.bucket, key, size: body.length, file };
    this.objects.push(record);
    this.index.set(key, file);
    this.out({ type: 'object', ok: true, key, size: body.length });
  }

  // The token request: headers "appid" and "appsign", "appuniqid" in the form body or the query.
  // Answers {status, body} for the caller's HTTP layer.
  sts({ headers, body, contentType, query }) {
    const appid = String(headers.appid || '');
    const appsign = String(headers.appsign || '');
    let appuniqid = multipartField(body || '', contentType, 'appuniqid');
    if (appuniqid === null) appuniqid = new URLSearchParams(query || '').get('appuniqid');
    const refuse = (reason) => {
      this.out({ type: 'sts', ok: false, reason });
      return { status: 200, body: { status: false, message: reason } };
    };
    if (!this.appIds.has(appid)) return refuse('unknown appid');
    if (!appuniqid || !/^[A-Z]{7}$/.test(appuniqid)) return refuse('bad appuniqid');
    if (appsign !== md5Hex(`appuniqid=${appuniqid}&appkey=${this.appKey}`)) return refuse('bad appsign');
    const id = `STS.${randomText(16)}`;
    const secret = randomText(30);
    const token = randomText(64);
    this.credentials.set(id, { secret, token });
    this.out({ type: 'sts', ok: true });
    return {
      status: 200,
      body: {
        status: true,
        OssServer: this.endpoint(),
        AccessKeyId: id,
        AccessKeySecret: secret,
        SecurityToken: token,
        OssBucket: this.bucket,
        Expiration: new Date(Date.now() + 3600 * 1000).toISOString(),
      },
    };
  }

  handle(req, res) {
    const answer = (status, message) => {
      res.writeHead(status, { 'Content-Type': 'application/xml' });
      res.end(`<?xml version="1.0" encoding="UTF-8"?><Error><Code>${message}</Code></Error>`);
    };
    const url = req.url || '/';
    if (req.method === 'GET' && url === '/_test/objects') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ dir: this.dir, objects: this.objects }));
      return;
    }
    if (req.method === 'GET') return this.get(req, res, answer);
    if (req.method !== 'PUT') return answer(405, 'MethodNotAllowed');
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size <= MAX_OBJECT) chunks.push(c);
    });
    req.on('error', () => res.destroy());
    req.on('end', () => {
      if (size > MAX_OBJECT) return answer(413, 'EntityTooLarge');
      const body = Buffer.concat(chunks);
      const verdict = this.checkPut(req, body);
      if (!verdict.ok) {
        this.out({ type: 'object', ok: false, reason: verdict.reason });
        return answer(403, verdict.reason);
      }
      const file = path.join(this.dir, verdict.bucket, verdict.key);
      if (!file.startsWith(path.join(this.dir, verdict.bucket) + path.sep)) return answer(400, 'InvalidObjectName');
      try {
        this.ensureDir();
      } catch (e) {
        this.out({ type: 'object', ok: false, reason: `no folder: ${e.code || e.message}` });
        return answer(500, 'InternalError');
      }
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, body);
      this.stored(verdict.key, body, file);
      res.writeHead(200, { ETag: `"${crypto.createHash('md5').update(body).digest('hex')}"` });
      res.end();
    });
  }

  // The bucket and the key's path ("/" and the escaped key, "/" alone for the bucket itself) of a
  // request, from "<bucket>.<host>" or, on an address literal, from the path's first segment.
  target(req) {
    const host = String(req.headers.host || '').replace(/:\d+$/, '');
    const rawPath = (req.url || '/').split('?')[0];
    const literal = /^\d+\.\d+\.\d+\.\d+$/.test(host) || host.startsWith('[') || host === 'localhost';
    let bucket;
    let keyPath;
    if (literal) {
      const m = /^\/([^/]+)(\/.*)?$/.exec(rawPath);
      if (!m) return { ok: false, reason: 'NoBucketInPath' };
      bucket = m[1];
      keyPath = m[2] || '/';
    } else {
      const dot = host.indexOf('.');
      if (dot <= 0) return { ok: false, reason: 'NoBucketInHost' };
      bucket = host.slice(0, dot);
      keyPath = rawPath;
    }
    if (bucket !== this.bucket) return { ok: false, reason: 'NoSuchBucket' };
    let key;
    try {
      key = decodeURIComponent(keyPath.slice(1));
    } catch (e) {
      return { ok: false, reason: 'InvalidObjectName' };
    }
    return { ok: true, bucket, key, keyPath };
  }

  // The header signature of a request: "OSS <id>:<HMAC-SHA1 of the request's lines>".
  checkHeaderSignature(req, method, contentMD5, bucket, keyPath) {
    const auth = /^OSS ([^:]+):(.+)$/.exec(String(req.headers.authorization || ''));
    if (!auth) return { ok: false, reason: 'AccessDenied' };
    const cred = this.credentials.get(auth[1]);
    if (!cred) return { ok: false, reason: 'InvalidAccessKeyId' };
    const token = String(req.headers['x-oss-security-token'] || '');
    if (token !== cred.token) return { ok: false, reason: 'InvalidSecurityToken' };
    const toSign = [method, contentMD5, String(req.headers['content-type'] || ''), String(req.headers.date || ''),
      `x-oss-security-token:${token}`].join('\n') + `\n/${bucket}${keyPath}`;
    return this.sameSignature(auth[2], cred.secret, toSign);
  }

  sameSignature(given, secret, toSign) {
    const expected = crypto.createHmac('sha1', secret).update(toSign, 'utf8').digest('base64');
    const a = Buffer.from(String(given));
    const b = Buffer.from(expected);
    if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) return { ok: false, reason: 'SignatureDoesNotMatch' };
    return { ok: true };
  }

  // A signed address: valid until "Expires" (Unix seconds) for the key it names.
  checkQuerySignature(query, bucket, keyPath) {
    const id = query.get('OSSAccessKeyId');
    const cred = id ? this.credentials.get(id) : undefined;
    if (!cred) return { ok: false, reason: 'InvalidAccessKeyId' };
    const token = query.get('security-token') || '';
    if (token !== cred.token) return { ok: false, reason: 'InvalidSecurityToken' };
    const expires = query.get('Expires') || '';
    if (!/^\d+$/.test(expires)) return { ok: false, reason: 'AccessDenied' };
    if (Number(expires) < Date.now() / 1000) return { ok: false, reason: 'AccessDenied: Request has expired' };
    const toSign = `GET\n\n\n${expires}\n/${bucket}${keyPath}?security-token=${token}`;
    return this.sameSignature(query.get('Signature') || '', cred.secret, toSign);
  }

  get(req, res, answer) {
    const target = this.target(req);
    if (!target.ok) return answer(403, target.reason);
    const query = new URLSearchParams((req.url || '').split('?').slice(1).join('?'));
    const signed = query.has('Signature')
      ? this.checkQuerySignature(query, target.bucket, target.keyPath)
      : this.checkHeaderSignature(req, 'GET', '', target.bucket, target.keyPath);
    if (!signed.ok) {
      this.out({ type: 'get', ok: false, reason: signed.reason });
      return answer(403, signed.reason);
    }
    if (target.key === '') return this.list(res, query, answer);
    const file = this.index.get(target.key);
    if (!file || !fs.existsSync(file)) return answer(404, 'NoSuchKey');
    const body = fs.readFileSync(file);
    this.out({ type: 'get', ok: true, key: target.key, size: body.length });
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
    return undefined;
  }

  // One page of the bucket's keys in order, after "marker", under "prefix".
  list(res, query, answer) {
    const prefix = query.get('prefix') || '';
    const marker = query.get('marker') || '';
    const wanted = query.has('max-keys') ? Number(query.get('max-keys')) : MAX_KEYS;
    if (!Number.isInteger(wanted) || wanted < 1) return answer(400, 'InvalidArgument');
    const max = Math.min(wanted, MAX_KEYS);
    const keys = [...this.index.keys()].filter((k) => k.startsWith(prefix) && k > marker).sort();
    const page = keys.slice(0, max);
    const truncated = keys.length > max;
    const contents = page.map((k) => {
      const size = fs.existsSync(this.index.get(k)) ? fs.statSync(this.index.get(k)).size : 0;
      return `<Contents><Key>${xmlText(k)}</Key><Size>${size}</Size></Contents>`;
    }).join('');
    this.out({ type: 'list', prefix, marker, count: page.length, truncated });
    const body = `<?xml version="1.0" encoding="UTF-8"?><ListBucketResult><Name>${xmlText(this.bucket)}</Name>`
      + `<Prefix>${xmlText(prefix)}</Prefix><Marker>${xmlText(marker)}</Marker><MaxKeys>${max}</MaxKeys>`
      + `<IsTruncated>${truncated}</IsTruncated>`
      + (truncated ? `<NextMarker>${xmlText(page[page.length - 1])}</NextMarker>` : '')
      + `${contents}</ListBucketResult>`;
    res.writeHead(200, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
    return undefined;
  }

  checkPut(req, body) {
    const target = this.target(req);
    if (!target.ok) return target;
    const { bucket, key, keyPath } = target;
    if (!validKey(key)) return { ok: false, reason: 'InvalidObjectName' };
    const contentMD5 = String(req.headers['content-md5'] || '');
    if (contentMD5 && contentMD5 !== crypto.createHash('md5').update(body).digest('base64')) return { ok: false, reason: 'InvalidDigest' };
    const signed = this.checkHeaderSignature(req, 'PUT', contentMD5, bucket, keyPath);
    if (!signed.ok) return signed;
    return { ok: true, bucket, key };
  }
}

module.exports = { ObjectStore, multipartField, validKey, DEFAULT_APP_KEY };
