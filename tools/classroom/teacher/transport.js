// How the teacher reaches the room from inside the server: the same push path as the test control
// commands ("emit" on "/control"; the chat server's history, state and notice commands on "/chat").
'use strict';

const noop = () => {};

function serverTransport(commands) {
  function call(name, cmd) {
    let answer = null;
    if (typeof commands[name] === 'function') commands[name](cmd, (r) => { answer = r || {}; });
    return answer;
  }

  return {
    control(event, args, sids) {
      for (const sid of sids) commands.emit({ nsp: '/control', sid, event, args }, noop);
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
    notice(text) {
      if (typeof commands.chatNotice === 'function') commands.chatNotice({ text, push: true }, noop);
      else commands.emit({ nsp: '/chat', event: 'notice', args: [{ message: encodeURIComponent(text) }] }, noop);
    },
  };
}

module.exports = { serverTransport };
