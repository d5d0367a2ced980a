// Large classes on the local service: how full the class already is when a student arrives.
//
// A class may give "joinOnlineCount" (a whole number >= 0): the online count that the control
// channel's join acknowledgement reports, as if that many were in the class before the student. The
// room takes the first non-zero count as the one its capacity rule is judged on, so a programming
// class over its capacity needs a full class at the join; later "onlineCount" steps only move the
// count. A class without the field leaves the count to the control channel (its members, or what a
// test set with "controlConfig").
'use strict';

function joinCountOf(klass) {
  const n = klass ? klass.joinOnlineCount : undefined;
  return Number.isInteger(n) && n >= 0 ? n : null;
}

// commands: the server's command table; the control channel installs "controlConfig" after the
// service, so the class is applied once everything is installed and again whenever it changes.
function attachLargeClass({ classroom, commands, out = () => {} }) {
  let applied = null; // the count this file set, so a class without the field can hand it back
  const apply = () => {
    if (typeof commands.controlConfig !== 'function') return;
    const count = joinCountOf(classroom.klass);
    if (count === null && applied === null) return;
    applied = count;
    commands.controlConfig({ onlineCounts: count }, () => {});
    out({ type: 'largeClass', joinOnlineCount: count });
  };
  classroom.on('class', apply);
  setImmediate(apply);
  return { apply };
}

module.exports = { attachLargeClass, joinCountOf };
