// Records every class the service runs as action logs: what the control server sends to a room
// becomes the room's log, from its first message until the scripted teacher finishes or
// "recordingEnd". A teacher starting again begins a new recording of the room.
//
// When a recording ends, the class is stored for replay in the local object storage: its logs under
// "script/<room>/" (the earlier files in one zip archive, the last one plain; a single file zipped) and
// the teacher's recorded media (the test card) under "media/<room>/" as
// "1_<room>_<teacher id>_0_<begin ms>_<duration ms>.mp4", begin and duration those of the class. The
// key's user id is a number: a teacher whose id is not one gets no media (a line says so).
// `classroom.replays` holds each room's replay: {state: "storing"|"stored", logs: [keys], media: [keys]}.
'use strict';

const fs = require('fs');
const path = require('path');
const { ActionLogRecorder } = require('../../actionlog/recorder');
const { zip } = require('./zip');

const AWARD = 2;

// A relayed stream message comes in its envelope ({userid, mtype, targetid, message: "<JSON>"}); the log
// keeps the signalling message itself, the JSON with its "api" (class state changes, "mtype" "class",
// carry none: a replay passes them by, the log's own "start" and "end" items mark the class).
function streamMessage(message) {
  if (message && typeof message === 'object' && typeof message.message === 'string' && message.mtype !== undefined) return message.message;
  return message;
}

// The begin time (Unix ms) in a log file's name "<room>_t_<ms>.log".
function fileTime(file) {
  const m = /_t_(\d+)\.log$/.exec(file);
  return m ? Number(m[1]) : NaN;
}

async function storeReplay({ room, files, endTime, objectStore, recordedMedia, classroom, out }) {
  const replay = { state: 'storing', logs: [], media: [] };
  classroom.replays.set(room, replay);
  try {
    const logs = files.map((f) => ({ name: path.basename(f), data: fs.readFileSync(f) }));
    const zipped = logs.length > 1 ? logs.slice(0, -1) : logs;
    const plain = logs.length > 1 ? logs.slice(-1) : [];
    if (zipped.length) {
      const key = `script/${room}/${room}_logs.zip`;
      objectStore.putLocal(key, zip(zipped));
      replay.logs.push(key);
    }
    for (const log of plain) {
      const key = `script/${room}/${log.name}`;
      objectStore.putLocal(key, log.data);
      replay.logs.push(key);
    }
    const begin = files.length ? fileTime(files[0]) : NaN;
    const teacher = String((classroom.klass.teacher || {}).id || '');
    if (!/^\d+$/.test(teacher)) {
      out({ type: 'replay', room, media: false, reason: `teacher id ${JSON.stringify(teacher)} is not a number` });
    } else if (!Number.isFinite(begin)) {
      out({ type: 'replay', room, media: false, reason: 'no log file' });
    } else if (recordedMedia) {
      await recordedMedia.prepare().catch(() => {});
      const card = recordedMedia.dir ? path.join(recordedMedia.dir, 'testcard.mp4') : '';
      if (card && fs.existsSync(card)) {
        const duration = Math.max(1, endTime - begin);
        const key = `media/${room}/1_${room}_${teacher}_0_${begin}_${duration}.mp4`;
        objectStore.putLocal(key, fs.readFileSync(card));
        replay.media.push(key);
      } else {
        out({ type: 'replay', room, media: false, reason: 'no recorded media (ffmpeg)' });
      }
    }
  } catch (e) {
    out({ type: 'replay', room, error: e.message });
  }
  replay.state = 'stored';
  out({ type: 'replay', room, state: 'stored', logs: replay.logs, media: replay.media });
}

function attachRecording({ broadcasts, lines, classroom, commands, env, objectStore = null, recordedMedia = null, out = () => {} }) {
  const dir = env.QVT_CLASSROOM_RECORDINGS;
  const recordings = new Map();
  const finished = new Map();
  if (!classroom.replays) classroom.replays = new Map();
  if (!dir || !broadcasts) return null;
  const itemsPerFile = Number(env.QVT_CLASSROOM_RECORDING_ITEMS) || undefined;

  function recorderOf(room) {
    let r = recordings.get(room);
    if (!r) {
      r = new ActionLogRecorder({ dir, roomUUID: room, itemsPerFile });
      const k = classroom.klass || {};
      r.begin({ roomId: k.roomId, title: k.title }, '');
      recordings.set(room, r);
    }
    return r;
  }

  broadcasts.on('control', ({ room, event, message, to }) => {
    if (!room || finished.has(room)) return;
    let r;
    try {
      r = recorderOf(room);
    } catch (e) {
      return;  // a room id that cannot be a file name is not recorded
    }
    if (event === 'award') r.control(AWARD, message && message.message !== undefined ? message.message : message);
    else if (event === 'stream') r.message(to, streamMessage(message));
  });

  function end(room) {
    const r = recordings.get(room);
    if (!r) return [];
    r.end();
    recordings.delete(room);
    finished.set(room, r.files);
    if (objectStore) {
      storeReplay({ room, files: r.files.slice(), endTime: Date.now(), objectStore, recordedMedia, classroom, out });
    }
    return r.files;
  }

  if (lines) {
    lines.on('line', (line) => {
      if (!line || line.type !== 'teacher') return;
      if (line.what === 'finished') [...recordings.keys()].forEach(end);
      if (line.what === 'start') {
        finished.clear();
        classroom.replays.clear();
      }
    });
  }

  commands.recordingEnd = (cmd, reply) => {
    const rooms = cmd.room !== undefined ? [String(cmd.room)] : [...recordings.keys()];
    reply({ files: rooms.flatMap(end) });
  };
  commands.recordingState = (cmd, reply) => {
    const all = {};
    for (const [room, files] of finished) all[room] = files;
    for (const [room, r] of recordings) all[room] = r.files;
    reply({ recordings: all });
  };
  process.on('exit', () => recordings.forEach((r) => r.end()));
  return { recordings };
}

module.exports = { attachRecording };
