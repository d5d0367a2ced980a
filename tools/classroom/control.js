// The "/control" namespace of the local classroom service: the control server's side of the control
// channel (credentials, rooms, relayed signalling, missed messages, history), scriptable from a test
// or the demo.
//
// Installed by server.js on socket.io 2.x. Every control event a client sends is printed like any
// other event ({"type":"event","nsp":"/control",…}); events outside the protocol fall through to the
// generic handling (echoed acknowledgements). Commands (JSON lines on stdin):
//
//   {"cmd":"controlConfig","auth":"accept"|"reject"|"silent"|"late","tokens":[…],"codes":[…],
//    "echoCredentials":bool,"refuseConnect":N,"holdConnect":bool,"onlineCounts":N}
//       auth "silent" acknowledges "authenticate" but sends no verdict; "late" judges like "accept",
//       but only after it answered the connection's next "join_room" (a service whose credential
//       check ends later, so a join sent right behind the credentials is refused); "tokens"/"codes", when given,
//       are the only credentials accepted; echoCredentials puts the request into the verdict's
//       "data"; refuseConnect refuses the next N namespace connections with an error packet;
//       holdConnect leaves new namespace connections unanswered; onlineCounts fixes the count the
//       join acknowledgement reports. Only the keys given change.
//   {"cmd":"controlRule","event":"join_room","mode":"answer"|"withhold"|"silent"|"items","items":[…]}
//       how the acknowledgement of one control event is answered: normally, kept until
//       "controlRelease" ("withhold"; a withheld "cache_message" also holds back its copies), never
//       ("silent"), or with exactly the given items.
//   {"cmd":"controlRelease","event":"…"}   answers the withheld acknowledgements (of one event or all)
//   {"cmd":"controlPush","event":"stream","messages":[…],"room":"…","store":true,"sid":"…"}
//       emits the event once per message (each message the only item) to the room's members (to
//       every "/control" socket without "room", to one socket with "sid"); with "store", stream
//       messages are also kept in the room's log, so "cache_message" hands them out later.
//   {"cmd":"controlHistory","room":"…","messages":[…]}  appends to what "history_message" answers
//   {"cmd":"controlState"}                 answers {"control":{auth, rooms, members, withheld}}
//   {"cmd":"controlReset"}                 back to the initial state
//
// Dropping connections is the generic "drop", a server-side namespace disconnect "disconnect".
'use strict';

const shared = require('./namespace');

const { text, interceptEvents } = shared;

const CONTROL_EVENTS = new Set([
  'authenticate', 'join_room', 'cache_message', 'history_message', 'stream', 'class', 'fast_api', 'netstate',
]);

function initialState() {
  return {
    auth: 'accept',
    tokens: null,
    codes: null,
    echoCredentials: false,
    refuseConnect: 0,
    holdConnect: false,
    onlineCounts: null,
    rules: {},
    withheld: [],
    rooms: {},
  };
}

module.exports = function installControl({ io, out, commands, toWire, fromWire, engine, broadcasts }) {
  if (engine !== 'v2') return;
  let state = initialState();
  const nsp = io.of('/control');


  function room(id) {
    const key = text(id);
    if (!state.rooms[key]) state.rooms[key] = { log: [], history: [] };
    return state.rooms[key];
  }

  // `respond` sends the answer (it may emit events before acknowledging).
  function answer(event, ack, respond) {
    const rule = state.rules[event] || { mode: 'answer' };
    switch (rule.mode) {
      case 'withhold':
        state.withheld.push({ event, run: respond });
        return;
      case 'silent':
        return;
      case 'items':
        if (typeof ack === 'function') ack(...fromWire(rule.items || []));
        return;
      default:
        respond();
    }
  }

  function member(socket) {
    return socket.control || {};
  }

  function members(roomId) {
    return Object.values(nsp.sockets).filter((s) => member(s).joined && member(s).room === roomId);
  }

  function notice(socket, extra) {
    const m = member(socket);
    return {
      userid: m.userid,
      username: m.username,
      device: m.device,
      role: m.role,
      unixtime: String(Math.floor(Date.now() / 1000)),
      ...extra,
    };
  }

  // Messages to one user or several ("a,b"), or to the rest of the room for an empty target.
  function relay(socket, event, message) {
    const m = member(socket);
    const targets = text(message.targetid).split(',').map((t) => t.trim()).filter((t) => t);
    const receivers = members(m.room).filter((s) => s !== socket &&
      (targets.length === 0 || targets.includes(text(member(s).userid))));
    receivers.forEach((s) => s.emit(event, message));
    if (broadcasts) broadcasts.emit('control', { room: m.room, event, message, to: targets.join(',') });
  }

  // The verdict on a connection's credentials ("late" judges like "accept").
  function judge(socket, info) {
    if (shared.accepts(state.auth === 'late' ? { ...state, auth: 'accept' } : state, info)) {
      socket.control = { ...member(socket), authed: true };
      socket.emit('authenticated', state.echoCredentials ? { code: 0, data: info } : { code: 0 });
    } else {
      socket.emit('unauthenticated', state.echoCredentials
        ? { code: 1, message: 'invalid credential', data: info }
        : { code: 1, message: 'invalid credential' });
    }
  }

  const handlers = {
    authenticate(socket, info, ack) {
      if (state.auth === 'late') {
        socket.control = { ...member(socket), lateVerdict: () => judge(socket, info) };
      } else if (state.auth !== 'silent') {
        judge(socket, info);
      }
      answer('authenticate', ack, () => typeof ack === 'function' && ack({ code: 0 }));
    },
    join_room(socket, info, ack) {
      const late = member(socket).lateVerdict;
      if (late) {
        delete socket.control.lateVerdict;
        answer('join_room', ack, () => typeof ack === 'function' && ack({ code: 401, message: 'not authenticated' }));
        late();
        return;
      }
      if (!member(socket).authed) {
        answer('join_room', ack, () => typeof ack === 'function' && ack({ code: 401, message: 'not authenticated' }));
        return;
      }
      const roomId = text(info.room);
      socket.control = {
        ...member(socket),
        room: roomId,
        userid: text(info.userid),
        username: text(info.username),
        avatar: text(info.avatar),
        device: info.device,
        role: info.role,
        joined: true,
      };
      socket.join(roomId);
      const count = state.onlineCounts !== null ? state.onlineCounts : members(roomId).length;
      members(roomId).filter((s) => s !== socket)
        .forEach((s) => s.emit('join_room', notice(socket, { avatar: text(info.avatar), onlinecounts: count })));
      answer('join_room', ack, () => typeof ack === 'function' && ack({ code: 0, data: { onlinecounts: count, users: members(roomId).map((s) => notice(s)) } }));
    },
    // Copies of what the room logged after `uuid`, each flagged as a cache copy, then the answer.
    cache_message(socket, info, ack) {
      answer('cache_message', ack, () => {
        const log = room(member(socket).room).log;
        const at = log.findIndex((m) => m.uuid === text(info.uuid));
        const copies = at < 0 ? [] : log.slice(at + 1);
        copies.forEach((m) => socket.emit('stream', { ...m, cache: true }));
        if (typeof ack === 'function') ack({ code: 0, data: { count: copies.length } });
      });
    },
    history_message(socket, info, ack) {
      answer('history_message', ack, () => {
        const history = room(member(socket).room).history;
        if (typeof ack === 'function') ack({ code: 0, data: { history_list: history } });
      });
    },
    stream(socket, message, ack) {
      const m = member(socket);
      if (m.joined) {
        const stored = { ...message };
        room(m.room).log.push(stored);
        if (stored.save === true || stored.save === 1 || stored.save === '1') room(m.room).history.push(stored);
        relay(socket, 'stream', message);
      }
      answer('stream', ack, () => typeof ack === 'function' && ack({ code: 0 }));
    },
    // Class messages reach their receivers as "stream" events with "mtype" "class".
    class(socket, message, ack) {
      if (member(socket).joined) relay(socket, 'stream', message);
      answer('class', ack, () => typeof ack === 'function' && ack({ code: 0 }));
    },
    fast_api(socket, message, ack) {
      answer('fast_api', ack, () => typeof ack === 'function' && ack({ code: 0 }));
    },
    netstate(socket, message, ack) {
      if (member(socket).joined) relay(socket, 'netstate', message);
      answer('netstate', ack, () => typeof ack === 'function' && ack({ code: 0 }));
    },
  };

  nsp.use((socket, next) => {
    if (state.refuseConnect > 0) {
      state.refuseConnect--;
      out({ type: 'refused', nsp: '/control' });
      next(new Error('control namespace refused'));
      return;
    }
    if (state.holdConnect) {
      out({ type: 'held', nsp: '/control' });
      return;
    }
    next();
  });

  nsp.on('connection', (socket) => {
    interceptEvents(socket, { name: '/control', events: CONTROL_EVENTS, handlers, out, toWire });
    socket.on('disconnect', (reason) => {
      const m = member(socket);
      if (!m.joined) return;
      m.joined = false;
      const left = reason === 'client namespace disconnect';
      members(m.room).forEach((s) => s.emit(left ? 'leave_room' : 'offline',
        notice(socket, left ? {} : { onlinecounts: members(m.room).length })));
    });
  });

  commands.controlConfig = (cmd, reply) => {
    ['auth', 'tokens', 'codes', 'echoCredentials', 'holdConnect', 'onlineCounts'].forEach((key) => {
      if (cmd[key] !== undefined) state[key] = cmd[key];
    });
    if (cmd.refuseConnect !== undefined) state.refuseConnect = Math.max(0, Number(cmd.refuseConnect) || 0);
    reply({});
  };
  commands.controlRule = (cmd, reply) => {
    state.rules[cmd.event] = { mode: cmd.mode || 'answer', items: cmd.items };
    reply({});
  };
  commands.controlRelease = (cmd, reply) => {
    const release = state.withheld.filter((w) => !cmd.event || w.event === cmd.event);
    state.withheld = state.withheld.filter((w) => !release.includes(w));
    release.forEach((w) => w.run());
    reply({ count: release.length });
  };
  commands.controlPush = (cmd, reply) => {
    const event = cmd.event || 'stream';
    const messages = fromWire(cmd.messages || []);
    let targets = Object.values(nsp.sockets);
    if (cmd.room !== undefined) targets = members(text(cmd.room));
    if (cmd.sid) targets = targets.filter((s) => s.id === cmd.sid);
    messages.forEach((message) => {
      if (cmd.store && event === 'stream') room(cmd.room).log.push(message);
      targets.forEach((s) => s.emit(event, message));
      if (broadcasts && cmd.room !== undefined) broadcasts.emit('control', { room: text(cmd.room), event, message, to: '' });
      // A message to one socket is heard by its room's recording as sent to that user.
      else if (broadcasts && cmd.sid) {
        targets.filter((s) => member(s).joined).forEach((s) => {
          broadcasts.emit('control', { room: member(s).room, event, message, to: text(member(s).userid) });
        });
      }
    });
    reply({ count: targets.length });
  };
  commands.controlHistory = (cmd, reply) => {
    room(cmd.room).history.push(...fromWire(cmd.messages || []));
    reply({});
  };
  commands.controlState = (cmd, reply) => {
    reply({
      control: {
        auth: state.auth,
        rooms: state.rooms,
        members: Object.values(nsp.sockets).map((s) => ({ sid: s.id, ...member(s) })),
        withheld: state.withheld.map((w) => w.event),
      },
    });
  };
  commands.controlReset = (cmd, reply) => {
    state = initialState();
    reply({});
  };
};
