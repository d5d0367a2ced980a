// The class the local service runs: a class file (JSON) over built-in defaults, and the user and class
// configurations ("data" of "/service/ini/user" and "/service/ini/class") made from it.
'use strict';

const fs = require('fs');
const { makeToken, secretFrom } = require('../../media/token');

const SAMPLE_CLASS = {
  roomId: '20001',
  appId: '1001',
  roomName: 'Sample class',
  // Host room types: 1 one-to-one, 2 small class, 3 large class, 4 large programming class,
  // 5 grouped class, 6 two-teacher class.
  roomType: 2,
  // 1 not started, 2 in class, 3 ended.
  status: 2,
  lightWeight: false,
  streamService: 'trtc',
  coMicStreamService: 'trtc',
  whiteboard: { host: '127.0.0.1', port: 0, newScribble: true },
  // server: the control and chat server address answered by "/service/chat"; null is this service.
  chat: { server: null, notice: '', history: [] },
  teacher: { id: 't-9001', name: 'Teacher Lin', avatar: '' },
  student: { id: 's-1001', name: 'Student Wang', token: 'local-student-token', avatar: '' },
  teacherConfig: { studentmirror: false, studentmicallow: true },
  groups: [],
  classConfig: {},
  userConfig: {},
  answers: {},
};

const STATUSES = new Set([1, 2, 3]);
const ROOM_TYPES = new Set([1, 2, 3, 4, 5, 6]);
const STREAM_SERVICES = new Set(['zego', 'trtc', 'zundra', 'agora']);

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Objects merge key by key (one level deeper for the nested sections); anything else replaces.
function mergeClass(base, overrides) {
  const result = { ...base };
  for (const [key, value] of Object.entries(overrides || {})) {
    result[key] = isPlainObject(value) && isPlainObject(base[key]) ? { ...base[key], ...value } : value;
  }
  return result;
}

function checkClass(c) {
  const errors = [];
  const text = (key) => {
    if (typeof c[key] !== 'string' || c[key].trim() === '') errors.push(`"${key}" must be a non-empty text`);
  };
  text('roomId');
  text('appId');
  if (!ROOM_TYPES.has(c.roomType)) errors.push('"roomType" must be 1 to 6');
  if (!STATUSES.has(c.status)) errors.push('"status" must be 1 (not started), 2 (in class) or 3 (ended)');
  if (!STREAM_SERVICES.has(c.streamService)) errors.push('"streamService" must be zego, trtc, zundra or agora');
  if (!isPlainObject(c.teacher) || typeof c.teacher.id !== 'string' || !c.teacher.id) {
    errors.push('"teacher.id" must be a non-empty text');
  }
  if (usesZundra(c)) {
    for (const role of ['teacher', 'student']) {
      const id = isPlainObject(c[role]) ? c[role].id : undefined;
      if (typeof id === 'string' && !/^[1-9][0-9]{0,17}$/.test(id)) errors.push(`"${role}.id" must be a number for the zundra line`);
    }
  }
  if (!isPlainObject(c.whiteboard)) errors.push('"whiteboard" must be an object');
  if (!isPlainObject(c.chat)) errors.push('"chat" must be an object');
  for (const key of ['classConfig', 'userConfig', 'answers', 'teacherConfig']) {
    if (!isPlainObject(c[key])) errors.push(`"${key}" must be an object`);
  }
  if (!Array.isArray(c.groups)) errors.push('"groups" must be an array');
  if (c.liveLines !== undefined && (!Array.isArray(c.liveLines) || !c.liveLines.every((id) => typeof id === 'string' && /^[A-Za-z0-9_-]{1,32}$/.test(id)))) {
    errors.push('"liveLines" must be an array of line ids (letters, digits, "_" and "-")');
  }
  if (errors.length) throw new Error(`bad class: ${errors.join('; ')}`);
  return c;
}

// The in-house engine of the "zundra" line knows users by number: its classes get numeric default ids.
const ZUNDRA_IDS = { teacher: '9001', student: '1001' };

function usesZundra(c) {
  return c.streamService === 'zundra' || c.coMicStreamService === 'zundra';
}

function makeClass(overrides) {
  const c = mergeClass(SAMPLE_CLASS, overrides);
  if (usesZundra(c)) {
    for (const role of Object.keys(ZUNDRA_IDS)) {
      const given = isPlainObject(overrides) && isPlainObject(overrides[role]) && 'id' in overrides[role];
      if (!given && isPlainObject(c[role])) c[role] = { ...c[role], id: ZUNDRA_IDS[role] };
    }
  }
  return checkClass(c);
}

function loadClassFile(path) {
  let value;
  try {
    value = JSON.parse(fs.readFileSync(path, 'utf8'));
  } catch (e) {
    throw new Error(`cannot read class file ${path}: ${e.message}`);
  }
  if (!isPlainObject(value)) throw new Error(`class file ${path} does not hold a JSON object`);
  return makeClass(value);
}

// The identifier the room uses on the signalling paths.
function roomUUID(c) {
  return c.lightWeight ? `${c.roomId}_${c.appId}` : c.roomId;
}

// Keys whose value is null in the overrides are left out of the answer.
function applyOverrides(data, overrides) {
  const result = { ...data };
  for (const [key, value] of Object.entries(overrides || {})) {
    if (value === null) delete result[key];
    else result[key] = value;
  }
  return result;
}

function userConfigData(c, base) {
  return applyOverrides(
    {
      businessServerUrl: base,
      reportServerUrl: base,
      uploadVideoServerUrl: `${base}/upload`,
      isOpenHttpDns: false,
      isSpuerClass: false,
    },
    c.userConfig,
  );
}

// The kits' user signatures are media-service tokens of the user asking (see tools/media/token.js).
function mediaToken(userId, c) {
  const ttl = c.mediaTokenTtl === undefined ? undefined : Number(c.mediaTokenTtl);
  return makeToken(secretFrom(process.env), String(userId || ''), { ttl });
}

// extras: keys the service adds for this class (its live lines), under the class's own overrides.
function classConfigData(c, base, userId, extras = {}) {
  const wb = c.whiteboard;
  const coMic = c.coMicStreamService || c.streamService;
  return applyOverrides(
    {
      streamService: c.streamService,
      streamSdkAppId: '1400000001',
      streamSdkSignKey: mediaToken(userId, c),
      streamSdkBusinessType: 0,
      videomirrormode: 0,
      studentMicAllow: 1,
      mirroring_status: 0,
      seatResolution: '320*240',
      seatCaptureBitrate: 300000,
      seatFps: 15,
      previewResolution: '640*480',
      previewCaptureBitrate: 600000,
      previewCaptureFps: 15,
      encodedResolution: '1280*720',
      captureBitrate: 1200000,
      captureFps: 15,
      gatherCaptureBitrate: 800000,
      gatherCaptureFps: 15,
      gatherEncodedResolution: '640*480',
      lightLevel: c.lightWeight ? 1 : 0,
      recordurl: '',
      scribbleServerUrl: String(wb.host || ''),
      newScribbleServerUrl: String(wb.host || ''),
      scribbleport: String(wb.port === undefined || wb.port === null ? '' : wb.port),
      newScribble: wb.newScribble === false ? 'false' : 'true',
      vodUrls: '',
      replayServerUrl: `${base}/replay`,
      innerInstId: c.appId,
      onlinetestUrl: `${base}/pages/quiz/index.html`,
      newOnlinetestAnswerUrl: `${base}/question/result`,
      lianMaiStreamService: coMic,
      lianMaiStreamServiceNew: coMic,
      lianMaiStreamSdkAppId: '1400000002',
      lianMaiStreamSdkSignKey: mediaToken(userId, c),
      trtcAppId: '1400000003',
      trtcBizId: '1',
      trtcSdkAppId: '1400000003',
      trtcUserId: userId || '',
      trtcUserSig: mediaToken(userId, c),
      trtcUserSubId: userId ? `${userId}_sub` : '',
      trtcUserSubSig: mediaToken(userId ? `${userId}_sub` : '', c),
      whiteboardBackground: '',
      large_online_nums: 0,
      musicmode: 0,
      isCamera: 1,
      ipad_layout: 0,
      displayOnlineCount: 1,
      randomRollCall: `${base}/interaction/randomrollcall`,
      studentExercisesUrl: `${base}/interaction/exercises`,
      watermark_status: 0,
      watermark_type: 0,
      watermark_text: '',
      watermark_time: 0,
      app_background_url: '',
      isEvaluate: 0,
      smallClassMode: c.roomType === 2 ? 1 : 0,
      ...extras,
    },
    c.classConfig,
  );
}

module.exports = {
  SAMPLE_CLASS,
  makeClass,
  mergeClass,
  checkClass,
  loadClassFile,
  roomUUID,
  userConfigData,
  classConfigData,
};
