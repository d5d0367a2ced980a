// The "/chat" namespace of the local classroom service: the chat server's side of the chat channel
// (credentials, chat rooms, messages, notice, bans, history), scriptable from a test or the demo.
//
// Installed by server.js on socket.io 2.x. Every chat event a client sends is printed like any other
// event ({"type":"event","nsp":"/chat",…}); events that are not part of the chat protocol fall through
// to the generic handling (echoed acknowledgements). Commands (JSON lines on stdin):
//
//   {"cmd":"chatConfig","auth":"accept"|"reject"|"silent","tokens":[…],"codes":[…],"pageSize":N,"bansBy":"anyone"|"teachers"}
//       auth "silent" sends no verdict at all; "tokens"/"codes", when given, are the only credentials
//       accepted. Only the keys given change.
//   {"cmd":"chatRule","event":"get_notice","mode":"answer"|"withhold"|"silent"|"code"|"items",
//    "code":N,"items":[…]}
//       how the acknowledgement of one chat event is answered: normally ("answer"), kept until
//       "chatRelease" ("withhold"), never ("silent"), with {"code":N,"message":"refused"} ("code"),
//       or with exactly the given items ("items"; [] answers without items).
//   {"cmd":"chatRelease","event":"…"}      answers the withheld acknowledgements (of one event or all)
//   {"cmd":"chatNotice","text":"…","push":true}  sets the notice; push also sends "notice" to everyone
//   {"cmd":"chatHistory","messages":[…]}   appends messages to the history (each gets a "msgid")
//   {"cmd":"chatBan","targetid":"…","message":"enable"|"disable","push":true}  changes the ban list
//   {"cmd":"chatState"}                    answers {"chat":{auth, notice, bans, history, members}}
//
// The sender of a message is the socket's signed-in user: "userid", "username", "role" and "avatar" of
// a stored or forwarded message are the socket's, whatever the message says. A message that repeats a
// sender's "index" within a minute (a client's retry) is acknowledged again and not forwarded twice.
// With "bansBy":"teachers" (chatConfig) only a teacher or an assistant (chat roles "1" and "3") may ban;
// the default ("anyone") lets the channel's own tests send the command from a student's socket.
//   {"cmd":"chatReset"}                    back to the initial state
//
// Pushing other events ("unspeak", "join_room", "leave_room", "offline", "message") to clients is the
// generic "emit" command with "nsp":"/chat"; dropping connections is "drop" or "disconnect".
'use strict';

const shared = require('./namespace');

const { text, interceptEvents } = shared;

const CHAT_EVENTS = new Set([
  'authenticate', 'join_room', 'leave_room', 'message', 'unspeak', 'get_notice', 'unspeak_list', 'history_message',
]);

function initialState() {
  return {
    auth: 'accept',
    tokens: null,
    codes: null,
    pageSize: 20,
    bansBy: 'anyone',
    notice: '',
    bans: new Set(),
    history: [],
    nextMsgId: 1,
    rules: {},
    withheld: [],
    recent: [],
  };
}

module.exports = function installChat({ io, out, commands, toWire, fromWire, engine }) {
  if (engine !== 'v2') return;
  let state = initialState();
  const nsp = io.of('/chat');


  function addHistory(message) {
    const stored = { ...message, msgid: String(state.nextMsgId++) };
    if (stored.unixtime === undefined) stored.unixtime = Date.now();
    state.history.push(stored);
    return stored;
  }

  // Messages older than `msgid` (the newest ones for an empty id), oldest first.
  function historyPage(msgid) {
    let end = state.history.length;
    if (text(msgid) !== '') {
      end = state.history.findIndex((m) => m.msgid === text(msgid));
      if (end < 0) return { history_list: [], next_page: false, last_id: '' };
    }
    const start = Math.max(0, end - state.pageSize);
    const list = state.history.slice(start, end);
    return { history_list: list, next_page: start > 0, last_id: list.length ? list[0].msgid : '' };
  }

  function answer(event, ack, normal) {
    if (typeof ack !== 'function') return;
    const rule = state.rules[event] || { mode: 'answer' };
    switch (rule.mode) {
      case 'withhold':
        state.withheld.push({ event, ack, items: [normal] });
        return;
      case 'silent':
        return;
      case 'code':
        ack({ code: rule.code === undefined ? 1 : rule.code, message: 'refused' });
        return;
      case 'items':
        ack(...fromWire(rule.items || []));
        return;
      default:
        ack(normal);
    }
  }

  function member(socket) {
    return socket.chat || {};
  }

  function userOf(socket) {
    const m = member(socket);
    return { userid: m.userid, username: m.username, role: m.role, avatar: m.avatar };
  }

  const accepts = (info) => shared.accepts(state, info);

  const handlers = {
    authenticate(socket, info, ack) {
      if (state.auth === 'silent' || (state.rules.authenticate && state.rules.authenticate.mode === 'silent')) return;
      if (accepts(info)) {
        socket.chat = { ...member(socket), userid: text(info.userid), room: text(info.room), authed: true };
        socket.emit('authenticated', { code: 0 });
      } else {
        socket.emit('unauthenticated', { code: 1, message: 'invalid credential' });
      }
      answer('authenticate', ack, { code: 0 });
    },
    join_room(socket, info, ack) {
      const room = text(info.room);
      const before = member(socket);
      socket.chat = {
        ...before,
        room,
        // A signed-in socket keeps the identity it signed in with.
        userid: before.authed && before.userid ? before.userid : text(info.userid),
        username: text(info.username),
        avatar: text(info.avatar),
        role: info.role,
        joined: true,
      };
      socket.join(room);
      socket.to(room).emit('join_room', userOf(socket));
      answer('join_room', ack, { code: 0, data: { room } });
    },
    leave_room(socket, info, ack) {
      const m = member(socket);
      if (m.joined) {
        socket.to(m.room).emit('leave_room', userOf(socket));
        socket.leave(m.room);
        m.joined = false;
      }
      answer('leave_room', ack, { code: 0 });
    },
    message(socket, info, ack) {
      const m = member(socket);
      if (state.bans.has('0') || state.bans.has(text(m.userid))) {
        answer('message', ack, { code: 1, message: 'unspeak' });
        return;
      }
      const index = text(info.index);
      const now = Date.now();
      state.recent = (state.recent || []).filter((r) => now - r.at < 60000);
      const again = index !== '' && state.recent.find((r) => r.userid === text(m.userid) && r.index === index);
      if (again) {
        answer('message', ack, { code: 0, data: { msgid: again.msgid } });
        return;
      }
      const stored = addHistory({ ...info, ...userOf(socket) });
      if (index !== '') state.recent.push({ userid: text(m.userid), index, msgid: stored.msgid, at: now });
      if (m.joined) socket.to(m.room).emit('message', stored);
      answer('message', ack, { code: 0, data: { msgid: stored.msgid } });
    },
    unspeak(socket, info, ack) {
      const role = text(member(socket).role);
      if (state.bansBy === 'teachers' && role !== '1' && role !== '3') {
        answer('unspeak', ack, { code: 1, message: 'only a teacher may ban' });
        return;
      }
      const target = text(info.targetid);
      if (text(info.message) === 'enable') state.bans.add(target);
      else state.bans.delete(target);
      const m = member(socket);
      if (m.joined) socket.to(m.room).emit('unspeak', { targetid: target, message: text(info.message) });
      answer('unspeak', ack, { code: 0 });
    },
    get_notice(socket, info, ack) {
      answer('get_notice', ack, { code: 0, data: { message: encodeURIComponent(state.notice) } });
    },
    unspeak_list(socket, info, ack) {
      answer('unspeak_list', ack, { code: 0, data: { message: Array.from(state.bans) } });
    },
    history_message(socket, info, ack) {
      answer('history_message', ack, { code: 0, data: historyPage(info.msgid) });
    },
  };

  nsp.on('connection', (socket) => {
    interceptEvents(socket, { name: '/chat', events: CHAT_EVENTS, handlers, out, toWire });
    socket.on('disconnect', () => {
      const m = member(socket);
      if (m.joined) nsp.to(m.room).emit('offline', userOf(socket));
      m.joined = false;
    });
  });

  commands.chatConfig = (cmd, reply) => {
    if (cmd.auth !== undefined) state.auth = cmd.auth;
    if (cmd.tokens !== undefined) state.tokens = cmd.tokens;
    if (cmd.codes !== undefined) state.codes = cmd.codes;
    if (cmd.pageSize !== undefined) state.pageSize = Math.max(1, Number(cmd.pageSize) || 1);
    if (cmd.bansBy !== undefined) state.bansBy = cmd.bansBy === 'teachers' ? 'teachers' : 'anyone';
    reply({});
  };
  commands.chatRule = (cmd, reply) => {
    state.rules[cmd.event] = { mode: cmd.mode || 'answer', code: cmd.code, items: cmd.items };
    reply({});
  };
  commands.chatRelease = (cmd, reply) => {
    const release = state.withheld.filter((w) => !cmd.event || w.event === cmd.event);
    state.withheld = state.withheld.filter((w) => !release.includes(w));
    release.forEach((w) => w.ack(...w.items));
    reply({ count: release.length });
  };
  commands.chatNotice = (cmd, reply) => {
    state.notice = text(cmd.text);
    if (cmd.push) nsp.emit('notice', { message: encodeURIComponent(state.notice) });
    reply({});
  };
  commands.chatHistory = (cmd, reply) => {
    const stored = (cmd.messages || []).map(addHistory);
    reply({ msgids: stored.map((m) => m.msgid) });
  };
  commands.chatBan = (cmd, reply) => {
    const target = text(cmd.targetid);
    if (text(cmd.message) === 'enable') state.bans.add(target);
    else state.bans.delete(target);
    if (cmd.push) nsp.emit('unspeak', { targetid: target, message: text(cmd.message) });
    reply({});
  };
  commands.chatState = (cmd, reply) => {
    const members = Object.values(nsp.sockets).map((s) => ({ sid: s.id, ...member(s) }));
    reply({
      chat: {
        auth: state.auth,
        notice: state.notice,
        bans: Array.from(state.bans),
        history: state.history,
        withheld: state.withheld.map((w) => w.event),
        members,
      },
    });
  };
  commands.chatReset = (cmd, reply) => {
    state = initialState();
    reply({});
  };
};
