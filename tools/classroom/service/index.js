// The local classroom service inside server.js: the HTTP API on the same port as socket.io, and the
// scripted teacher. Settings come from the environment:
//
//   QVT_CLASSROOM_CLASS      class file (JSON), or the name of one in service/classes ("grouped-class");
//                            the sample class when unset
//   QVT_CLASSROOM_SCENARIO   scenario file, or the name of one in tools/classroom/scenarios; none: no teacher
//   QVT_CLASSROOM_SPEED      time scale of every scenario (10 plays a 30 s class in 3 s)
//   QVT_APISecretKey         request-signing secret; QVT_IMSign the chat request's fixed sign
//   QVT_MEDIA_SECRET         the secret of the media tokens handed out as the kits' user signatures
//   QVT_CLASSROOM_RECORDINGS folder where each class run is recorded as action logs (none: not recorded);
//                            an ended recording is stored for replay (service/recording.js), which
//                            "/replay/status" and "/stream/info" then report
//   QVT_CLASSROOM_MEDIA      "1" makes the recorded media (/media/testcard.mp4, .m3u8) at start-up
//   QVT_PROXY_SIGN_KEY       the proxy service's sign key (the built-in default when unset)
//   QVT_OssAppKey            the app key that signs object-storage token requests
//   QVT_CLASSROOM_REPORT_BASE the UI's report base address ("/client/get/report/base"): a name of
//                            service/ui.js's REPORT_BASES ("allowed", "http", "host", …) or an address
//
// The report endpoints ("critical.gif", "common.gif", "mediaDevice.gif", "device.gif", "netQuality.gif",
// any "*.gif") record each beacon ("/_test/beacons"); "/tool/sts/gettoken" hands out credentials for the
// local object storage (tools/objectstore), whose objects "/_test/objects" lists.
//
// Test control commands (JSON lines on stdin, answered like the server's own):
//   {"cmd":"serviceClass","class":{…}|"file":"…"|"name":"…"}  replaces the class (over the sample's defaults);
//                            a class with "status" 3 (ended) has the teacher's class end in its room's history
//   {"cmd":"serviceReportBase","base":"http"|"https://…"}  the report base address handed out next
//   {"cmd":"serviceRequests","path":"…","clear":true}     the recorded HTTP requests
//   {"cmd":"serviceAnswer","path":"…","status":500,"contentType":"text/html","body":…,"times":1}
//   {"cmd":"serviceAnswer","clear":true}
//   {"cmd":"teacherLoad","scenario":{…}|"name"|"file":"…","speed":10}   (its "class" overrides the class)
//   {"cmd":"teacherStart"} {"cmd":"teacherStop"} {"cmd":"teacherUnload"} {"cmd":"teacherState"}
//   {"cmd":"teacherStep","step":{"do":"gotoPage","page":2}}  one step now
//   media commands: tools/media/service.js
//   {"cmd":"recordingEnd","room":"…"}   ends the recording of a room (all without "room"): {"files":[…]}
//   {"cmd":"recordingState"}            {"recordings":{room:[files]}}
//   offline packages under "/offline/" and their commands: see service/offline.js
'use strict';

const path = require('path');
const classes = require('./classes');
const { Classroom } = require('./classroom');
const { ClassroomAPI } = require('./api');
const { UIEndpoints } = require('./ui');
const { ObjectStore } = require('../../objectstore/store');
const { MediaLibrary } = require('./media');
const { Teacher } = require('../teacher/teacher');
const { parseScenario, loadScenarioFile, speedInRange, MIN_SPEED, MAX_SPEED } = require('../teacher/scenario');
const { serverTransport } = require('../teacher/transport');
const { attachWhiteboard } = require('../../whiteboard/service');
const pages = require('./pages');
const { attachMedia } = require('../../media/service');
const { TeacherMedia } = require('../../media/teacher');
const { attachRecording } = require('./recording');
const { attachOffline } = require('./offline');
const { LiveLines } = require('./lines');

const SCENARIO_DIR = path.join(__dirname, '..', 'scenarios');
const CLASS_DIR = path.join(__dirname, 'classes');
const SCENARIO_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;

// A scenario named without a path is looked up in the scenarios folder only.
function scenarioPath(nameOrPath) {
  if (SCENARIO_NAME.test(nameOrPath) && !nameOrPath.endsWith('.json')) return path.join(SCENARIO_DIR, `${nameOrPath}.json`);
  return nameOrPath;
}

// Likewise a class named without a path is one of service/classes.
function classPath(nameOrPath) {
  if (SCENARIO_NAME.test(nameOrPath) && !nameOrPath.endsWith('.json')) return path.join(CLASS_DIR, `${nameOrPath}.json`);
  return nameOrPath;
}

function speedFrom(value) {
  if (value === undefined || value === null || value === '') return undefined;
  const n = Number(value);
  if (!speedInRange(n)) throw new Error(`bad speed ${JSON.stringify(value)}: a number from ${MIN_SPEED} to ${MAX_SPEED}`);
  return n;
}

function serverBase(httpServer, tls) {
  const a = httpServer.address();
  if (!a || typeof a !== 'object') return '';
  let host = a.address;
  if (host === '0.0.0.0') host = '127.0.0.1';
  if (host === '::') host = '::1';
  if (host.includes(':')) host = `[${host}]`;
  return `${tls ? 'https' : 'http'}://${host}:${a.port}`;
}

// Puts the class's chat notice and history into the chat server, when there is one.
function seedChat(commands, klass) {
  const noop = () => {};
  if (typeof commands.chatNotice === 'function' && klass.chat.notice) commands.chatNotice({ text: String(klass.chat.notice) }, noop);
  if (typeof commands.chatHistory === 'function' && Array.isArray(klass.chat.history) && klass.chat.history.length) {
    commands.chatHistory({ messages: klass.chat.history }, noop);
  }
}

function createService({ commands, out, lines, httpServer, tls = false, env = process.env, broadcasts }) {
  const klass = env.QVT_CLASSROOM_CLASS ? classes.loadClassFile(classPath(env.QVT_CLASSROOM_CLASS)) : classes.makeClass({});
  const classroom = new Classroom(klass);
  const objectStore = new ObjectStore({ appKey: env.QVT_OssAppKey || undefined, out });
  objectStore.listen().then((endpoint) => out({ type: 'objectstore', endpoint, dir: objectStore.dir }));
  const media = attachMedia({ commands, out, env });
  let liveLines = null;
  const api = new ClassroomAPI({ classroom, out, env, objectStore, pullList: () => (liveLines ? liveLines.pullList() : []) });
  const ui = new UIEndpoints({ classroom, out, env });
  Object.assign(api.routes.exact, ui.routes());
  { const grouped = new (require('./grouped').GroupedEndpoints)({ classroom, out }); Object.assign(api.routes.exact, grouped.routes()); api.routes.prefixed.unshift(...grouped.prefixed()); }
  { const chatHttp = new (require('./chat-http').ChatHTTP)({ classroom, out }); Object.assign(api.routes.exact, chatHttp.routes()); chatHttp.attach(commands); }
  const recordedMedia = new MediaLibrary({ out, eager: env.QVT_CLASSROOM_MEDIA === '1' });
  const teacherMedia = new TeacherMedia({ media, classroom, out });
  const teacher = new Teacher({
    media: teacherMedia,
    classroom,
    transport: serverTransport(commands),
    out,
    base: () => serverBase(httpServer, tls),
    speed: speedFrom(env.QVT_CLASSROOM_SPEED),
  });
  // A class whose status says it ended (3) has its end in its room's history, once per room; the
  // control server is attached after this service, so until it is there the seed waits a turn.
  const endedRooms = new Set();
  const seedEnded = () => {
    if (classroom.klass.status !== 3 || endedRooms.has(classroom.roomUUID)) return;
    if (typeof commands.controlPush !== 'function') {
      setImmediate(seedEnded);
      return;
    }
    endedRooms.add(classroom.roomUUID);
    teacher.recordEnded();
  };
  seedEnded();
  // A scenario may shape the class it runs in (a large class with its live lines).
  const loadScenario = (scenario, options) => {
    if (scenario.klass) classroom.setClass(classes.checkClass(classes.mergeClass(classroom.klass, scenario.klass)));
    if (scenario.klass && scenario.klass.chat) seedChat(commands, classroom.klass);
    const summary = teacher.load(scenario, options);
    if (scenario.klass) seedEnded();
    return summary;
  };
  if (env.QVT_CLASSROOM_SCENARIO) loadScenario(loadScenarioFile(scenarioPath(env.QVT_CLASSROOM_SCENARIO)));
  liveLines = new LiveLines({ classroom, media, out });
  require('./largeclass').attachLargeClass({ classroom, commands, out });
  lines.on('line', (line) => teacher.onLine(line));
  seedChat(commands, klass);
  const whiteboard = attachWhiteboard({ classroom, commands, out, base: () => serverBase(httpServer, tls), env });
  teacher.whiteboard = whiteboard;
  commands.teacherMedia = (cmd, reply) => reply({ media: teacherMedia.snapshot() });
  attachRecording({ broadcasts, lines, classroom, commands, env, objectStore, recordedMedia, out });
  const offline = attachOffline({
    commands,
    out,
    resources: () => (teacher.scenario ? teacher.scenario.resources : null),
    klass: () => classroom.klass,
    base: () => serverBase(httpServer, tls),
  });

  commands.serviceClass = (cmd, reply) => {
    if (cmd.file !== undefined || cmd.class !== undefined || cmd.name !== undefined) {
      let next;
      if (cmd.file !== undefined) next = classes.loadClassFile(String(cmd.file));
      else if (cmd.name !== undefined) next = classes.loadClassFile(classPath(String(cmd.name)));
      else next = classes.makeClass(cmd.class);
      classroom.setClass(next);
      seedChat(commands, next);
      seedEnded();
    }
    reply({ class: classroom.klass, roomUUID: classroom.roomUUID });
  };
  commands.serviceReportBase = (cmd, reply) => {
    const answer = cmd.base === undefined ? { reportBaseUrl: ui.reportBase, mode: ui.reportBaseMode } : ui.setReportBase(cmd.base);
    if (cmd.base !== undefined) out({ type: 'reportBase', ...answer });
    reply(answer);
  };
  commands.serviceRequests = (cmd, reply) => {
    reply({ requests: api.requests({ path: cmd.path, clear: !!cmd.clear }) });
  };
  commands.serviceAnswer = (cmd, reply) => {
    if (cmd.clear) api.clearOverrides();
    else api.override(cmd);
    reply({});
  };
  commands.teacherLoad = (cmd, reply) => {
    let scenario;
    if (typeof cmd.scenario === 'string') scenario = loadScenarioFile(scenarioPath(cmd.scenario));
    else if (cmd.file !== undefined) scenario = loadScenarioFile(String(cmd.file));
    else scenario = parseScenario(cmd.scenario);
    reply({ scenario: loadScenario(scenario, { speed: speedFrom(cmd.speed) }) });
  };
  commands.teacherStart = (cmd, reply) => reply({ started: teacher.start() });
  commands.teacherStop = (cmd, reply) => {
    teacher.stop();
    reply({});
  };
  commands.teacherUnload = (cmd, reply) => {
    teacher.unload();
    teacherMedia.close();
    reply({});
  };
  commands.teacherState = (cmd, reply) => reply({ teacher: teacher.snapshot() });
  commands.teacherStep = (cmd, reply) => {
    const [step] = parseScenario({ steps: [cmd.step] }, 'teacherStep').steps;
    reply({ sent: teacher.perform(step, 'command') });
  };

  return { api, ui, teacher, classroom, whiteboard, media, handle: (req, res) => {
    if ((req.url || '').startsWith('/media/') && (req.method === 'GET' || req.method === 'HEAD')) {
      recordedMedia.serve(req, res, decodeURIComponent((req.url || '').split('?')[0]));
      return true;
    }
    // The recorded video of a stored class ("/stream/info" names it): the teacher's test card.
    const replayVideo = /^\/replay\/([A-Za-z0-9_.-]+)\.mp4$/.exec((req.url || '').split('?')[0]);
    if (replayVideo && (req.method === 'GET' || req.method === 'HEAD')) {
      const replay = classroom.replays && classroom.replays.get(replayVideo[1]);
      if (replay && replay.state === 'stored' && replay.media.length) {
        recordedMedia.serve(req, res, '/media/testcard.mp4');
        return true;
      }
    }
    return pages.handle(req, res, out) || require('./exercise').handle(req, res, out) || offline.handle(req, res) || whiteboard.handle(req, res) || ui.handle(req, res)
      || api.handle(req, res);
  } };
}

// For server.js: answers the HTTP handler, or ends the process with a clear message when the class
// or scenario cannot be read.
function install(ctx) {
  try {
    return createService(ctx).handle;
  } catch (e) {
    process.stderr.write(`classroom service: ${e.message}\n`);
    process.exit(2);
  }
  return null;
}

module.exports = install;
module.exports.createService = createService;
module.exports.scenarioPath = scenarioPath;
module.exports.classPath = classPath;
