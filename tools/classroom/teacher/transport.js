// How the teacher reaches the room from inside the server: the same push paths as the test control
// commands. With the control server's commands ("controlPush", "controlHistory", "controlState")
// messages go to the class's room and are kept for "cache_message" and "history_message" like any
// participant's; without them, straight to the students' sockets ("emit").
'use strict';

const noop = () => {};

function serverTransport(commands) {
  function call(name, cmd) {
    let answer = null;
    if (typeof commands[name] === 'function') commands[name](cmd, (r) => { answer = r || {}; });
    return answer;
  }
  const hasControl = () => typeof commands.controlPush === 'function';

  return {
    // to: {room, sids}: the whole room, or the given sockets. save: kept in the room's log and history.
    control(event, args, { room, sids = [], save = false } = {}) {
      const message = args.length ? args[0] : {};
      if (!hasControl()) {
        for (const sid of sids) commands.emit({ nsp: '/control', sid, event, args }, noop);
        return;
      }
      if (room !== undefined) {
        commands.controlPush({ event, messages: [message], room, store: save && event === 'stream' }, noop);
        if (save && event === 'stream') commands.controlHistory({ room, messages: [message] }, noop);
      } else {
        for (const sid of sids) commands.controlPush({ event, messages: [message], sid }, noop);
      }
    },
    // Whether a socket is in a room of the control server; null when that cannot be told.
    joined(sid) {
      const state = call('controlState', {});
      if (!state || !state.control || !Array.isArray(state.control.members)) return null;
      const m = state.control.members.find((x) => x.sid === sid);
      return !!(m && m.joined);
    },
    // Stored in the chat history (which numbers it) and sent to every member of the chat room.
    chat(message) {
      let stored = message;
      const history = call('chatHistory', { messages: [message] });
      if (history && Array.isArray(history.msgids)) stored = { ...message, msgid: history.msgids[0] };
      const state = call('chatState', {});
      if (state && state.chat && Array.isArray(state.chat.members)) {
        for (const m of state.chat.members) {
          if (m.joined) commands.emit({ nsp: '/chat', sid: m.sid, event: 'message', args: [stored] }, noop);
        }
      } else {
        commands.emit({ nsp: '/chat', event: 'message', args: [stored] }, noop);
      }
      return stored;
    },
    // "students": every student in the chat room (chat role "2"), one by one; "0" everyone; else one user id.
    chatBan(target, enable) {
      const message = enable ? 'enable' : 'disable';
      let ids = [target];
      if (target === 'students') {
        const state = call('chatState', {});
        const members = state && state.chat && Array.isArray(state.chat.members) ? state.chat.members : [];
        ids = [...new Set(members.filter((m) => m.joined && String(m.role) === '2' && m.userid).map((m) => m.userid))];
      }
      for (const id of ids) commands.chatBan({ targetid: id, message, push: true }, noop);
    },
    notice(text) {
      if (typeof commands.chatNotice === 'function') commands.chatNotice({ text, push: true }, noop);
      else commands.emit({ nsp: '/chat', event: 'notice', args: [{ message: encodeURIComponent(text) }] }, noop);
    },
  };
}

module.exports = { serverTransport };
