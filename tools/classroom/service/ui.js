// What the room screens ask of the service beside the room core: the help and leaderboard pages, the
// exercise homework check, the picture upload, the class score and playback interaction requests, and
// the report base address of the UI's beacons.
//
// Tokens travel only in the "Authorization" header ("Bearer <token>", or the token alone). A token in
// the address is refused, since addresses end up in logs; each of these requests records (and prints on
// its "http" line) whether a token came in the header ("headerToken") and whether the query carried one
// ("queryToken").
'use strict';

const crypto = require('crypto');
const { parseForm } = require('./params');
const { boundaryOf, parseMultipart } = require('./multipart');
const { refusal, rawAnswer } = require('./api');
const { headerToken, knownTokens, queryCarriesToken } = require('./tokens');

const UPLOADED_PREFIX = '/file/uploaded/';
const MAX_UPLOADS = 50;
const UPLOAD_PROVIDERS = new Set(['im', 'exercises']);
// An exercise the class file does not name is open for ten minutes and unanswered.
const DEFAULT_HOMEWORK = { deadlineIn: 600, answers: [] };
const DEFAULT_INTERACTION = {
  point: 2,
  playbackPoint: 8,
  playbackList: [
    { cmd: 'start', time: 30, type: 'xz', id: 'q-1' },
    { cmd: 'stop', time: 75, type: 'xz', id: 'q-1' },
    { cmd: 'start', time: 120, type: 'pd', id: 'q-2' },
    { cmd: 'stop', time: 150, type: 'pd', id: 'q-2' },
    { cmd: 'start', time: 200, type: 'hb', id: 'rp-1' },
    { cmd: 'stop', time: 215, type: 'hb', id: 'rp-1' },
  ],
};
// Report base addresses by name: the first two are on hosts the client allows by default, the rest
// are what a hostile or broken service could hand out.
const REPORT_BASES = {
  allowed: 'https://report.qvtlive.example',
  staging: 'https://test-report.qvtlive.example',
  http: 'http://report.qvtlive.example',
  host: 'https://report.qvtlive.example.attacker.test',
  userinfo: 'https://report.qvtlive.example@attacker.test',
  query: 'https://report.qvtlive.example/?to=attacker.test',
};

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

function escapeHTML(value) {
  return text(value).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function page(status, title, body) {
  const html = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHTML(title)}</title>
<style>body{font:15px sans-serif;margin:16px;color:#222}table{border-collapse:collapse}
td,th{border:1px solid #ccc;padding:4px 8px;text-align:left}button{font-size:15px}</style></head>
<body>${body}</body></html>
`;
  return rawAnswer(status, 'text/html; charset=utf-8', html);
}

function rows(pairs) {
  return `<table>${pairs.map(([k, v]) => `<tr><th>${escapeHTML(k)}</th><td id="${escapeHTML(k)}">${escapeHTML(v)}</td></tr>`).join('')}</table>`;
}

class UIEndpoints {
  // classroom: the shared state; out: the line printer; env: QVT_CLASSROOM_REPORT_BASE.
  constructor({ classroom, out = () => {}, env = process.env }) {
    this.classroom = classroom;
    this.out = out;
    this.uploads = [];
    this.nextUpload = 1;
    this.setReportBase(env.QVT_CLASSROOM_REPORT_BASE || 'allowed');
  }

  get klass() {
    return this.classroom.klass;
  }

  routes() {
    const guarded = (handler, options) => (ctx) => this.guard(ctx, handler, options);
    return {
      '/help/mobileNew': guarded((ctx) => this.helpPage(ctx), { isPage: true }),
      '/embedded/grouprank': guarded((ctx) => this.leaderboardPage(ctx), { isPage: true }),
      '/pc/student/custom_homework/detailWithAnswer': guarded((ctx) => this.homeworkDetail(ctx), { envelope: 'status_code' }),
      '/file/upload': guarded((ctx) => this.fileUpload(ctx), { token: true }),
      '/interaction/point': guarded((ctx) => this.liveScore(ctx), { token: true }),
      '/playback/get/point': guarded((ctx) => this.playbackScore(ctx), { token: true }),
      // The record player a host opens is given no token (only a room id and a user id): its list is
      // answered without one; an unknown token is still refused.
      '/playback/interaction/list': guarded((ctx) => this.playbackInteractions(ctx), {}),
      '/client/get/report/base': guarded(() => this.reportBaseAnswer(), {}),
    };
  }

  // Records where the token came from and refuses one in the address; with `token` (or the
  // "status_code" envelope) a known token must come in the header.
  guard(ctx, handler, { isPage = false, token = false, envelope = 'status' }) {
    const given = headerToken(ctx.req);
    ctx.record.headerToken = given !== '';
    ctx.record.queryToken = queryCarriesToken(ctx.record.query, this.klass);
    ctx.token = given;
    const refuse = (code, status, message) => {
      ctx.record.sign = message;
      if (isPage) return page(status, 'Refused', `<h1>Refused</h1><p id="reason">${escapeHTML(message)}</p>`);
      if (envelope === 'status_code') return { status_code: status, message, data: {} };
      return refusal(message, { code });
    };
    if (ctx.record.queryToken) return refuse(40003, 400, 'the token goes in the Authorization header, not in the address');
    const needsToken = token || envelope === 'status_code';
    if (needsToken && !given) return refuse(40002, 401, 'no token in the Authorization header');
    const known = knownTokens(this.klass);
    if (given && known.length && !known.includes(given)) return refuse(40002, 401, 'unknown token');
    ctx.record.sign = 'ok';
    return handler(ctx);
  }

  // "classid" is the room id alone for app id "0", else "<room id>_<app id>".
  classIdOf() {
    const k = this.klass;
    return k.appId === '0' ? k.roomId : `${k.roomId}_${k.appId}`;
  }

  helpPage(ctx) {
    if (ctx.req.method !== 'GET' && ctx.req.method !== 'HEAD') return page(405, 'Help', '<p>GET only</p>');
    const p = parseForm(ctx.record.query);
    const fields = ['classid', 'type', 'institution', 'lessontype', 'userid', 'lang', 'deviceName', 'classstatus'];
    const given = Object.fromEntries(fields.map((f) => [f, text(p[f])]));
    const classMatch = given.classid === this.classIdOf();
    const english = given.lang === 'en';
    this.out({ type: 'helpPage', query: given, headerToken: ctx.record.headerToken, classMatch });
    const title = english ? 'Classroom help' : '课堂帮助';
    return page(200, title, `<h1>${escapeHTML(title)}</h1>
<p id="token">${ctx.record.headerToken ? 'token received in the Authorization header' : 'no token'}</p>
<p id="class">${classMatch ? 'this class' : 'not this class'}</p>
${rows(fields.map((f) => [f, given[f]]))}
<button id="close" onclick="closeHelp()">${english ? 'Close' : '关闭'}</button>
<script>
window.helpQuery = ${JSON.stringify(given).replace(/</g, '\\u003c')};
function closeHelp() {
  var bridge = window.WebViewJavascriptBridge;
  if (bridge && bridge.callHandler) bridge.callHandler('closeWindow', {});
}
</script>`);
  }

  // Groups ranked by the awards the teacher gave their members.
  leaderboardPage(ctx) {
    if (ctx.req.method !== 'GET' && ctx.req.method !== 'HEAD') return page(405, 'Leaderboard', '<p>GET only</p>');
    const p = parseForm(ctx.record.query);
    const lessonId = text(p.lessonId);
    if (lessonId !== this.klass.roomId) return page(404, 'Leaderboard', `<p id="reason">no such class: ${escapeHTML(lessonId)}</p>`);
    const ranking = this.groupRanking();
    const english = text(p.lang).startsWith('en');
    this.out({ type: 'leaderboardPage', lessonId, lang: text(p.lang), deviceName: text(p.deviceName), headerToken: ctx.record.headerToken });
    const title = english ? 'Group ranking' : '小组排行';
    const list = ranking.length
      ? `<ol id="ranking">${ranking.map((g) => `<li data-group="${escapeHTML(g.id)}">${escapeHTML(g.name)}: ${g.score}</li>`).join('')}</ol>`
      : `<p id="ranking">${english ? 'No groups in this class' : '本课没有小组'}</p>`;
    const look = `<style>body{margin:0;padding:24px 28px;background:#2b2f45;color:#fff;font-family:sans-serif}
h1{font-size:24px;margin:0 0 20px}ol{list-style:none;padding:0;margin:0;counter-reset:rank}
li{counter-increment:rank;display:flex;align-items:center;padding:14px 16px;margin-bottom:10px;border-radius:10px;background:#3c4160;font-size:18px}
li::before{content:counter(rank);width:32px;height:32px;line-height:32px;border-radius:16px;margin-right:14px;text-align:center;background:#5079ff;font-weight:bold}
li:first-child::before{background:#ffab1a}</style>`;
    return page(200, title, `${look}<h1>${escapeHTML(title)}</h1>${list}
<script>window.ranking = ${JSON.stringify(ranking).replace(/</g, '\\u003c')};</script>`);
  }

  groupRanking() {
    const groups = Array.isArray(this.klass.groups) ? this.klass.groups : [];
    const awards = this.classroom.awards;
    const joined = this.classroom.joinedGroups || new Map();
    return groups.map((g) => {
      const users = Array.isArray(g && g.group_users) ? g.group_users : [];
      // The group's users and the classmates who joined naming it, each once: the members the
      // client totals in its strip.
      const members = new Set(users.map((u) => text(u && u.user_id)).filter((id) => id !== ''));
      for (const [id, group] of joined) if (group === text(g && g.group_id)) members.add(id);
      const score = Array.from(members).reduce((sum, id) => sum + ((awards.get(id) || { count: 0 }).count), 0);
      return { id: text(g && g.group_id), name: text(g && g.group_name), score };
    }).sort((a, b) => b.score - a.score);
  }

  // {"status_code": 200, "data": {"deadline_timestamp", "answer_history"}, "meta": {"timestamp"}}, times
  // in seconds; the class's "homework" entry for the assignment (or its "*") sets the deadline, as
  // seconds from now, and the earlier answers.
  homeworkDetail(ctx) {
    const p = parseForm(ctx.record.query);
    const required = ['org_class_id', 'assignment_id', 'student_id', 'lesson_id', 'org_lesson_id', 'type'];
    const missing = required.filter((key) => text(p[key]).trim() === '');
    const fail = (message) => {
      ctx.record.sign = message;
      this.out({ type: 'homeworkCheck', ok: false, reason: message });
      return { status_code: 400, message, data: {} };
    };
    if (missing.length) return fail(`missing ${missing.join(', ')}`);
    if (text(p.type) !== '6') return fail(`unknown type ${text(p.type)}`);
    const student = this.klass.student || {};
    if (student.sassStudentId !== undefined && text(p.student_id) !== text(student.sassStudentId)) {
      return fail(`not this class's student: ${text(p.student_id)}`);
    }
    const table = this.klass.homework && typeof this.klass.homework === 'object' ? this.klass.homework : {};
    const entry = { ...DEFAULT_HOMEWORK, ...(table['*'] || {}), ...(table[text(p.assignment_id)] || {}) };
    const now = Math.floor(Date.now() / 1000);
    const deadline = now + Math.round(Number(entry.deadlineIn) || 0);
    const answers = Array.isArray(entry.answers) ? entry.answers : [];
    this.out({ type: 'homeworkCheck', ok: true, assignment: text(p.assignment_id), over: deadline < now, answered: answers.length > 0 });
    return {
      status_code: 200,
      message: 'ok',
      data: { assignment_id: text(p.assignment_id), deadline_timestamp: deadline, answer_history: answers },
      meta: { timestamp: now },
    };
  }

  // A picture (chat "im" or exercise photo "exercises"): a multipart form of the class's fields and the
  // JPEG part "image"; answers its address as "data.oss".
  fileUpload(ctx) {
    const fail = (message) => {
      ctx.record.sign = message;
      this.out({ type: 'fileUpload', ok: false, reason: message });
      return refusal(message, { code: 40000 });
    };
    if (ctx.req.method !== 'POST') return fail('POST expected');
    let parts;
    try {
      parts = parseMultipart(ctx.raw, boundaryOf(ctx.req.headers['content-type']));
    } catch (e) {
      return fail(e.message);
    }
    const fields = {};
    let image = null;
    for (const part of parts) {
      if (part.filename !== null) {
        if (part.name !== 'image' || image) return fail(`unexpected file part "${part.name}"`);
        image = part;
      } else {
        fields[part.name] = part.data.toString('utf8');
      }
    }
    const k = this.klass;
    const missing = ['institution_id', 'lesson_id', 'user_id', 'provider'].filter((key) => text(fields[key]).trim() === '');
    if (missing.length) return fail(`missing ${missing.join(', ')}`);
    if (fields.institution_id !== k.appId) return fail(`not this class's institution: ${fields.institution_id}`);
    if (fields.lesson_id !== k.roomId && fields.lesson_id !== `${k.roomId}_${k.appId}`) return fail(`no such class: ${fields.lesson_id}`);
    if (!UPLOAD_PROVIDERS.has(fields.provider)) return fail(`unknown provider ${fields.provider}`);
    if (fields.third_token !== undefined && fields.third_token !== ctx.token) return fail('third_token differs from the Authorization header');
    if (!image) return fail('no file part "image"');
    { const problem = require('./jpeg-check').jpegProblem(image.data); if (problem) return fail(problem); }
    { const problem = require('./exercise').photoProblem(fields.provider, image.data); if (problem) return fail(problem); }
    const id = this.nextUpload++;
    const upload = { id, fileName: text(image.filename), contentType: text(image.contentType), size: image.data.length,
      md5: crypto.createHash('md5').update(image.data).digest('hex'), provider: fields.provider, userId: fields.user_id,
      traceId: text(parseForm(ctx.record.query).trace_id), data: image.data, url: `${ctx.base}${UPLOADED_PREFIX}${id}.jpg` };
    this.uploads.push(upload);
    if (this.uploads.length > MAX_UPLOADS) this.uploads.shift();
    this.out({ type: 'fileUpload', ok: true, provider: upload.provider, userId: upload.userId, size: upload.size, url: upload.url });
    return { status: 1, message: 'ok', data: { oss: upload.url } };
  }

  // The JSON body of the score and playback requests, with "lessonId" the class's room id.
  lessonBody(ctx) {
    if (ctx.req.method !== 'POST') return { refused: refusal('POST expected', { code: 40000 }) };
    let body;
    try {
      body = JSON.parse(ctx.record.body);
    } catch (e) {
      return { refused: refusal('body is not JSON', { code: 40000 }) };
    }
    if (body === null || typeof body !== 'object' || Array.isArray(body)) return { refused: refusal('body is not a JSON object', { code: 40000 }) };
    if (text(body.lessonId) !== this.klass.roomId) return { refused: refusal(`no such class: ${text(body.lessonId)}`, { code: 40004 }) };
    return { body };
  }

  interaction() {
    const given = this.klass.interaction && typeof this.klass.interaction === 'object' ? this.klass.interaction : {};
    return { ...DEFAULT_INTERACTION, ...given };
  }

  // {"data": {"point": n}}: the class's base score plus the awards the teacher gave the user.
  liveScore(ctx) {
    const { body, refused } = this.lessonBody(ctx);
    if (refused) return refused;
    if (body.userId === undefined || text(body.userId) === '') return refusal('no userId', { code: 40000 });
    const awards = this.classroom.awards.get(text(body.userId));
    const point = Number(this.interaction().point || 0) + (awards ? awards.count : 0);
    return { status: 1, message: 'ok', data: { point } };
  }

  // {"data": n}: the score of the ended class.
  playbackScore(ctx) {
    const { refused } = this.lessonBody(ctx);
    if (refused) return refused;
    return { status: 1, message: 'ok', data: Number(this.interaction().playbackPoint || 0) };
  }

  // {"data": [{"cmd": "start"|"stop", "time": seconds, "type": "xz"|"pd"|"hb", …}]}
  playbackInteractions(ctx) {
    const { refused } = this.lessonBody(ctx);
    if (refused) return refused;
    const list = this.interaction().playbackList;
    return { status: 1, message: 'ok', data: Array.isArray(list) ? list : [] };
  }

  reportBaseAnswer() {
    return { status: 1, message: 'ok', data: { reportBaseUrl: this.reportBase } };
  }

  // A name of REPORT_BASES or any address.
  setReportBase(value) {
    const given = text(value);
    if (given === '') throw new Error('a report base needs a name or an address');
    this.reportBaseMode = Object.prototype.hasOwnProperty.call(REPORT_BASES, given) ? given : 'url';
    this.reportBase = this.reportBaseMode === 'url' ? given : REPORT_BASES[given];
    return { reportBaseUrl: this.reportBase, mode: this.reportBaseMode };
  }

  // The uploaded pictures ("/file/uploaded/<n>.jpg") and their list for tests ("/_test/uploads").
  handle(req, res) {
    const urlPath = (req.url || '/').split('?')[0];
    if (urlPath === '/_test/uploads') {
      const list = this.uploads.map(({ data, ...u }) => ({ ...u, data: data.toString('base64') }));
      const body = JSON.stringify({ uploads: list });
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
      return true;
    }
    if (!urlPath.startsWith(UPLOADED_PREFIX) || (req.method !== 'GET' && req.method !== 'HEAD')) return false;
    const m = /^(\d+)\.jpg$/.exec(urlPath.slice(UPLOADED_PREFIX.length));
    const upload = m ? this.uploads.find((u) => u.id === Number(m[1])) : null;
    if (!upload) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': 9 });
      res.end(req.method === 'HEAD' ? undefined : 'not found');
      return true;
    }
    res.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': upload.data.length, 'Cache-Control': 'no-store' });
    res.end(req.method === 'HEAD' ? undefined : upload.data);
    return true;
  }
}

module.exports = { UIEndpoints, REPORT_BASES };
