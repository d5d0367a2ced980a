// The local object storage: an STS token endpoint (as the classroom service's "/tool/sts/gettoken")
// and a storage endpoint on its own loopback port that takes signed PUTs into a temporary folder.
// It checks what the real service checks: the app signature of the token request, and on every put
// the access key, the security token it issued, the request signature and the body's MD5.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const DEFAULT_APP_KEY = 'QVTLocalDevOssAppKey000';
const MAX_OBJECT = 64 * 1024 * 1024;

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
    this.dir = dir || fs.mkdtempSync(path.join(os.tmpdir(), 'qvt-objectstore-'));
    this.out = out;
    this.bucket = 'qvt-local-bucket';
    this.credentials = new Map(); // access key id -> {secret, token}
    this.objects = [];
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
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, body);
      const record = { bucket: verdict.bucket, key: verdict.key, size: body.length, file };
      this.objects.push(record);
      this.out({ type: 'object', ok: true, key: verdict.key, size: body.length });
      res.writeHead(200, { ETag: `"${crypto.createHash('md5').update(body).digest('hex')}"` });
      res.end();
    });
  }

  checkPut(req, body) {
    const host = String(req.headers.host || '');
    const dot = host.indexOf('.');
    if (dot <= 0) return { ok: false, reason: 'NoBucketInHost' };
    const bucket = host.slice(0, dot);
    if (bucket !== this.bucket) return { ok: false, reason: 'NoSuchBucket' };
    const rawPath = (req.url || '/').split('?')[0];
    let key;
    try {
      key = decodeURIComponent(rawPath.slice(1));
    } catch (e) {
      return { ok: false, reason: 'InvalidObjectName' };
    }
    if (!key || key.split('/').some((p) => p === '..' || p === '.' || p === '')) return { ok: false, reason: 'InvalidObjectName' };
    const auth = /^OSS ([^:]+):(.+)$/.exec(String(req.headers.authorization || ''));
    if (!auth) return { ok: false, reason: 'AccessDenied' };
    const cred = this.credentials.get(auth[1]);
    if (!cred) return { ok: false, reason: 'InvalidAccessKeyId' };
    const token = String(req.headers['x-oss-security-token'] || '');
    if (token !== cred.token) return { ok: false, reason: 'InvalidSecurityToken' };
    const contentMD5 = String(req.headers['content-md5'] || '');
    if (contentMD5 && contentMD5 !== crypto.createHash('md5').update(body).digest('base64')) return { ok: false, reason: 'InvalidDigest' };
    const toSign = ['PUT', contentMD5, String(req.headers['content-type'] || ''), String(req.headers.date || ''),
      `x-oss-security-token:${token}`].join('\n') + `\n/${bucket}${rawPath}`;
    const expected = crypto.createHmac('sha1', cred.secret).update(toSign, 'utf8').digest('base64');
    const given = Buffer.from(auth[2]);
    const want = Buffer.from(expected);
    if (given.length !== want.length || !crypto.timingSafeEqual(given, want)) return { ok: false, reason: 'SignatureDoesNotMatch' };
    return { ok: true, bucket, key };
  }
}

module.exports = { ObjectStore, multipartField, DEFAULT_APP_KEY };
