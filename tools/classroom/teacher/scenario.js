// Scenario files: a timeline of what the teacher sends, and how the teacher answers the students.
//
//   {"name": "...", "start": "join" | "now", "speed": 1,
//    "teacher": {"id": "...", "name": "..."},                 optional, else the class's teacher
//    "reactions": {"join": true, "handup": "accept" | "lower" | "ignore", "handupDelay": 1,
//                  "docSync": true, "chatReply": "text" | null},
//    "class": {...},                                          optional overrides of the class it runs in
//    "steps": [{"at": 0, "do": "join"}, {"after": 1.5, "do": "classStart"}, ...]}
//
// A step's time is "at" seconds from the start, or "after" seconds after the previous step (0 when
// neither is given). "start" "join" starts the clock when the first student joins the room.
// A step may wait for a student: {"waitFor": {"student": "chat" | "chatPicture" | "rollCallAnswer",
// "atMost": 5}} holds it (and every later step with it) until a student has done that since the last
// step that waited for it, or for at most "atMost" seconds past its time. A student on a slow machine
// then meets the class in the order it was written.
'use strict';

const fs = require('fs');

const STEP_KINDS = new Set([
  'join', 'leave', 'classStart', 'classEnd',
  'openDoc', 'gotoPage', 'scrollPage', 'removeDoc',
  'authorize', 'answerState', 'handup', 'award', 'mute',
  'rollCall', 'rollCallEnd', 'quiz', 'quizEnd', 'redPacket',
  'chat', 'chatBan', 'notice', 'stream', 'event', 'screenShare', 'side', 'onStage', 'line', 'draw', 'freeze',
  'timer', 'dice', 'responder', 'classmate', 'gather', 'lecturer',
  'authorizeStream', 'pingStreamTalker', 'enableTalk', 'removeStream', 'repushStream', 'onlineCount',
]);

const HANDUP_ANSWERS = new Set(['accept', 'lower', 'ignore']);

const STUDENT_FACTS = new Set(['chat', 'chatPicture', 'rollCallAnswer']);

const DEFAULT_REACTIONS = { join: true, handup: 'accept', handupDelay: 1, docSync: true, chatReply: null };

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function seconds(value, where) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) {
    throw new Error(`${where} must be a number of seconds >= 0`);
  }
  return value;
}

// Answers the checked scenario with each step's time from the start ("time", seconds), in order.
// Speeds beyond these make no class a person could follow, and push the teacher's timers out of range.
const MIN_SPEED = 0.001;
const MAX_SPEED = 1000;

function speedInRange(speed) {
  return typeof speed === 'number' && Number.isFinite(speed) && speed >= MIN_SPEED && speed <= MAX_SPEED;
}

function parseScenario(value, source = 'scenario') {
  if (!isPlainObject(value)) throw new Error(`${source}: not a JSON object`);
  if (!Array.isArray(value.steps)) throw new Error(`${source}: "steps" must be an array`);
  const start = value.start === undefined ? 'join' : value.start;
  if (start !== 'join' && start !== 'now') throw new Error(`${source}: "start" must be "join" or "now"`);
  const speed = value.speed === undefined ? 1 : value.speed;
  if (!speedInRange(speed)) {
    throw new Error(`${source}: "speed" must be a number from ${MIN_SPEED} to ${MAX_SPEED}`);
  }
  if (value.teacher !== undefined && (!isPlainObject(value.teacher) || typeof value.teacher.id !== 'string' || !value.teacher.id)) {
    throw new Error(`${source}: "teacher" must be an object with a non-empty "id"`);
  }
  if (value.class !== undefined && !isPlainObject(value.class)) throw new Error(`${source}: "class" must be an object`);
  if (value.reactions !== undefined && !isPlainObject(value.reactions)) {
    throw new Error(`${source}: "reactions" must be an object`);
  }
  const reactions = { ...DEFAULT_REACTIONS, ...(value.reactions || {}) };
  if (!HANDUP_ANSWERS.has(reactions.handup)) throw new Error(`${source}: "reactions.handup" must be accept, lower or ignore`);
  seconds(reactions.handupDelay, `${source}: "reactions.handupDelay"`);

  if (value.resources !== undefined) {
    const r = value.resources;
    if (!isPlainObject(r) || typeof r.courseware !== 'string' || !/^[A-Za-z0-9_-]+$/.test(r.courseware)) {
      throw new Error(`${source}: "resources.courseware" must be a plain name`);
    }
    if (r.runtime !== undefined && (typeof r.runtime !== 'string' || !/^[A-Za-z0-9._-]+$/.test(r.runtime))) {
      throw new Error(`${source}: "resources.runtime" must be a version text`);
    }
    if (r.media !== undefined && (!Array.isArray(r.media) || r.media.some((m) => typeof m !== 'string' || !/^[A-Za-z0-9_-]+\.mp3$/.test(m)))) {
      throw new Error(`${source}: "resources.media" must be a list of "<name>.mp3"`);
    }
  }

  let previous = 0;
  const steps = value.steps.map((step, i) => {
    const where = `${source}: step ${i + 1}`;
    if (!isPlainObject(step)) throw new Error(`${where}: not an object`);
    if (!STEP_KINDS.has(step.do)) throw new Error(`${where}: unknown "do" ${JSON.stringify(step.do)}`);
    if (step.at !== undefined && step.after !== undefined) throw new Error(`${where}: give "at" or "after", not both`);
    let time = previous;
    if (step.at !== undefined) {
      time = seconds(step.at, `${where}: "at"`);
      if (time < previous) throw new Error(`${where}: "at" ${time} comes before the previous step (${previous})`);
    } else if (step.after !== undefined) {
      time = previous + seconds(step.after, `${where}: "after"`);
    }
    previous = time;
    if (step.waitFor !== undefined) {
      const w = step.waitFor;
      if (!isPlainObject(w) || !STUDENT_FACTS.has(w.student)) {
        throw new Error(`${where}: "waitFor.student" must be one of ${Array.from(STUDENT_FACTS).join(', ')}`);
      }
      seconds(w.atMost, `${where}: "waitFor.atMost"`);
    }
    return { ...step, time, index: i };
  });
  return { parsed: true, name: typeof value.name === 'string' ? value.name : source, start, speed, teacher: value.teacher, klass: value.class, reactions, steps, resources: value.resources };
}

function loadScenarioFile(path) {
  let value;
  try {
    value = JSON.parse(fs.readFileSync(path, 'utf8'));
  } catch (e) {
    throw new Error(`cannot read scenario ${path}: ${e.message}`);
  }
  return parseScenario(value, path);
}

module.exports = { STEP_KINDS, STUDENT_FACTS, DEFAULT_REACTIONS, MIN_SPEED, MAX_SPEED, speedInRange, parseScenario, loadScenarioFile };
