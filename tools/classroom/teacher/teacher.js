// The scripted teacher: plays a scenario's timeline into the room and answers the students the way a
// teacher's client does (acknowledges joins, takes raised hands, resends open documents on request).
//
// It sees the room through `onLine` (the lines the server prints for tests: connections, events,
// disconnects) and reaches it through a transport (`control`, `chat`, `notice`, optionally `joined`),
// so it never acts as a socket.io client itself.
'use strict';

const { buildSends, openDocSends, docCommand, withActor, userState, stream, joinMessage, addStreamMessage, WIRE_ROLE_TEACHER } = require('./messages');
const { parseScenario } = require('./scenario');

const MAX_LOG = 1000;
const WIRE_ROLE_STUDENT = '2';

const realTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (t) => clearTimeout(t),
  now: () => Date.now(),
};

function parseJSONObject(value) {
  if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  if (typeof value !== 'string') return null;
  try {
    const parsed = JSON.parse(value);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : null;
  } catch (e) {
    return null;
  }
}

function truthy(v) {
  if (typeof v === 'boolean') return v;
  if (typeof v === 'number') return v !== 0;
  if (typeof v === 'string') return /^\s*[+-]?0*[1-9YyTt]/.test(v);
  return false;
}

function pushCapped(list, item) {
  list.push(item);
  if (list.length > MAX_LOG) list.shift();
}

function freshState() {
  return {
    joined: false,
    streaming: false,
    classStatus: 0,
    docs: new Map(),
    activeDoc: null,
    rollCall: null,
    quiz: null,
    redPacketReports: [],
    acks: [],
    nextId: 1,
  };
}

const MAX_TIMER_MS = 2 ** 31 - 1;

function timerDelay(ms) {
  if (Number.isNaN(ms) || ms <= 0) return 0;
  return Math.min(ms, MAX_TIMER_MS);
}

class Teacher {
  // classroom: shared class state; transport: {control(event, args, sids), chat(message), notice(text)};
  // out: the server's line printer; base(): this service's base URL; speed: a scale that wins over
  // the scenario's own.
  // media: the teacher's media participant (tools/media/teacher.js), when the service has one.
  // whiteboard: {stroke(send, teacher)} of the whiteboard server, when the service has one.
  constructor({ classroom, transport, out = () => {}, timers = realTimers, base = () => '', speed, defer = setImmediate, media = null, whiteboard = null } = {}) {
    this.classroom = classroom;
    this.media = media;
    this.whiteboard = whiteboard;
    this.defer = defer;
    this.transport = transport;
    this.out = out;
    this.timers = timers;
    this.base = base;
    this.speedOverride = speed;
    this.scenario = null;
    this.students = new Map(); // sid -> {id, name}
    this.reset();
    classroom.on('rollCallAnswer', (a) => {
      if (this.state.rollCall) this.state.rollCall.answers.push(a);
      this.studentDid('rollCallAnswer');
    });
  }

  reset() {
    this.stop();
    this.state = freshState();
    this.sent = [];
    this.received = [];
    this.reactions = [];
    this.index = 0;
    this.messageIndex = 0;
    this.startedAt = null;
    this.finished = false;
    this.facts = new Map(); // what students did -> how many times, less what waiting steps took
    this.waiting = null; // the step held for a student: {kind, release}
  }

  get speed() {
    if (this.speedOverride) return this.speedOverride;
    return this.scenario ? this.scenario.speed : 1;
  }

  get teacher() {
    const t = (this.scenario && this.scenario.teacher) || this.classroom.klass.teacher;
    return { id: String(t.id), name: String(t.name || ''), avatar: String(t.avatar || '') };
  }

  // Loads a scenario (a parsed one, or a raw object to check) and starts it at once when it says so.
  load(scenario, { speed } = {}) {
    this.reset();
    this.scenario = scenario && scenario.parsed === true ? scenario : parseScenario(scenario);
    if (speed !== undefined) this.speedOverride = speed;
    if (this.scenario.start === 'now' || (this.scenario.start === 'join' && this.students.size > 0)) this.start();
    return this.summary();
  }

  unload() {
    this.reset();
    this.scenario = null;
  }

  start() {
    if (!this.scenario || this.startedAt !== null) return false;
    this.startedAt = this.timers.now();
    this.out({ type: 'teacher', what: 'start', scenario: this.scenario.name, speed: this.speed });
    this.scheduleNext();
    return true;
  }

  stop() {
    if (this.timer) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.waiting = null;
    for (const t of this.pendingReactions || []) this.timers.clearTimeout(t);
    this.pendingReactions = new Set();
  }

  // A delay node's timers can take: setTimeout fires at once for anything above 2^31-1 ms (or
  // infinite, or NaN), so an absurdly slow speed would play the whole class in one go.
  scaled(seconds) {
    return timerDelay((seconds * 1000) / this.speed);
  }

  scheduleNext() {
    const steps = this.scenario.steps;
    if (this.index >= steps.length) {
      this.finished = true;
      this.out({ type: 'teacher', what: 'finished', scenario: this.scenario.name });
      return;
    }
    const due = this.startedAt + this.scaled(steps[this.index].time);
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      const step = steps[this.index];
      if (step.waitFor && !this.takeFact(step.waitFor.student)) return this.hold(step, due);
      this.index++;
      this.perform(step);
      this.scheduleNext();
    }, timerDelay(due - this.timers.now()));
  }

  takeFact(kind) {
    const n = this.facts.get(kind) || 0;
    if (n === 0) return false;
    this.facts.set(kind, n - 1);
    return true;
  }

  // Holds `step` until a student does what it waits for, or its time is up; the steps after it move
  // by as long as it waited, so their spacing stays as written.
  hold(step, due) {
    const kind = step.waitFor.student;
    this.out({ type: 'teacher', what: 'waits', for: kind, step: step.index });
    const release = () => {
      if (this.timer) this.timers.clearTimeout(this.timer);
      this.timer = null;
      this.waiting = null;
      this.startedAt += Math.max(0, this.timers.now() - due);
      this.index++;
      this.perform(step);
      this.scheduleNext();
    };
    this.waiting = { kind, release };
    this.timer = this.timers.setTimeout(release, this.scaled(step.waitFor.atMost));
  }

  studentDid(kind) {
    // The step goes on after the server has answered what the student did (its handler runs after this
    // line), so the student hears the answer before what the teacher does next.
    if (this.waiting && this.waiting.kind === kind) {
      const waiting = this.waiting;
      this.timers.setTimeout(() => {
        if (this.waiting === waiting) waiting.release();
        else this.facts.set(kind, (this.facts.get(kind) || 0) + 1);
      }, 0);
      return;
    }
    this.facts.set(kind, (this.facts.get(kind) || 0) + 1);
  }

  after(seconds, fn) {
    const t = this.timers.setTimeout(() => {
      this.pendingReactions.delete(t);
      fn();
    }, this.scaled(seconds));
    this.pendingReactions.add(t);
  }

  // --- sending ------------------------------------------------------------------------------

  context() {
    const klass = this.classroom.klass;
    return {
      klass,
      roomUUID: this.classroom.roomUUID,
      teacher: this.teacher,
      students: this.studentList(),
      state: this.state,
      base: this.base(),
      nowSeconds: () => Math.floor(Date.now() / 1000),
      nameOf: (id) => {
        const s = this.studentList().find((x) => x.id === id);
        return s ? s.name : '';
      },
    };
  }

  studentList() {
    const byId = new Map();
    for (const s of this.students.values()) if (!byId.has(s.id)) byId.set(s.id, s);
    return Array.from(byId.values());
  }

  // Socket ids of the whole room ("") or of one user.
  socketsOf(target) {
    return Array.from(this.students.entries()).filter(([, s]) => target === '' || s.id === target).map(([sid]) => sid);
  }

  // The whole class room for "", else that user's sockets.
  addressOf(target, save = false) {
    const sids = this.socketsOf(target);
    return target === '' ? { room: this.classroom.roomUUID, sids, save } : { sids };
  }

  // A class that ended before this service ran keeps the teacher's end in its room's history, as an
  // ended class's room does: whoever joins then hears at once that the class is over.
  recordEnded() {
    for (const send of buildSends({ do: 'classEnd' }, this.context())) this.deliver(send, { do: 'classEnd', origin: 'ended' });
  }

  // One step now: the timeline's, or one a test asks for.
  perform(step, origin = 'timeline') {
    const sends = buildSends(step, this.context());
    if (!sends.length) this.out({ type: 'teacher', what: 'skip', do: step.do, step: step.index });
    for (const send of sends) this.deliver(send, { step: step.index, do: step.do, origin });
    return sends.length;
  }

  // `from`: a scripted classmate who sends it (its own presence), else the teacher.
  envelope(payload, target, mtype, from = null) {
    const t = from ? { id: from } : this.teacher;
    const index = ++this.messageIndex;
    const seconds = Math.floor(Date.now() / 1000);
    return {
      userid: t.id,
      mtype,
      role: from ? '2' : WIRE_ROLE_TEACHER,
      targetid: target,
      message: JSON.stringify(payload),
      uuid: `${t.id}_2_${index}_${seconds}_${Math.random().toString(36).slice(2, 8)}`,
      unixtime: String(seconds),
      index,
      cache: false,
      save: target === '',
    };
  }

  deliver(send, meta) {
    const record = { time: this.timers.now(), ...meta, kind: send.kind };
    switch (send.kind) {
      case 'stream': {
        // A joiner who names a group counts for it, as the client counts him.
        const p = send.payload || {};
        const prefix = `${this.classroom.klass.roomId}_`;
        if (p.api === 'join' && typeof p.groupId === 'string' && p.groupId.startsWith(prefix) && p.actorId)
          this.classroom.joinedGroups.set(String(p.actorId), p.groupId.slice(prefix.length));
        const env = this.envelope(send.payload, send.target, send.mtype, send.from || null);
        this.transport.control('stream', [env], this.addressOf(send.target, env.save));
        Object.assign(record, { event: 'stream', mtype: send.mtype, target: send.target, payload: send.payload, uuid: env.uuid });
        break;
      }
      case 'event':
        this.transport.control(send.event, send.args, this.addressOf(send.target));
        Object.assign(record, { event: send.event, target: send.target, args: send.args });
        break;
      case 'award': {
        const total = this.classroom.addAward(send.userId, send.name, send.count);
        const message = { lessonid: this.classroom.roomUUID, data: [{ targetid: send.userId, currentcnt: send.count, rcnt: total, animation_id: send.animation }] };
        this.transport.control('award', [{ message }], this.addressOf(''));
        Object.assign(record, { event: 'award', target: send.userId, payload: message });
        break;
      }
      case 'chat': {
        const t = this.teacher;
        const who = send.from ? { userid: send.from.id, username: send.from.name, avatar: '', role: 2 } : { userid: t.id, username: t.name, avatar: t.avatar, role: 1 };
        const picture = send.picture ? JSON.stringify({ name: send.picture.name, url: send.picture.url, width: `${send.picture.width.toFixed(6)}`, heigh: `${send.picture.height.toFixed(6)}` }) : null;
        const message = {
          ...who, index: ++this.messageIndex,
          mtype: picture ? 'picture' : 'message', message: picture || send.text, unixtime: Date.now(), groupId: '', groupName: '',
        };
        this.transport.chat(message);
        Object.assign(record, { event: 'message', nsp: '/chat', payload: message });
        break;
      }
      case 'media':
        if (!this.media || !this.media.perform(send, this.teacher)) return;
        Object.assign(record, { event: 'media', action: send.action, streamId: send.streamId, userId: send.userId, lineId: send.lineId });
        break;
      case 'whiteboard':
        if (!this.whiteboard || !this.whiteboard.stroke(send, this.teacher)) return;
        Object.assign(record, { event: 'whiteboard', document: send.document, page: send.page });
        break;
      case 'chatBan':
        if (typeof this.transport.chatBan === 'function') this.transport.chatBan(send.target, send.enable);
        Object.assign(record, { event: 'unspeak', nsp: '/chat', target: send.target, payload: { enable: send.enable } });
        break;
      case 'notice':
        this.transport.notice(send.text);
        Object.assign(record, { event: 'notice', nsp: '/chat', payload: { text: send.text } });
        break;
      default:
        return;
    }
    pushCapped(this.sent, record);
    this.out({ type: 'teacher', what: 'send', ...record });
  }

  // --- what the room sends ------------------------------------------------------------------

  // One line the server printed for tests.
  onLine(line) {
    if (!line || typeof line !== 'object') return;
    if (line.type === 'disconnect') {
      if (line.nsp === '/control') this.students.delete(line.sid);
      return;
    }
    if (line.type !== 'event' || !Array.isArray(line.args)) return;
    if (line.nsp === '/control') this.onControlEvent(line.sid, line.event, line.args);
    else if (line.nsp === '/chat') this.onChatEvent(line.sid, line.event, line.args);
  }

  // Students are followed even without a scenario, so that one loaded later knows who is there.
  onControlEvent(sid, event, args) {
    const first = args[0] && typeof args[0] === 'object' ? args[0] : {};
    if (event === 'join_room') {
      if (String(first.role) !== WIRE_ROLE_STUDENT || !first.userid) return;
      const student = { id: String(first.userid), name: String(first.username || '') };
      // The event is printed before the control server handles it: count the student once it has
      // let the socket in (a refused join is no student).
      if (typeof this.transport.joined !== 'function') this.studentJoined(sid, student);
      else this.defer(() => this.transport.joined(sid) !== false && this.studentJoined(sid, student));
      return;
    }
    if (event === 'leave_room') {
      this.students.delete(sid);
      return;
    }
    if (!this.scenario || (event !== 'stream' && event !== 'fast_api' && event !== 'class')) return;
    const from = this.students.get(sid);
    const payload = parseJSONObject(first.message);
    if (!from || !payload) return;
    pushCapped(this.received, { time: this.timers.now(), from: from.id, event, api: payload.api, payload });
    this.react(from.id, payload);
  }

  studentJoined(sid, student) {
    this.students.set(sid, student);
    if (this.scenario && this.scenario.start === 'join') this.start();
  }

  onChatEvent(sid, event, args) {
    if (!this.scenario || event !== 'message') return;
    const first = args[0] && typeof args[0] === 'object' ? args[0] : {};
    pushCapped(this.received, { time: this.timers.now(), event: 'message', nsp: '/chat', payload: first });
    this.studentDid(first.mtype === 'picture' ? 'chatPicture' : 'chat');
    const reply = this.scenario.reactions.chatReply;
    if (typeof reply === 'string' && reply !== '' && first.mtype !== 'picture') {
      this.after(0.5, () => this.deliver({ kind: 'chat', text: reply }, { do: 'chatReply', origin: 'reaction' }));
    }
  }

  react(studentId, payload) {
    const reactions = this.scenario.reactions;
    const note = (what) => {
      pushCapped(this.reactions, { time: this.timers.now(), student: studentId, what });
      this.out({ type: 'teacher', what: 'reaction', reaction: what, student: studentId });
    };
    const meta = { do: 'reaction', origin: 'reaction' };
    const c = () => this.context();
    const states = payload.states && typeof payload.states === 'object' ? payload.states : {};
    const command = payload.command && typeof payload.command === 'object' ? payload.command : {};

    if (payload.api === 'join' && reactions.join && this.state.joined) {
      note('joinAck');
      const ack = { ...joinMessage(c(), 'joinAck') };
      delete ack.streamService;
      delete ack.canTalk;
      this.deliver(stream(ack, studentId), meta);
      if (this.state.streaming) this.deliver(stream(addStreamMessage(c(), this.state.teacherPlayMode || '1'), studentId), meta);
    } else if (payload.api === 'userState' && states.cmd === 'handup' && truthy(states.result)) {
      if (reactions.handup === 'ignore') return;
      note(reactions.handup === 'accept' ? 'handupAccepted' : 'handupLowered');
      this.after(reactions.handupDelay, () => {
        if (reactions.handup === 'accept') {
          this.deliver(stream(userState(studentId, { cmd: 'authorize', result: true, needAck: 1, showBar: true, docMode: 0 })), meta);
        }
        this.deliver(stream(userState(studentId, { cmd: 'handup', result: false })), meta);
      });
    } else if (payload.api === 'userState' && states.cmd === 'authorizeAck') {
      this.state.acks.push({ student: studentId, result: states.result });
      note('authorizeAck');
    } else if (payload.api === 'onlineDoc' && command.cmd === 'requestDocSync' && reactions.docSync) {
      note('docSync');
      // A student asks about a document he has open (after loading it, or when it is opened again):
      // he gets its page. Opening it again would make him ask again, for ever.
      const asked = typeof command.docID === 'string' ? this.state.docs.get(command.docID) : undefined;
      if (asked) {
        this.deliver(stream(withActor(c(), docCommand('gotoDocPage', {
          docID: asked.docID, pageIndex: asked.page || 0, stepIndex: asked.step || 0,
        })), studentId), meta);
        return;
      }
      const docs = Array.from(this.state.docs.values());
      // The active document goes last, so it ends up on top.
      docs.sort((a, b) => (a.docID === this.state.activeDoc) - (b.docID === this.state.activeDoc));
      for (const doc of docs) for (const send of openDocSends(c(), doc, studentId)) this.deliver(send, meta);
    } else if (payload.api === 'onlineTest' && command.cmd === 'report') {
      if (this.state.quiz) this.state.quiz.answers.push({ student: studentId, id: command.id, args: command.args });
      note('quizReport');
    } else if (payload.api === 'redPacket' && command.cmd === 'reportRP') {
      this.state.redPacketReports.push({ student: studentId, args: command.args });
      note('redPacketReport');
    }
  }

  // --- for tests ----------------------------------------------------------------------------

  summary() {
    const s = this.scenario;
    return s ? { name: s.name, start: s.start, speed: this.speed, steps: s.steps.length, duration: s.steps.length ? s.steps[s.steps.length - 1].time : 0 } : null;
  }

  snapshot() {
    return {
      scenario: this.summary(),
      started: this.startedAt !== null,
      finished: this.finished,
      nextStep: this.index,
      teacher: this.teacher,
      students: this.studentList(),
      joined: this.state.joined,
      classStatus: this.state.classStatus,
      docs: Array.from(this.state.docs.values()),
      activeDoc: this.state.activeDoc,
      rollCall: this.state.rollCall,
      quiz: this.state.quiz,
      redPacketReports: this.state.redPacketReports,
      acks: this.state.acks,
      sent: this.sent,
      received: this.received,
      reactions: this.reactions,
    };
  }
}

module.exports = { Teacher, truthy, parseJSONObject, MAX_TIMER_MS };
