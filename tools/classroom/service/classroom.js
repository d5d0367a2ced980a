// What the HTTP API and the scripted teacher share: the class, and the award totals the teacher gives
// and the award queries answer. Emits "class" when the class changes, and the students' HTTP answers
// ("rollCallAnswer", "rollCallRegister", "quizAnswer") for the teacher.
'use strict';

const EventEmitter = require('events');
const classes = require('./classes');

class Classroom extends EventEmitter {
  constructor(klass = classes.makeClass({})) {
    super();
    this.klass = klass;
    this.awards = new Map();
    // Classmates who joined naming a group of the class: user id -> group id.
    this.joinedGroups = new Map();
  }

  setClass(klass) {
    this.klass = klass;
    this.awards.clear();
    this.joinedGroups.clear();
    this.emit('class', klass);
  }

  get roomUUID() {
    return classes.roomUUID(this.klass);
  }

  // Adds `count` to a user's total; answers the new total.
  addAward(userId, name, count) {
    const entry = this.awards.get(userId) || { name: name || '', count: 0 };
    if (name) entry.name = name;
    entry.count += count;
    this.awards.set(userId, entry);
    return entry.count;
  }
}

module.exports = { Classroom };
