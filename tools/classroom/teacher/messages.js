// What the teacher sends for each scenario step, as a list of sends:
//   {kind: "stream", mtype: "stream" | "class", payload, target}   a control-channel message
//   {kind: "event", event, args, target}                          a raw control event
//   {kind: "chat", text} / {kind: "notice", text}                 chat room traffic
//   {kind: "award", userId, name, count, animation}               an award (event plus service totals)
// target is "" for the whole room or one user id.
'use strict';

const { LECTURER, lecturerStreamId } = require('../service/grouped');

const TEACHER_ROLE = 2; // local role numbers
const WIRE_ROLE_TEACHER = '1'; // role on the control channel's wire

// Stream ids end in "_1" (camera) or "_4" (screen); the user is the part before that.
function teacherStreamId(c, kind = 1) {
  return `_${c.klass.roomId}_${c.teacher.id}_${kind}`;
}

// A student's camera under the id its client publishes on the class's line: "<id>_1" on trtc,
// "<app>_<room>_<id>_1" on zego and zundra (the app parts only in a light-weight class; zundra then
// repeats the app before the user).
function studentStreamId(c, studentId) {
  const large = c.klass.roomType === 3 || c.klass.roomType === 4;
  const line = large ? c.klass.coMicStreamService : c.klass.streamService;
  if (line === 'trtc') return `${studentId}_1`;
  const app = c.klass.lightWeight ? c.klass.appId : '';
  const room = c.roomUUID || c.klass.roomId;
  if (line === 'zundra' && app) return `${app}_${room}_${app}_${studentId}_1`;
  return `${app}_${room}_${studentId}_1`;
}

function media(action, fields = {}) {
  return { kind: 'media', action, ...fields };
}

// The students a step is about: its "student" (an id, or a list of ids), else every student present.
function studentsOf(step, c) {
  if (typeof step.student === 'string') return [step.student];
  if (Array.isArray(step.student)) return step.student.map(String);
  return c.students.map((s) => s.id);
}

// A grouped class's classmate joins naming his group ("group": a group id of the class) as the
// client does: the room id, "_" and the group id.
function groupOf(step, c) {
  if (typeof step.group !== 'string' || !step.group) return {};
  const group = (c.klass.groups || []).find((g) => String(g.group_id) === step.group);
  return { groupId: `${c.klass.roomId}_${step.group}`, groupName: group ? String(group.group_name || '') : '' };
}

function targetOf(step) {
  return typeof step.to === 'string' && step.to !== 'all' ? step.to : '';
}

// The question the local quiz page shows when a scenario names none.
function quizArgs(id) {
  return { type: 1, tid: id, title: 'Which fraction is the largest?', options: ['1/2', '1/3', '1/4', '2/3'], seconds: 60 };
}

function stream(payload, target = '', mtype = 'stream') {
  return { kind: 'stream', mtype, payload, target };
}

function presence(c) {
  return {
    userid: c.teacher.id,
    username: c.teacher.name,
    avatar: c.teacher.avatar || '',
    role: WIRE_ROLE_TEACHER,
    device: 1,
    unixtime: String(c.nowSeconds()),
    onlinecounts: c.students.length + 1,
  };
}

function joinMessage(c, api = 'join') {
  return {
    api,
    actorId: c.teacher.id,
    actorName: c.teacher.name,
    actorType: 'teacher',
    appId: c.klass.appId,
    roomId: c.roomUUID,
    streamService: c.klass.streamService,
    version: 7,
    canTalk: 1,
  };
}

function addStreamMessage(c, playMode = '1') {
  return {
    api: 'addStream',
    appId: c.klass.appId,
    roomId: c.roomUUID,
    actorId: c.teacher.id,
    actorName: c.teacher.name,
    actorType: 'teacher',
    streamUrl: teacherStreamId(c),
    streamType: '3',
    playMode: String(playMode),
    streamService: c.klass.streamService,
    newScreenShare: 0,
    version: 1,
    // A large class plays the teacher's camera over the real-time engine on stage, whole (fill mode 1).
    ...(isLargeClass(c) ? { teacherStreamUrl: teacherStreamId(c), screenStreamUrl: '', teacherstreamfillmode: 1 } : {}),
  };
}

function isLargeClass(c) {
  return c.klass.roomType === 3 || c.klass.roomType === 4;
}

function classMessage(c, cmdtype) {
  return {
    appid: c.klass.appId,
    className: c.klass.roomName || '',
    classType: String(c.klass.roomType),
    cmdtype,
    roomId: c.roomUUID,
    userId: c.teacher.id,
    time: c.nowSeconds(),
  };
}

function docCommand(cmd, fields) {
  return { api: 'onlineDoc', version: '1.0', command: { cmd, needAck: false, requestID: 0, ...fields } };
}

function withActor(c, message) {
  return { ...message, actorId: c.teacher.id };
}

function openDocSends(c, doc, target) {
  const sends = [
    stream(withActor(c, docCommand('openDoc', {
      docID: doc.docID, docUrl: doc.docUrl, docName: doc.docName, docType: doc.docType, type: doc.type,
      backupUrls: doc.backupUrls,
    })), target),
  ];
  if (doc.page !== undefined) {
    sends.push(stream(withActor(c, docCommand('gotoDocPage', { docID: doc.docID, pageIndex: doc.page, stepIndex: doc.step || 0 })), target));
  }
  return sends;
}

function userState(studentId, states) {
  return { api: 'userState', actorId: studentId, version: 1, states };
}

const BUILDERS = {
  join(step, c) {
    c.state.joined = true;
    const sends = [{ kind: 'event', event: 'join_room', args: [presence(c)], target: '' }, stream(joinMessage(c))];
    if (step.stream !== false) {
      c.state.streaming = true;
      // A small class's teacher sits in its seat unless the step says otherwise (play mode 1 there is
      // the full-screen stage).
      const seatMode = c.klass.roomType === 2 ? '2' : '1';
      c.state.teacherPlayMode = step.playMode === undefined ? seatMode : String(step.playMode);
      sends.push(stream(addStreamMessage(c, c.state.teacherPlayMode)));
      sends.push(media('publish', { streamId: teacherStreamId(c), mediaKind: 1 }));
    }
    return sends;
  },
  leave(step, c) {
    c.state.joined = false;
    const sends = [];
    if (c.state.streaming) {
      c.state.streaming = false;
      sends.push(stream({ api: 'removeStream', streamUrl: teacherStreamId(c), streamType: '3', streamService: c.klass.streamService }));
    }
    sends.push(stream({ api: 'leave', appId: c.klass.appId, roomId: c.roomUUID, actorId: c.teacher.id, actorType: 'teacher', version: 1 }));
    sends.push({ kind: 'event', event: 'leave_room', args: [{ userid: c.teacher.id, username: c.teacher.name, role: WIRE_ROLE_TEACHER, device: 1, unixtime: String(c.nowSeconds()) }], target: '' });
    sends.push(media('stop'));
    return sends;
  },
  // The teacher's screen as a second stream ("on": false ends it).
  screenShare(step, c) {
    const on = step.on !== false;
    return [media(on ? 'publish' : 'unpublish', { streamId: teacherStreamId(c, 4), mediaKind: 4 }),
      stream({ api: 'screenshare', version: 1, cmd: on ? 'start' : 'stop', param: teacherStreamId(c, 4) })];
  },
  // The teacher's camera (or screen, "kind": 4) stops reaching the students, as a stalled stream
  // would; "on": false lets it flow again.
  freeze(step, c) {
    return [media('freeze', { streamId: teacherStreamId(c, step.kind === 4 ? 4 : 1), on: step.on !== false })];
  },
  // A live line of a large class: "kill" (the default) cuts it off, "restart" brings it back.
  line(step) {
    return [media(step.action === 'restart' ? 'lineRestart' : 'lineKill', { lineId: String(step.line || '') })];
  },
  // A signalling message carried as side information with the teacher's next video frame.
  side(step) {
    if (!step.payload || typeof step.payload !== 'object') return [];
    return [media('side', { text: JSON.stringify(step.payload) })];
  },
  // Puts students on stage (play mode 3) and plays their cameras; "on": false sends them back to their seats.
  onStage(step, c) {
    const on = step.on !== false;
    const sends = [];
    for (const id of studentsOf(step, c)) {
      sends.push(stream({ api: 'changeStream', streamUrl: studentStreamId(c, id), streamType: '1', playMode: on ? 3 : 2 }, id));
      sends.push(media(on ? 'play' : 'stopPlay', { userId: id }));
    }
    return sends;
  },
  // Scripted classmates ("student": ids, "name": {id: name}, "group": their group in a grouped class)
  // join and publish camera test cards through the media service; "on": false ends their streams and
  // they leave.
  classmate(step, c) {
    const on = step.on !== false;
    const sends = [];
    for (const id of studentsOf(step, c)) {
      const name = (step.name && step.name[id]) || id;
      const streamUrl = studentStreamId(c, id);
      if (on) {
        sends.push({ ...stream({ api: 'join', actorId: id, actorName: name, actorType: 'student', appId: c.klass.appId, roomId: c.roomUUID, version: 7, ...groupOf(step, c) }), from: id });
        sends.push(media('classmatePublish', { userId: id, userName: name, streamId: streamUrl }));
        sends.push({ ...stream({ api: 'addStream', appId: c.klass.appId, roomId: c.roomUUID, actorId: id, actorName: name, actorType: 'student',
          streamUrl, streamType: '1', playMode: '2', streamService: c.klass.streamService, version: 1 }), from: id });
      } else {
        sends.push({ ...stream({ api: 'removeStream', actorId: id, streamUrl, streamType: '1', streamService: c.klass.streamService }), from: id });
        sends.push(media('classmateStop', { userId: id }));
        sends.push({ ...stream({ api: 'leave', appId: c.klass.appId, roomId: c.roomUUID, actorId: id, actorType: 'student', version: 1 }), from: id });
      }
    }
    return sends;
  },
  // The two-teacher class's lecturer publishes his camera on the media service, on a line of its own
  // that "/kestrel/live_stream" names (service/grouped.js); "on": false ends it.
  lecturer(step, c) {
    if (step.on === false) return [media('lecturerStop', { userId: LECTURER.id })];
    return [media('lecturerPublish', { userId: LECTURER.id, userName: LECTURER.name, liveId: LECTURER.liveId,
      streamId: lecturerStreamId(LECTURER), room: c.roomUUID })];
  },
  // The teacher's gather mode: "cmd" start, end, openmp3 ("url", a path alone is on this service;
  // "ispause") or mp3control ("play").
  gather(step, c) {
    const command = { cmd: String(step.cmd || 'start'), needAck: '0' };
    if (typeof step.url === 'string') command.url = step.url.startsWith('/') ? `${c.base}${step.url}` : step.url;
    if (step.ispause !== undefined) command.ispause = step.ispause ? 1 : 0;
    if (step.play !== undefined) command.play = step.play ? 1 : 0;
    return [stream({ api: 'gatherMode', command, version: 1 })];
  },
  classStart(step, c) {
    c.state.classStatus = 2;
    return [stream(classMessage(c, 'start'), '', 'class')];
  },
  classEnd(step, c) {
    c.state.classStatus = 3;
    const sends = [stream(classMessage(c, 'end'), '', 'class')];
    if (step.expire) sends.push({ kind: 'event', event: 'room_expired', args: [{ lessonid: c.roomUUID }], target: '' });
    return sends;
  },
  openDoc(step, c) {
    const doc = {
      docID: String(step.docID || 'doc-1'),
      // An address starting with "/" is on this service.
      docUrl: typeof step.docUrl === 'string' && step.docUrl.startsWith('/') ? `${c.base}${step.docUrl}`
        : String(step.docUrl || `${c.base}/pages/courseware/index.html?doc=${encodeURIComponent(step.docID || 'doc-1')}`),
      docName: String(step.docName || 'Lesson slides'),
      docType: step.docType === undefined ? 1 : step.docType,
      type: step.type === undefined ? 1 : step.type,
      backupUrls: Array.isArray(step.backupUrls) ? step.backupUrls : [],
      page: step.page === undefined ? 0 : step.page,
      step: step.step || 0,
    };
    c.state.docs.set(doc.docID, doc);
    c.state.activeDoc = doc.docID;
    return openDocSends(c, doc, targetOf(step));
  },
  gotoPage(step, c) {
    const doc = c.state.docs.get(String(step.docID || c.state.activeDoc || ''));
    if (!doc) return [];
    doc.page = Number(step.page) || 0;
    doc.step = Number(step.step) || 0;
    return [stream(withActor(c, docCommand('gotoDocPage', { docID: doc.docID, pageIndex: doc.page, stepIndex: doc.step })), targetOf(step))];
  },
  scrollPage(step, c) {
    const doc = c.state.docs.get(String(step.docID || c.state.activeDoc || ''));
    if (!doc) return [];
    return [stream(withActor(c, docCommand('scrollPage', { docID: doc.docID, pageIndex: doc.page, rate: Number(step.rate) || 0 })), targetOf(step))];
  },
  removeDoc(step, c) {
    const id = String(step.docID || c.state.activeDoc || '');
    if (!c.state.docs.delete(id)) return [];
    if (c.state.activeDoc === id) c.state.activeDoc = c.state.docs.size ? Array.from(c.state.docs.keys()).pop() : null;
    return [stream(withActor(c, docCommand('removeDoc', { docID: id })), targetOf(step))];
  },
  // Document and drawing permission for students.
  authorize(step, c) {
    const result = step.result !== false;
    return studentsOf(step, c).map((id) => stream(userState(id, {
      cmd: 'authorize', result, needAck: step.needAck === false ? 0 : 1, showBar: step.showBar !== false, docMode: step.docMode || 0,
    }), targetOf(step)));
  },
  answerState(step, c) {
    return studentsOf(step, c).map((id) => stream(userState(id, { cmd: 'answerState', result: step.result !== false }), targetOf(step)));
  },
  // The teacher lowers (result false) or raises a student's hand.
  handup(step, c) {
    return studentsOf(step, c).map((id) => stream(userState(id, { cmd: 'handup', result: step.result === true }), targetOf(step)));
  },
  award(step, c) {
    const count = step.count === undefined ? 1 : Number(step.count);
    return studentsOf(step, c).map((id) => ({ kind: 'award', userId: id, name: c.nameOf(id), count, animation: step.animation || 1 }));
  },
  mute(step, c) {
    const all = step.student === undefined;
    const ids = all ? [''] : studentsOf(step, c);
    const sends = [];
    for (const id of ids) {
      if (step.audio !== undefined) {
        sends.push(stream({ api: 'muteAudio', muted: !!step.audio, forAll: all, actorId: id, version: '1' }, targetOf(step)));
      }
      if (step.video !== undefined) {
        sends.push(stream({ api: 'muteVideo', muted: !!step.video, allUser: all, actorId: id }, targetOf(step)));
      }
    }
    return sends;
  },
  rollCall(step, c) {
    const id = String(step.id || `rollcall-${c.state.nextId++}`);
    c.state.rollCall = { id, answers: [] };
    return [stream({ api: 'signIn', version: 1, command: { cmd: 'signIn', id, teacherId: c.teacher.id, duration: step.duration === undefined ? 30 : step.duration } }, targetOf(step))];
  },
  rollCallEnd(step) {
    return [stream({ api: 'signOut', version: 1, command: { cmd: 'signOut' } }, targetOf(step))];
  },
  quiz(step, c) {
    const id = step.id === undefined ? c.state.nextId++ : step.id;
    c.state.quiz = { id, answers: [] };
    return [stream({
      api: 'onlineTest', actorId: c.teacher.id, version: 1,
      command: { cmd: step.cmd || 'start', id, mode: step.mode || 0, url: step.url || `${c.base}/interaction/quiz/${id}`, args: step.args || quizArgs(id), add_value: step.addValue || 0 },
    }, targetOf(step))];
  },
  quizEnd(step, c) {
    const id = step.id === undefined ? (c.state.quiz ? c.state.quiz.id : 0) : step.id;
    return [stream({ api: 'onlineTest', actorId: c.teacher.id, version: 1, command: { cmd: step.cmd || 'stop', id, mode: 0, args: {} } }, targetOf(step))];
  },
  // "redPacket" opens the red-packet page; with "api" "redEnvelope" the in-class red packet and its results.
  redPacket(step, c) {
    const api = step.api === 'redEnvelope' ? 'redEnvelope' : 'redPacket';
    if (api === 'redEnvelope') {
      return [stream({ api, version: '1.0', command: { cmd: step.cmd || 'start', args: step.args || {} } }, targetOf(step))];
    }
    return [stream({ api, version: '1.0', command: { cmd: step.cmd || 'start', mode: step.mode || 1, args: { interactionId: c.state.nextId++, ...(step.args || {}) } } }, targetOf(step))];
  },
  // One straight stroke of the teacher on a document's whiteboard page (the open document's by
  // default), in board units of a 1024 × 768 board.
  draw(step, c) {
    const doc = String(step.docID || c.state.activeDoc || 'whiteboard');
    const page = step.page === undefined ? (c.state.docs.get(doc) || { page: 1 }).page : Number(step.page) || 0;
    const points = Array.isArray(step.points) ? step.points : [[300, 300], [700, 300]];
    return [{ kind: 'whiteboard', document: doc, page, points, color: Number(step.color) || 0xD50000, width: Number(step.width) || 12 }];
  },
  // "from": a classmate {"id", "name"} instead of the teacher; "picture": {"path" (on this service),
  // "width", "height"} sends a picture message.
  chat(step, c) {
    const from = step.from && typeof step.from === 'object' && step.from.id ? { id: String(step.from.id), name: String(step.from.name || step.from.id) } : null;
    const p = step.picture && typeof step.picture === 'object' && typeof step.picture.path === 'string' && step.picture.path.startsWith('/') ? step.picture : null;
    const picture = p ? { url: `${c.base}${p.path}`, name: p.path.slice(p.path.lastIndexOf('/') + 1), width: Number(p.width) || 0, height: Number(p.height) || 0 } : null;
    return [{ kind: 'chat', text: String(step.text === undefined ? '' : step.text), from, picture }];
  },
  // Bans ("enable", the default) or releases the class's students ("target" "students"), everyone ("0") or one user id.
  chatBan(step) {
    return [{ kind: 'chatBan', target: String(step.target === undefined ? 'students' : step.target), enable: step.enable !== false }];
  },
  notice(step) {
    return [{ kind: 'notice', text: String(step.text === undefined ? '' : step.text) }];
  },
  // The classroom tools: "timer" ("cmd" start/pause/continue/close/sync, "seconds", "state"), "dice"
  // ("cmd" open/start/close, "number"), "responder" ("cmd" start/result/close, "id", "timeout",
  // "winuserid", "winusername").
  timer(step, c) {
    const command = { cmd: step.cmd || 'start' };
    if (step.seconds !== undefined) command.seconds = step.seconds;
    if (step.state !== undefined) command.state = step.state;
    return [stream({ api: 'timer', version: '1.0', actorId: c.teacher.id, command }, targetOf(step))];
  },
  dice(step, c) {
    const command = { cmd: step.cmd || 'start' };
    if (step.number !== undefined) command.number = step.number;
    return [stream({ api: 'dice', version: '1.0', actorId: c.teacher.id, command }, targetOf(step))];
  },
  responder(step, c) {
    const command = { cmd: step.cmd || 'start' };
    for (const key of ['id', 'timeout', 'winuserid', 'winusername']) if (step[key] !== undefined) command[key] = step[key];
    if (command.cmd === 'start' && command.id === undefined) command.id = `race-${c.state.nextId++}`;
    return [stream({ api: 'responder', version: '1.0', actorId: c.teacher.id, command }, targetOf(step))];
  },
  // The large class's stage: "streamType" 2 invites the "student" (the first one present by default),
  // 0 ends the stage; "prompt" 1 asks the student first.
  authorizeStream(step, c) {
    const actorId = typeof step.student === 'string' ? step.student : (c.students[0] || {}).id || '';
    const payload = { api: 'authorizeStream', version: '1.0', actorId, streamType: step.streamType === undefined ? 2 : step.streamType, prompt: step.prompt === undefined ? 1 : step.prompt };
    if (step.fillMode !== undefined) payload.teacherstreamfillmode = step.fillMode;
    // The teacher watches the student on stage (and stops at the end).
    const type = payload.streamType;
    const watch = type === 0 ? 'stopPlay' : type === 2 || type === 3 ? 'play' : null;
    return [stream(payload, targetOf(step)), ...(actorId && watch ? [media(watch, { userId: actorId })] : [])];
  },
  // The keep-alive of the student on stage.
  pingStreamTalker(step, c) {
    const actorId = typeof step.student === 'string' ? step.student : (c.students[0] || {}).id || '';
    return [stream({ api: 'pingStreamTalker', version: '1.0', actorId }, targetOf(step))];
  },
  // Hand-up opened ("enabled" 1, the default) or closed (0).
  enableTalk(step) {
    return [stream({ api: 'enableTalk', version: '1.0', enabled: step.enabled === undefined ? 1 : step.enabled }, targetOf(step))];
  },
  removeStream(step) {
    return [stream({ api: 'removeStream', version: '1.0' }, targetOf(step))];
  },
  repushStream(step) {
    return [stream({ api: 'repushStream', version: '1.0' }, targetOf(step))];
  },
  // The room's online count as the channel announces it ("count").
  onlineCount(step) {
    return [{ kind: 'event', event: 'online_counts', args: [{ onlinecounts: Number(step.count || 0) }], target: '' }];
  },
  // Any stream payload, as given.
  stream(step) {
    if (!step.payload || typeof step.payload !== 'object') return [];
    return [stream(step.payload, targetOf(step), step.mtype === 'class' ? 'class' : 'stream')];
  },
  // Any control event, as given.
  event(step) {
    if (typeof step.event !== 'string' || !step.event) return [];
    return [{ kind: 'event', event: step.event, args: Array.isArray(step.args) ? step.args : [], target: targetOf(step) }];
  },
};

function buildSends(step, c) {
  const builder = BUILDERS[step.do];
  return builder ? builder(step, c) : [];
}

module.exports = {
  TEACHER_ROLE,
  WIRE_ROLE_TEACHER,
  buildSends,
  joinMessage,
  addStreamMessage,
  openDocSends,
  userState,
  docCommand,
  withActor,
  stream,
  teacherStreamId,
  studentStreamId,
};
