// The service's HTTP API as the room calls it, on the socket.io server's port. Every request is
// recorded for tests; answers are JSON with a 2xx status unless a test asks for something else.
'use strict';

const signing = require('./signing');
const { BadRequest, mediaType, requestParams } = require('./params');
const classes = require('./classes');
const { boundaryOf, parseMultipart } = require('./multipart');
const { queryCarriesToken } = require('./tokens');

const MAX_BODY = 1024 * 1024;
// A log archive may be larger than any other request.
const LOG_UPLOAD_PATH = '/tool/logupload';
const MAX_LOG_UPLOAD = 32 * 1024 * 1024;
const MAX_LOG_UPLOADS = 100;
// Pictures (chat pictures, exercise photos) come larger than forms.
const FILE_UPLOAD_PATH = '/file/upload';
const MAX_FILE_UPLOAD = 8 * 1024 * 1024;
const MAX_RECORDS = 2000;
const RECORDED_HEADERS = ['host', 'locale', 'authorization', 'content-type', 'appid', 'appsign', 'third_token'];
const TEST_PREFIX = '/_test/';
// The report endpoints: each beacon is recorded and answered with a 1x1 transparent GIF.
const BEACON_GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');
const MAX_BEACONS = 5000;
// The proxy service's sign key of the local service (26 letters and digits, like the real one).
const DEFAULT_PROXY_SIGN_KEY = 'qvtlocalproxysignkey000000';

function refusal(message, extra = {}) {
  return { status: 0, message, data: '', ...extra };
}

// A route's answer that is not JSON (a page): sent with its own status and content type.
const RAW_ANSWER = Symbol('raw answer');

function rawAnswer(status, contentType, body) {
  return { [RAW_ANSWER]: true, status, contentType, body };
}

function baseURL(req) {
  const scheme = req.socket.encrypted ? 'https' : 'http';
  const address = req.socket.localAddress || '127.0.0.1';
  const host = address.includes(':') ? `[${address}]` : address;
  return `${scheme}://${host}:${req.socket.localPort}`;
}

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

class ClassroomAPI {
  // classroom: the shared state ({klass, awards, emit}); out: the line printer of the server.
  // pullList: answers the class's live lines as "new_pull_list" (none: the class has none).
  constructor({ classroom, out = () => {}, env = process.env, objectStore = null, pullList = null }) {
    this.classroom = classroom;
    this.pullList = pullList;
    this.objectStore = objectStore;
    this.beacons = [];
    this.logUploads = [];
    this.out = out;
    this.env = env;
    this.records = [];
    this.nextSeq = 1;
    this.overrides = [];
    this.routes = this.makeRoutes();
    this.proxyLoads = new Map();
  }

  get klass() {
    return this.classroom.klass;
  }

  // --- test control -------------------------------------------------------------------------

  requests({ path, clear } = {}) {
    const list = path ? this.records.filter((r) => r.path === path) : this.records.slice();
    if (clear) this.records = path ? this.records.filter((r) => r.path !== path) : [];
    return list;
  }

  // One answer given instead of the normal one, for the next `times` requests of `path` (every one
  // when times is absent): HTTP status, content type and body (JSON value, or text when the content
  // type is not JSON).
  override({ path, status = 200, contentType = 'application/json', body = {}, times }) {
    if (typeof path !== 'string' || !path.startsWith('/')) throw new Error('override needs a path starting with "/"');
    if (times !== undefined && !(Number.isInteger(Number(times)) && Number(times) >= 1)) throw new Error('override "times" must be a whole number from 1');
    this.overrides = this.overrides.filter((o) => o.path !== path);
    this.overrides.push({ path, status, contentType, body, times: times === undefined ? Infinity : Number(times) });
  }

  clearOverrides() {
    this.overrides = [];
  }

  // --- request handling ---------------------------------------------------------------------

  handle(req, res) {
    const chunks = [];
    let size = 0;
    let tooLarge = false;
    const target = (req.url || '').split('?')[0];
    const limit = target === LOG_UPLOAD_PATH ? MAX_LOG_UPLOAD : target === FILE_UPLOAD_PATH ? MAX_FILE_UPLOAD : MAX_BODY;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) tooLarge = true;
      else chunks.push(chunk);
    });
    req.on('end', () => {
      if (tooLarge) {
        this.send(res, 413, 'application/json', refusal('request body too large'));
        return;
      }
      const raw = Buffer.concat(chunks);
      this.dispatch(req, res, raw.toString('utf8'), raw);
    });
    req.on('error', () => res.destroy());
  }

  dispatch(req, res, body, raw = Buffer.from(body || '', 'utf8')) {
    const [rawPath, ...rest] = (req.url || '/').split('?');
    const query = rest.join('?');
    let path;
    try {
      path = decodeURIComponent(rawPath);
    } catch (e) {
      path = rawPath;
    }
    if (path.startsWith(TEST_PREFIX)) {
      this.testRoute(req, res, path, query);
      return;
    }
    const record = {
      seq: this.nextSeq++,
      time: Date.now(),
      method: req.method,
      path,
      query,
      params: {},
      headers: {},
      // A file upload keeps its size, not its bytes.
      body: path === LOG_UPLOAD_PATH || path === FILE_UPLOAD_PATH ? `(${raw.length} bytes)` : body,
    };
    // Only flagged when it happens: tokens belong in headers.
    if (queryCarriesToken(query, this.klass)) record.queryToken = true;
    for (const name of RECORDED_HEADERS) {
      if (req.headers[name] !== undefined) record.headers[name] = req.headers[name];
    }
    this.records.push(record);
    if (this.records.length > MAX_RECORDS) this.records.shift();

    const finish = (status, contentType, answer) => {
      record.status = status;
      record.answer = answer;
      this.out({ type: 'http', seq: record.seq, method: record.method, path, status, sign: record.sign,
        headerToken: record.headerToken, queryToken: record.queryToken });
      this.send(res, status, contentType, answer);
    };

    try {
      record.params = requestParams(query, body, mediaType(req));
    } catch (e) {
      if (!(e instanceof BadRequest)) throw e;
      finish(400, 'application/json', refusal(e.message));
      return;
    }

    const override = this.overrides.find((o) => o.path === path);
    if (override) {
      override.times -= 1;
      if (override.times <= 0) this.overrides = this.overrides.filter((o) => o !== override);
      finish(override.status, override.contentType, override.body);
      return;
    }
    if (path.endsWith('.gif') && !this.routes.exact[path]) {
      this.beacon(record, res);
      return;
    }
    const fixed = this.klass.answers[path];
    if (fixed !== undefined) {
      finish(200, 'application/json', fixed);
      return;
    }
    const ctx = { req, record, raw, params: record.params, path, base: baseURL(req) };
    const route = this.findRoute(path);
    if (!route) {
      finish(404, 'application/json', refusal(`no such endpoint: ${path}`));
      return;
    }
    let answer;
    try {
      answer = route(ctx);
    } catch (e) {
      finish(500, 'application/json', refusal(`service fault: ${e.message}`));
      return;
    }
    if (answer && answer[RAW_ANSWER]) finish(answer.status, answer.contentType, answer.body);
    else finish(200, 'application/json', answer);
  }

  // A report beacon: its parameters kept in arrival order, one line printed (a quality or stall
  // report named by its kind), the GIF answered.
  beacon(record, res) {
    record.status = 200;
    const name = record.path.slice(record.path.lastIndexOf('/') + 1);
    const beacon = { seq: record.seq, endpoint: name, path: record.path, params: record.params };
    this.beacons.push(beacon);
    if (this.beacons.length > MAX_BEACONS) this.beacons.shift();
    this.out({ type: 'beacon', seq: record.seq, endpoint: name, opt: record.params.opt, subopt: record.params.subopt,
      report: name === 'common.gif' ? record.params.type : undefined });
    res.writeHead(200, { 'Content-Type': 'image/gif', 'Content-Length': BEACON_GIF.length, 'Cache-Control': 'no-store' });
    res.end(BEACON_GIF);
  }

  send(res, status, contentType, answer) {
    const isJSON = /json/i.test(contentType);
    const payload = isJSON || (answer !== null && typeof answer === 'object') ? JSON.stringify(answer) : text(answer);
    res.writeHead(status, { 'Content-Type': isJSON ? `${contentType}; charset=utf-8` : contentType,
      'Content-Length': Buffer.byteLength(payload) });
    res.end(payload);
  }

  testRoute(req, res, path, query) {
    let params;
    try {
      params = requestParams(query, '', '');
    } catch (e) {
      this.send(res, 400, 'application/json', refusal(e.message));
      return;
    }
    if (path === `${TEST_PREFIX}requests`) {
      const list = this.requests({ path: params.path || undefined, clear: params.clear === '1' });
      this.send(res, 200, 'application/json', { requests: list });
    } else if (path === `${TEST_PREFIX}beacons`) {
      const list = params.endpoint ? this.beacons.filter((b) => b.endpoint === params.endpoint) : this.beacons.slice();
      if (params.clear === '1') this.beacons = [];
      this.send(res, 200, 'application/json', { beacons: list });
    } else if (path === `${TEST_PREFIX}logUploads`) {
      this.send(res, 200, 'application/json', { uploads: this.logUploads.map(({ data, ...u }) => ({ ...u, data: data.toString('base64') })) });
    } else if (path === `${TEST_PREFIX}objects`) {
      this.send(res, 200, 'application/json', this.objectStore
        ? { endpoint: this.objectStore.endpoint(), dir: this.objectStore.dir, objects: this.objectStore.objects }
        : { objects: [] });
    } else if (path === `${TEST_PREFIX}class`) {
      this.send(res, 200, 'application/json', { class: this.klass, roomUUID: classes.roomUUID(this.klass) });
    } else {
      this.send(res, 404, 'application/json', refusal(`no such test endpoint: ${path}`));
    }
  }

  findRoute(path) {
    if (this.routes.exact[path]) return this.routes.exact[path];
    for (const [prefix, route] of this.routes.prefixed) {
      if (path.startsWith(prefix) && path.length > prefix.length) return route;
    }
    if (path.endsWith('.gif')) return this.routes.beacon;
    return null;
  }

  // --- the endpoints ------------------------------------------------------------------------

  makeRoutes() {
    const exact = {
      '/service/ini/user': (ctx) => this.userInfo(ctx),
      '/service/ini/class': (ctx) => this.classInfo(ctx),
      '/service/chat': (ctx) => this.chatInfo(ctx),
      '/roll/stusign': (ctx) => this.rollCallAnswer(ctx),
      '/roll/addstudent': (ctx) => this.rollCallRegister(ctx),
      '/client/get/teacher/config': () => ({ code: 1, data: { ...this.klass.teacherConfig } }),
      '/question/answer': (ctx) => this.quizAnswer(ctx),
      '/question/result': (ctx) => this.quizResult(ctx),
      '/api/interaction/record': (ctx) => this.interactionRecord(ctx),
      // Credentials for the local object storage (uploads never leave the machine).
      '/tool/sts/gettoken': (ctx) => this.stsToken(ctx),
      // The live player's SOCKS5 proxy service: the class's "proxyServers" with a load count each.
      '/get/agency/ip/list': (ctx) => this.proxyList(ctx),
      '/get/agency/ip/load': (ctx) => this.proxyLoad(ctx),
      '/update/agency/ip/load': (ctx) => this.proxyUpdate(ctx),
      // The log upload's other road: an authorisation naming the upload address, then the upload.
      '/tool/clientcontroldebug': (ctx) => this.logUploadAuthorisation(ctx),
      [LOG_UPLOAD_PATH]: (ctx) => this.logUpload(ctx),
      // The replay of an ended class: whether its action replay is ready, and its recorded video.
      '/replay/status': (ctx) => this.replayStatus(ctx),
      '/stream/info': (ctx) => this.streamInfo(ctx),
    };
    const prefixed = [
      ['/vurn/lesson/', (ctx) => this.awardInfo(ctx)],
      ['/lesson/group/getaward/', () => this.groupAwardInfo()],
      ['/lesson/smallgroup/list/', () => this.smallGroups()],
    ];
    return { exact, prefixed, beacon: () => ({ status: 1 }) };
  }

  // The user's token comes in a header ("third_token", or "Authorization: Bearer …"); one in the
  // address or the body is refused, since those end up in logs.
  replayCaller(ctx) {
    if (ctx.params.third_token !== undefined) {
      ctx.record.sign = 'token outside the headers';
      return { refused: refusal('third_token goes in a header, not in the request', { code: 40003 }) };
    }
    const bearer = /^Bearer (.+)$/.exec(text(ctx.req.headers.authorization));
    const token = text(ctx.req.headers.third_token) || (bearer ? bearer[1] : '');
    if (!token.trim()) return { refused: refusal('no token', { code: 40002 }) };
    if (text(ctx.params.lesson_id) !== this.klass.roomId) return { refused: refusal(`no such class: ${text(ctx.params.lesson_id)}`, { code: 40004 }) };
    const room = classes.roomUUID(this.klass);
    const replay = this.classroom.replays ? this.classroom.replays.get(room) : undefined;
    return { room, replay: replay && replay.state === 'stored' ? replay : null };
  }

  // {"status": "1", "data": <room UUID>} once the ended class is stored, else "0".
  replayStatus(ctx) {
    const caller = this.replayCaller(ctx);
    if (caller.refused) return caller.refused;
    return { status: caller.replay ? '1' : '0', message: 'ok', time: String(Date.now()), data: caller.room };
  }

  // {"status": 1, "data": {"status": true, "play_url": <the video, relative to replayServerUrl, no ".mp4">}}
  // for a stored class with media, else {"status": 0}.
  streamInfo(ctx) {
    const caller = this.replayCaller(ctx);
    if (caller.refused) return caller.refused;
    if (!caller.replay || !caller.replay.media.length) return { status: 0, message: 'not ready', time: String(Date.now()), data: {} };
    return { status: 1, message: 'ok', time: String(Date.now()), data: { status: true, play_url: caller.room } };
  }

  stsToken(ctx) {
    if (!this.objectStore) return refusal('no object storage in this service');
    const [, query = ''] = (ctx.req.url || '').split('?');
    const { body } = this.objectStore.sts({ headers: ctx.req.headers, body: ctx.record.body,
      contentType: ctx.req.headers['content-type'], query });
    return body;
  }

  // Authorises a log upload of a user of this class: {status, sign, upload} with "1" texts when
  // granted, the upload address on this service.
  logUploadAuthorisation(ctx) {
    const p = ctx.params;
    const k = this.klass;
    const users = new Set([k.student && k.student.id, ...(Array.isArray(k.students) ? k.students.map((s) => s && s.id) : [])]
      .filter(Boolean).map(String));
    const missing = ['guid', 'uid', 'instid', 'lesson_id', 'classtype'].filter((key) => text(p[key]) === '');
    let reason = '';
    if (missing.length) reason = `missing ${missing.join(', ')}`;
    else if (text(p.lesson_id) !== k.roomId) reason = `no such class: ${text(p.lesson_id)}`;
    else if (text(p.instid) !== k.appId) reason = `not this class's institution: ${text(p.instid)}`;
    else if (text(p.guid) !== text(p.uid)) reason = 'guid and uid differ';
    else if (users.size && !users.has(text(p.uid))) reason = `not a user of this class: ${text(p.uid)}`;
    ctx.record.sign = reason ? reason : 'ok';
    this.out({ type: 'logUploadAuth', uid: text(p.uid), ok: !reason, reason: reason || undefined });
    if (reason) return { status: '0', sign: '0', upload: '', message: reason };
    return { status: '1', sign: '1', upload: `${ctx.base}${LOG_UPLOAD_PATH}`, message: 'ok' };
  }

  // A log archive: a multipart form of text fields and the file part "dump"; its MD5 must be the
  // "md5" field. Kept in memory ("/_test/logUploads").
  logUpload(ctx) {
    const refuse = (reason) => {
      ctx.record.sign = reason;
      this.out({ type: 'logUpload', ok: false, reason });
      return { status: 0, message: reason };
    };
    if (ctx.req.method !== 'POST') return refuse('POST expected');
    let parts;
    try {
      parts = parseMultipart(ctx.raw, boundaryOf(ctx.req.headers['content-type']));
    } catch (e) {
      return refuse(e.message);
    }
    const fields = {};
    let file = null;
    for (const part of parts) {
      if (part.filename !== null) {
        if (part.name !== 'dump' || file) return refuse(`unexpected file part "${part.name}"`);
        file = part;
      } else {
        fields[part.name] = part.data.toString('utf8');
      }
    }
    if (!file) return refuse('no file part "dump"');
    const required = ['filetype', 'md5', 'version', 'guid', 'userid', 'description', 'instid', 'ip'];
    const missing = required.filter((key) => !fields[key]);
    if (missing.length) return refuse(`missing ${missing.join(', ')}`);
    const md5 = require('crypto').createHash('md5').update(file.data).digest('hex');
    if (md5 !== fields.md5) return refuse('md5 mismatch');
    const upload = { fileName: file.filename, contentType: file.contentType, size: file.data.length, fields, data: file.data,
      file: this.keepLogUpload(file.data) };
    this.logUploads.push(upload);
    if (this.logUploads.length > MAX_LOG_UPLOADS) this.logUploads.shift();
    ctx.record.sign = 'ok';
    this.out({ type: 'logUpload', ok: true, fileName: file.filename, description: fields.description, userid: fields.userid,
      size: file.data.length, file: upload.file });
    return { status: 1, message: 'ok' };
  }

  // Each archive also as a file (in a folder removed when the service exits), for tools such as unzip.
  keepLogUpload(data) {
    const fs = require('fs');
    const os = require('os');
    const path = require('path');
    if (!this.logUploadDir) {
      this.logUploadDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qvt-classroom-logs-'));
      const dir = this.logUploadDir;
      process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    }
    const file = path.join(this.logUploadDir, `upload-${this.logUploads.length + 1}-${Date.now()}.zip`);
    fs.writeFileSync(file, data, { mode: 0o600 });
    return file;
  }

  // {"applicationID": "02643", "sign": md5("02643" + sign key)} heads every proxy request.
  proxySigned(ctx) {
    const crypto = require('crypto');
    const key = this.env.QVT_PROXY_SIGN_KEY || DEFAULT_PROXY_SIGN_KEY;
    const expected = crypto.createHash('md5').update(`02643${key}`).digest('hex');
    const ok = ctx.params.applicationID === '02643' && ctx.params.sign === expected;
    ctx.record.sign = ok ? 'ok' : 'bad proxy sign';
    return ok;
  }

  proxyServers() {
    return Array.isArray(this.klass.proxyServers) ? this.klass.proxyServers : [];
  }

  proxyList(ctx) {
    if (!this.proxySigned(ctx)) return { error_code: 40001, message: 'sign error', data: [] };
    return { error_code: 1, data: this.proxyServers().map(({ capacity, ...entry }) => entry) };
  }

  // error_code 1: the server takes one more user; 2: it is full; 3: unknown server.
  proxyLoad(ctx) {
    if (!this.proxySigned(ctx)) return { error_code: 40001, message: 'sign error' };
    const ip = text(ctx.params.agency_ip);
    const server = this.proxyServers().find((s) => s.agency_ip === ip);
    if (!server) return { error_code: 3, message: `unknown proxy ${ip}` };
    const load = this.proxyLoads.get(ip) || 0;
    const capacity = Number.isFinite(server.capacity) ? server.capacity : 10;
    return { error_code: load < capacity ? 1 : 2, load, capacity };
  }

  proxyUpdate(ctx) {
    if (!this.proxySigned(ctx)) return { error_code: 40001, message: 'sign error' };
    const ip = text(ctx.params.agency_ip);
    const type = text(ctx.params.type);
    if (type !== '1' && type !== '2') return { error_code: 0, message: `bad type ${type}` };
    const load = Math.max(0, (this.proxyLoads.get(ip) || 0) + (type === '1' ? 1 : -1));
    this.proxyLoads.set(ip, load);
    this.out({ type: 'proxyLoad', ip, load });
    return { error_code: 1, load };
  }

  checkSign(ctx, unsigned = []) {
    const result = signing.verify(ctx.params, { secret: signing.secretKey(this.env), unsigned });
    ctx.record.sign = result.ok ? 'ok' : result.reason;
    return result.ok;
  }

  userInfo(ctx) {
    if (!this.checkSign(ctx)) return refusal('sign error', { code: 40001 });
    return { status: 1, message: 'ok', data: classes.userConfigData(this.klass, ctx.base) };
  }

  classInfo(ctx) {
    // The client adds these two after signing.
    if (!this.checkSign(ctx, ['map_appid', 'agora_upgrade'])) return refusal('sign error', { code: 40001 });
    const roomId = text(ctx.params.room_id);
    if (roomId !== this.klass.roomId) return refusal(`no such class: ${roomId}`, { code: 40004 });
    const lines = this.pullList ? this.pullList() : [];
    const extras = lines.length ? { new_pull_list: lines } : {};
    return { status: 1, message: 'ok', data: classes.classConfigData(this.klass, ctx.base, text(ctx.params.user_id), extras) };
  }

  chatInfo(ctx) {
    const expected = signing.imSign(this.env);
    const given = ctx.params.sign;
    ctx.record.sign = typeof given !== 'string' || given === '' ? 'missing' : given === expected ? 'ok' : 'mismatch';
    if (ctx.record.sign !== 'ok') return refusal('sign error', { code: 40001 });
    if (text(ctx.params.l) !== this.klass.roomId) return refusal(`no such class: ${text(ctx.params.l)}`, { code: 40004 });
    const server = this.klass.chat.server;
    return { status: 1, message: 'ok', data: server === null || server === undefined ? ctx.base : String(server) };
  }

  rollCallAnswer(ctx) {
    this.classroom.emit('rollCallAnswer', { userId: text(ctx.params.user_id), key: text(ctx.params.key) });
    return { status: 1, message: 'ok', data: {} };
  }

  rollCallRegister(ctx) {
    this.classroom.emit('rollCallRegister', { userId: text(ctx.params.user_id), name: text(ctx.params.user_name) });
    return { status: 1, message: 'ok', data: {} };
  }

  // The question service's submission: a signed form; the answer reaches the teacher.
  quizResult(ctx) {
    // The trace id rides in the address, outside the signed parameters.
    if (!this.checkSign(ctx, ['trace_id'])) return refusal('sign error', { code: 40001 });
    const p = ctx.params;
    if (text(p.cid) !== this.klass.roomId) return refusal(`no such class: ${text(p.cid)}`, { code: 40004 });
    const submission = { cid: text(p.cid), uid: text(p.uid), uname: text(p.uname), tid: text(p.tid), option: text(p.option) };
    this.classroom.emit('quizResult', submission);
    this.out({ type: 'quizResult', ...submission });
    return { status: 1, message: 'ok', data: {} };
  }

  // Interaction records: JSON, authorised by the student's token in the "Authorization" header.
  interactionRecord(ctx) {
    const token = text(ctx.req.headers.authorization);
    if (!token || token !== text(this.klass.student && this.klass.student.token)) {
      return { status_code: 401, message: 'unauthorised' };
    }
    if (!/json/i.test(text(ctx.req.headers['content-type']))) return { status_code: 400, message: 'JSON expected' };
    let record;
    try {
      record = JSON.parse(ctx.record.body);
    } catch (e) {
      return { status_code: 400, message: 'body is not JSON' };
    }
    if (record === null || typeof record !== 'object' || Array.isArray(record) || record.interaction_id === undefined) {
      return { status_code: 400, message: 'not an interaction record' };
    }
    this.classroom.emit('interactionRecord', record);
    this.out({ type: 'interactionRecord', record });
    return { status_code: 200, message: 'ok' };
  }

  quizAnswer(ctx) {
    this.classroom.emit('quizAnswer', { params: ctx.params });
    return { status: 1, message: 'ok', data: {} };
  }

  // "/vurn/lesson/<room UUID>/award": totals of one user, or of everyone for target "all".
  awardInfo(ctx) {
    const target = text(ctx.params.target_id);
    const entry = (id) => {
      const a = this.classroom.awards.get(id) || { name: '', count: 0 };
      return { id, name: a.name, count: a.count };
    };
    if (target === 'all') {
      return { status: 1, data: { count: Array.from(this.classroom.awards.keys()).map(entry) } };
    }
    return { status: 1, data: { count: entry(target) } };
  }

  groupAwardInfo() {
    const count = Array.from(this.classroom.awards.entries()).map(([id, a]) => ({ id, name: a.name, pic: '', count: a.count }));
    return { status: 1, data: { count, total: count.reduce((sum, e) => sum + e.count, 0) } };
  }

  smallGroups() {
    return { status: 1, data: this.klass.groups };
  }
}

module.exports = { ClassroomAPI, refusal, rawAnswer };
