// Records every class the service runs as action logs: what the control server sends to a room
// becomes the room's log, from its first message until the scripted teacher finishes or
// "recordingEnd". A teacher starting again begins a new recording of the room.
'use strict';

const { ActionLogRecorder } = require('../../actionlog/recorder');

const AWARD = 2;

function attachRecording({ broadcasts, lines, classroom, commands, env }) {
  const dir = env.QVT_CLASSROOM_RECORDINGS;
  const recordings = new Map();
  const finished = new Map();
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
    else if (event === 'stream') r.message(to, message);
  });

  function end(room) {
    const r = recordings.get(room);
    if (!r) return [];
    r.end();
    recordings.delete(room);
    finished.set(room, r.files);
    return r.files;
  }

  if (lines) {
    lines.on('line', (line) => {
      if (!line || line.type !== 'teacher') return;
      if (line.what === 'finished') [...recordings.keys()].forEach(end);
      if (line.what === 'start') finished.clear();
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
