'use strict';

// The scripted teacher on a manual clock, with a transport that only records.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { CLASSROOM, tool } = require('./harness');

const { Teacher } = tool('teacher/teacher');
const { parseScenario } = tool('teacher/scenario');
const { Classroom } = tool('service/classroom');

function manualTimers() {
  let now = 0;
  let seq = 0;
  const pending = new Map();
  return {
    now: () => now,
    setTimeout(fn, ms) {
      seq += 1;
      pending.set(seq, { at: now + Math.max(0, ms), fn, id: seq });
      return seq;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const t of pending.values()) {
          if (t.at <= end && (!next || t.at < next.at || (t.at === next.at && t.id < next.id))) next = t;
        }
        if (!next) break;
        pending.delete(next.id);
        now = next.at;
        next.fn();
      }
      now = end;
    },
  };
}

function setup({ speed } = {}) {
  const timers = manualTimers();
  const calls = [];
  const transport = {
    control: (event, args, to) => calls.push({ at: timers.now(), event, args, to }),
    chat: (message) => calls.push({ at: timers.now(), event: 'chat', message }),
    notice: (text) => calls.push({ at: timers.now(), event: 'notice', text }),
  };
  const lines = [];
  const teacher = new Teacher({ classroom: new Classroom(), transport, timers, out: (l) => lines.push(l), base: () => 'http://127.0.0.1:1', speed });
  const streams = () => calls.filter((c) => c.event === 'stream').map((c) => ({ at: c.at, to: c.to, envelope: c.args[0], payload: JSON.parse(c.args[0].message) }));
  return { timers, calls, teacher, lines, streams };
}

function joinStudent(teacher, sid = 'sid-1', userid = 's-1') {
  teacher.onLine({ type: 'event', nsp: '/control', sid, event: 'join_room', args: [{ userid, username: `name ${userid}`, role: '2', room: '20001' }] });
}

function studentSends(teacher, payload, sid = 'sid-1', userid = 's-1') {
  teacher.onLine({ type: 'event', nsp: '/control', sid, event: 'stream', args: [{ userid, mtype: 'stream', targetid: '', uuid: `u-${Math.random()}`, message: JSON.stringify(payload) }] });
}

test('timeline: step times from "at" and "after", scaled by the speed', async (t) => {
  const steps = [
    { at: 0.5, do: 'classStart' },
    { after: 1, do: 'chat', text: 'a' },
    { at: 4, do: 'chat', text: 'b' },
    { do: 'chat', text: 'c' },
    { after: 2.5, do: 'classEnd' },
  ];
  const seconds = [0.5, 1.5, 4, 4, 6.5];
  const cases = [
    { name: 'normal speed', speed: undefined, scenarioSpeed: 1 },
    { name: 'the scenario at 4x', speed: undefined, scenarioSpeed: 4 },
    { name: 'the setting wins over the scenario: 10x', speed: 10, scenarioSpeed: 2 },
    { name: 'slower than normal', speed: 0.5, scenarioSpeed: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { timers, calls, teacher } = setup({ speed: c.speed });
      const effective = c.speed || c.scenarioSpeed;
      teacher.load({ start: 'now', speed: c.scenarioSpeed, steps });
      joinStudent(teacher);
      const last = (seconds[seconds.length - 1] * 1000) / effective;
      timers.advance(last - 1);
      assert.equal(calls.length, 4, 'everything but the last step by then');
      timers.advance(1);
      assert.deepEqual(calls.map((x) => x.at), seconds.map((s) => (s * 1000) / effective));
      assert.equal(teacher.snapshot().finished, true);
    });
  }
});

test('timeline: "join" starts the clock at the first student\'s join', () => {
  const { timers, calls, teacher } = setup();
  teacher.load({ steps: [{ at: 1, do: 'join' }, { at: 2, do: 'classStart' }] });
  timers.advance(10000);
  assert.equal(calls.length, 0, 'nothing before a student joins');
  joinStudent(teacher);
  timers.advance(999);
  assert.equal(calls.length, 0);
  timers.advance(1);
  assert.deepEqual(calls.map((c) => c.event), ['join_room', 'stream', 'stream']);
  joinStudent(teacher, 'sid-2', 's-2');
  timers.advance(1000);
  const classStart = calls[calls.length - 1];
  assert.equal(classStart.at, 12000, 'a second join does not restart the clock');
  assert.deepEqual(classStart.to, { room: '20001', sids: ['sid-1', 'sid-2'], save: true }, 'the whole class room, kept for late joiners');
});

test('timeline: stop and unload', () => {
  const { timers, calls, teacher } = setup();
  teacher.load({ start: 'now', steps: [{ at: 1, do: 'classStart' }, { at: 2, do: 'classEnd' }] });
  joinStudent(teacher);
  timers.advance(1000);
  teacher.stop();
  timers.advance(5000);
  assert.equal(calls.length, 1);
  teacher.unload();
  studentSends(teacher, { api: 'userState', actorId: 's-1', states: { cmd: 'handup', result: 1, needAck: 0 } });
  timers.advance(5000);
  assert.equal(calls.length, 1, 'no scenario: no answers either');
});

test('scenario checks', async (t) => {
  const cases = [
    { name: 'not an object', value: [], error: /not a JSON object/ },
    { name: 'no steps', value: {}, error: /"steps" must be an array/ },
    { name: 'unknown step', value: { steps: [{ do: 'dance' }] }, error: /step 1: unknown "do" "dance"/ },
    { name: 'at and after', value: { steps: [{ do: 'join', at: 1, after: 1 }] }, error: /not both/ },
    { name: 'negative time', value: { steps: [{ do: 'join', after: -1 }] }, error: /"after" must be a number of seconds/ },
    { name: 'text time', value: { steps: [{ do: 'join', at: '1' }] }, error: /"at" must be a number of seconds/ },
    { name: 'going back in time', value: { steps: [{ do: 'join', at: 5 }, { do: 'leave', at: 2 }] }, error: /step 2: "at" 2 comes before/ },
    { name: 'bad start', value: { start: 'later', steps: [] }, error: /"start"/ },
    { name: 'zero speed', value: { speed: 0, steps: [] }, error: /"speed"/ },
    { name: 'bad hand-up answer', value: { reactions: { handup: 'maybe' }, steps: [] }, error: /reactions.handup/ },
    { name: 'teacher without id', value: { teacher: { name: 'x' }, steps: [] }, error: /"teacher"/ },
  ];
  for (const c of cases) {
    await t.test(c.name, () => assert.throws(() => parseScenario(c.value), c.error));
  }
  await t.test('the sample scenario is a complete class of about 30 s', () => {
    const s = parseScenario(require(path.join(CLASSROOM, 'scenarios', 'sample-class.json')));
    const kinds = s.steps.map((x) => x.do);
    for (const kind of ['join', 'classStart', 'openDoc', 'gotoPage', 'authorize', 'award', 'rollCall', 'quiz', 'redPacket', 'chat', 'classEnd']) {
      assert.ok(kinds.includes(kind), kind);
    }
    assert.equal(kinds[0], 'join');
    assert.ok(kinds.indexOf('classEnd') > kinds.indexOf('classStart'));
    const duration = s.steps[s.steps.length - 1].time;
    assert.ok(duration >= 20 && duration <= 40, `${duration} s`);
  });
});

test('the teacher\'s messages travel in the control envelope, from the teacher', () => {
  const { timers, teacher, streams } = setup();
  teacher.load({ start: 'now', steps: [{ do: 'join' }, { do: 'classStart' }, { do: 'openDoc', docID: 'd1' }, { do: 'gotoPage', page: 3, to: 's-1' }] });
  joinStudent(teacher);
  timers.advance(1);
  const sent = streams();
  for (const s of sent) {
    assert.equal(s.envelope.userid, 't-9001');
    assert.equal(s.envelope.role, '1');
    assert.equal(typeof s.envelope.message, 'string');
  }
  assert.equal(new Set(sent.map((s) => s.envelope.uuid)).size, sent.length, 'uuids are unique');
  const indexes = sent.map((s) => s.envelope.index);
  assert.deepEqual(indexes, [...indexes].sort((a, b) => a - b));
  const [join, addStream, classStart, openDoc, , gotoPage] = sent;
  assert.deepEqual([join.payload.api, join.payload.actorType, join.payload.version], ['join', 'teacher', 7]);
  assert.equal(addStream.payload.api, 'addStream');
  assert.equal(classStart.envelope.mtype, 'class');
  assert.equal(classStart.payload.cmdtype, 'start');
  assert.deepEqual([openDoc.payload.api, openDoc.payload.command.cmd, openDoc.payload.command.docID], ['onlineDoc', 'openDoc', 'd1']);
  assert.equal(openDoc.envelope.targetid, '');
  assert.deepEqual([gotoPage.payload.command.cmd, gotoPage.payload.command.pageIndex], ['gotoDocPage', 3]);
  assert.equal(gotoPage.envelope.targetid, 's-1', 'a step with "to" goes to that user alone');
});

test('the teacher answers the students', async (t) => {
  const handup = { api: 'userState', actorId: 's-1', states: { cmd: 'handup', result: 1, needAck: 0 } };

  await t.test('a raised hand is taken after the answer delay: permission, then the hand lowered', () => {
    const { timers, teacher, streams } = setup({ speed: 2 });
    teacher.load({ start: 'now', reactions: { handupDelay: 3 }, steps: [] });
    joinStudent(teacher);
    studentSends(teacher, handup);
    timers.advance(1499);
    assert.equal(streams().length, 0);
    timers.advance(1);
    const [grant, lower] = streams();
    assert.deepEqual(grant.payload, { api: 'userState', actorId: 's-1', version: 1, states: { cmd: 'authorize', result: true, needAck: 1, showBar: true, docMode: 0 } });
    assert.deepEqual(lower.payload.states, { cmd: 'handup', result: false });
    assert.equal(lower.payload.actorId, 's-1');
  });

  const others = [
    { name: 'hand-up answer "lower" only lowers the hand', reactions: { handup: 'lower', handupDelay: 0 }, payload: handup, apis: [['userState', 'handup']] },
    { name: 'hand-up answer "ignore" sends nothing', reactions: { handup: 'ignore', handupDelay: 0 }, payload: handup, apis: [] },
    { name: 'a lowered hand needs no answer', reactions: { handupDelay: 0 }, payload: { ...handup, states: { cmd: 'handup', result: 0 } }, apis: [] },
    { name: 'a join before the teacher is in class gets no answer', reactions: {}, payload: { api: 'join', actorId: 's-1', actorType: 'student' }, apis: [] },
  ];
  for (const c of others) {
    await t.test(c.name, () => {
      const { timers, teacher, streams } = setup();
      teacher.load({ start: 'now', reactions: c.reactions, steps: [] });
      joinStudent(teacher);
      studentSends(teacher, c.payload);
      timers.advance(10000);
      assert.deepEqual(streams().map((s) => [s.payload.api, s.payload.states && s.payload.states.cmd].filter(Boolean)), c.apis);
    });
  }

  await t.test('a student\'s join is acknowledged to that student once the teacher is in class', () => {
    const { timers, teacher, streams } = setup();
    teacher.load({ start: 'now', steps: [{ do: 'join' }] });
    joinStudent(teacher, 'sid-1', 's-1');
    joinStudent(teacher, 'sid-2', 's-2');
    timers.advance(1);
    const before = streams().length;
    studentSends(teacher, { api: 'join', actorId: 's-2', actorType: 'student', version: 7 }, 'sid-2', 's-2');
    const answers = streams().slice(before);
    assert.deepEqual(answers.map((a) => a.payload.api), ['joinAck', 'addStream']);
    for (const a of answers) {
      assert.deepEqual(a.to, { sids: ['sid-2'] });
      assert.equal(a.envelope.targetid, 's-2');
    }
    assert.equal(answers[0].payload.actorId, 't-9001');
    assert.equal(answers[0].payload.version, 7);
  });

  await t.test('a document sync request gets the asked document\'s page, or else the open documents, the active one last', () => {
    const reopenAll = [
      ['openDoc', 'd1', undefined, undefined, 's-1'],
      ['gotoDocPage', 'd1', 4, 2, 's-1'],
      ['openDoc', 'd2', undefined, undefined, 's-1'],
      ['gotoDocPage', 'd2', 0, 0, 's-1'],
    ];
    const cases = [
      // An open document: only its page and step, so the student does not ask again for ever.
      { docID: 'd1', want: [['gotoDocPage', 'd1', 4, 2, 's-1']] },
      { docID: 'd2', want: [['gotoDocPage', 'd2', 0, 0, 's-1']] },
      // Closed, unknown or unnamed: everything open.
      { docID: 'd3', want: reopenAll },
      { docID: undefined, want: reopenAll },
    ];
    for (const { docID, want } of cases) {
      const { timers, teacher, streams } = setup();
      teacher.load({ start: 'now', steps: [{ do: 'openDoc', docID: 'd1' }, { do: 'openDoc', docID: 'd2' }, { do: 'gotoPage', docID: 'd1', page: 4, step: 2 }, { do: 'openDoc', docID: 'd3' }, { do: 'removeDoc', docID: 'd3' }] });
      joinStudent(teacher);
      timers.advance(1);
      const before = streams().length;
      studentSends(teacher, { api: 'onlineDoc', version: '1.0', command: { cmd: 'requestDocSync', docID, from: 's-1', needAck: false } });
      const answers = streams().slice(before).map((s) => [s.payload.command.cmd, s.payload.command.docID, s.payload.command.pageIndex,
        s.payload.command.stepIndex === undefined ? undefined : s.payload.command.stepIndex, s.envelope.targetid]);
      assert.deepEqual(answers, want, `docID ${docID}`);
    }
  });

  await t.test('reports and acknowledgements are kept; strangers are not heard', () => {
    const { timers, teacher } = setup();
    teacher.load({ start: 'now', steps: [{ do: 'quiz', id: 9 }] });
    joinStudent(teacher);
    timers.advance(1);
    studentSends(teacher, { api: 'onlineTest', version: 1, command: { cmd: 'report', id: 9, mode: 0, args: { qid: 'q1', qoption: 'B' } } });
    studentSends(teacher, { api: 'userState', actorId: 's-1', version: 1, states: { cmd: 'authorizeAck', result: 1 } });
    studentSends(teacher, { api: 'redPacket', version: '1.0', command: { cmd: 'reportRP', targetid: 't-9001', args: { score: 5 } } });
    studentSends(teacher, { api: 'onlineTest', version: 1, command: { cmd: 'report', id: 9, args: {} } }, 'sid-unknown', 's-9');
    const snap = teacher.snapshot();
    assert.deepEqual(snap.quiz.answers, [{ student: 's-1', id: 9, args: { qid: 'q1', qoption: 'B' } }]);
    assert.deepEqual(snap.acks, [{ student: 's-1', result: 1 }]);
    assert.deepEqual(snap.redPacketReports, [{ student: 's-1', args: { score: 5 } }]);
  });
});

test('steps about students', async (t) => {
  await t.test('awards add to the service totals and tell the whole room', () => {
    const { timers, teacher, calls } = setup();
    teacher.load({ start: 'now', steps: [{ do: 'award', count: 2 }, { do: 'award', student: 's-1' }] });
    joinStudent(teacher, 'sid-1', 's-1');
    joinStudent(teacher, 'sid-2', 's-2');
    timers.advance(1);
    const awards = calls.filter((c) => c.event === 'award').map((c) => c.args[0].message.data[0]);
    assert.deepEqual(awards.map((a) => [a.targetid, a.currentcnt, a.rcnt]), [['s-1', 2, 2], ['s-2', 2, 2], ['s-1', 1, 3]]);
    assert.equal(teacher.classroom.awards.get('s-1').count, 3);
  });

  await t.test('a step about every student is skipped while nobody is there', () => {
    const { timers, teacher, calls, lines } = setup();
    teacher.load({ start: 'now', steps: [{ do: 'authorize' }] });
    timers.advance(1);
    assert.equal(calls.length, 0);
    assert.ok(lines.some((l) => l.what === 'skip' && l.do === 'authorize'));
  });

  await t.test('a student who left is no longer addressed', () => {
    const { timers, teacher, calls } = setup();
    teacher.load({ start: 'now', steps: [{ after: 1, do: 'classStart' }] });
    joinStudent(teacher, 'sid-1', 's-1');
    joinStudent(teacher, 'sid-2', 's-2');
    teacher.onLine({ type: 'disconnect', nsp: '/control', sid: 'sid-1', reason: 'transport close' });
    timers.advance(1000);
    assert.deepEqual(calls[0].to.sids, ['sid-2']);
  });
});

test('a document address that is a path is on the service', () => {
  const { timers, teacher, streams } = setup();
  teacher.load({ start: 'now', steps: [
    { do: 'openDoc', docID: 'p1', docType: 3, docUrl: '/pages/picture/bands.png' },
    { do: 'openDoc', docID: 'p2', docUrl: 'https://elsewhere.test/a.png' },
    { do: 'openDoc', docID: 'p3' },
  ] });
  joinStudent(teacher);
  timers.advance(1);
  const urls = streams().filter((s) => s.payload.command && s.payload.command.cmd === 'openDoc').map((s) => s.payload.command.docUrl);
  assert.deepEqual(urls, ['http://127.0.0.1:1/pages/picture/bands.png', 'https://elsewhere.test/a.png',
    'http://127.0.0.1:1/pages/courseware/index.html?doc=p3']);
});

test('a "draw" step strokes the open document\'s page on the whiteboard', () => {
  const { timers, teacher, lines } = setup();
  const strokes = [];
  teacher.whiteboard = { stroke: (send, who) => { strokes.push({ ...send, teacher: who.id }); return true; } };
  teacher.load({ start: 'now', steps: [
    { do: 'draw' },
    { do: 'openDoc', docID: 'doc-9' },
    { do: 'gotoPage', page: 3 },
    { do: 'draw', color: 0x00ff00, width: 4, points: [[1, 2], [3, 4]] },
    { do: 'draw', docID: 'doc-2', page: 5 },
  ] });
  timers.advance(1);
  assert.deepEqual(strokes.map((s) => [s.document, s.page, s.color, s.width, s.points]), [
    ['whiteboard', 1, 0xD50000, 12, [[300, 300], [700, 300]]],
    ['doc-9', 3, 0x00ff00, 4, [[1, 2], [3, 4]]],
    ['doc-2', 5, 0xD50000, 12, [[300, 300], [700, 300]]],
  ]);
  assert.ok(strokes.every((s) => s.teacher === teacher.teacher.id));
  assert.equal(lines.filter((l) => l.what === 'send' && l.event === 'whiteboard').length, 3);

  // Without a whiteboard server the step sends nothing.
  const bare = setup();
  bare.teacher.load({ start: 'now', steps: [{ do: 'draw' }] });
  bare.timers.advance(1);
  assert.ok(!bare.lines.some((l) => l.what === 'send'));
});

test('timeline: absurd speeds never give a timer node would fire at once', () => {
  const { MAX_TIMER_MS } = tool('teacher/teacher');
  const { speedInRange } = tool('teacher/scenario');
  // A speed that got past the checks (a direct override) still schedules within the timers' range.
  const { timers, calls, teacher } = setup({ speed: 1e-300 });
  const delays = [];
  const setTimeout = timers.setTimeout;
  timers.setTimeout = (fn, ms) => {
    delays.push(ms);
    return setTimeout(fn, ms);
  };
  teacher.load({ start: 'now', steps: [{ at: 1, do: 'classStart' }] });
  joinStudent(teacher);
  timers.advance(1000);
  assert.equal(calls.filter((c) => c.event === 'stream').length, 0, 'nothing plays at once');
  assert.ok(delays.length > 0);
  for (const ms of delays) assert.ok(Number.isFinite(ms) && ms >= 0 && ms <= MAX_TIMER_MS, `delay ${ms}`);
  // Settings and scenario files are held to a sane range.
  for (const bad of [0, -1, 1e-300, 1e300, Infinity, NaN, '2']) assert.equal(speedInRange(bad), false, String(bad));
  for (const good of [0.001, 0.05, 1, 40, 1000]) assert.equal(speedInRange(good), true, String(good));
  assert.throws(() => parseScenario({ speed: 1e9, steps: [] }), /from 0.001 to 1000/);
});

test('timeline: a step that waits for a student holds the class until the student did it', async (t) => {
  const scenario = (atMost) => ({
    start: 'now',
    steps: [
      { at: 1, do: 'chat', text: 'before' },
      { at: 2, do: 'chat', text: 'held', waitFor: { student: 'chatPicture', atMost } },
      { at: 3, do: 'chat', text: 'after' },
    ],
  });
  // When each of the teacher's lines went out, by text.
  const said = (calls) => Object.fromEntries(calls.filter((c) => c.event === 'chat').map((c) => [c.message.message, c.at]));
  const pictureFrom = (teacher) => teacher.onLine({ type: 'event', nsp: '/chat', sid: 'sid-1', event: 'message', args: [{ mtype: 'picture', message: '{}' }] });

  await t.test('the student is late: the step and the ones after it move by the wait', () => {
    const { timers, calls, teacher, lines } = setup();
    teacher.load(scenario(10));
    timers.advance(4500);
    assert.deepEqual(said(calls), { before: 1000 }, 'held');
    assert.ok(lines.some((l) => l.what === 'waits' && l.for === 'chatPicture'));
    pictureFrom(teacher);
    // The server answers the picture (its handler runs after the line) before the held step goes.
    assert.deepEqual(said(calls), { before: 1000 }, 'not within the line of the picture');
    timers.advance(1000);
    assert.deepEqual(said(calls), { before: 1000, held: 4500, after: 5500 }, 'the spacing after it as written');
  });

  await t.test('the student was early: nothing waits', () => {
    const { timers, calls, teacher } = setup();
    teacher.load(scenario(10));
    timers.advance(500);
    pictureFrom(teacher);
    timers.advance(3000);
    assert.deepEqual(said(calls), { before: 1000, held: 2000, after: 3000 });
  });

  await t.test('no student does it: the step goes at most "atMost" late', () => {
    const { timers, calls, teacher } = setup();
    teacher.load(scenario(5));
    timers.advance(20000);
    assert.deepEqual(said(calls), { before: 1000, held: 7000, after: 8000 });
  });

  await t.test('a scenario names only facts the service sees', () => {
    assert.throws(() => parseScenario({ steps: [{ do: 'chat', waitFor: { student: 'dance', atMost: 1 } }] }), /waitFor.student/);
    assert.throws(() => parseScenario({ steps: [{ do: 'chat', waitFor: { student: 'chat', atMost: -1 } }] }), /atMost/);
  });
});
