// The chat pane's request on the service's HTTP side: the translation of one chat message
// ("/tool/chat/translation"). The picture upload of the chat is "/file/upload" (service/ui.js).
//
// The text travels in the form body, never in the address (addresses end up in logs): a request whose
// query carries "content" is refused. The answer is {"status":1,"data":{"dstContent":…}}; the printed
// line names the room and the text's length, never the text. Test commands (JSON lines on stdin):
//   {"cmd":"chatTranslation","mode":"answer"|"blank"|"fail"}   how the next translations answer
//   {"cmd":"chatTranslation"}                                   {"requests":[{roomId, length, source, target}]}
'use strict';

const { parseForm } = require('./params');
const { refusal } = require('./api');

// A few words the demo's classmates use, so a translation shows something real.
const WORDS = {
  hello: '你好', hi: '嗨', thanks: '谢谢', 'thank you': '谢谢你', yes: '是的', no: '不', 'good morning': '早上好',
  bonjour: '你好', merci: '谢谢', 'see you': '再见',
};

function translate(text) {
  const key = text.trim().toLowerCase().replace(/[!.?,]+$/, '');
  if (WORDS[key]) return WORDS[key];
  return `【译】${text}`;
}

class ChatHTTP {
  constructor({ classroom, out = () => {} }) {
    this.classroom = classroom;
    this.out = out;
    this.mode = 'answer';
    this.requests = [];
  }

  routes() {
    return { '/tool/chat/translation': (ctx) => this.translation(ctx) };
  }

  translation(ctx) {
    if (ctx.req.method !== 'POST') return refusal('POST expected', { code: 40000 });
    const query = parseForm(ctx.record.query || '');
    if (query.content !== undefined) return refusal('the text goes in the body, not in the address', { code: 40003 });
    const p = ctx.params || {};
    const content = typeof p.content === 'string' ? p.content : '';
    const entry = { roomId: String(p.room_id || ''), length: content.length, source: String(p.source || ''), target: String(p.target || '') };
    this.requests.push(entry);
    if (this.requests.length > 50) this.requests.shift();
    this.out({ type: 'chatTranslation', ...entry });
    if (this.mode === 'fail') return refusal('translation unavailable', { code: 50000 });
    if (content.trim() === '' || this.mode === 'blank') return { status: 1, message: 'ok', data: { dstContent: '' } };
    return { status: 1, message: 'ok', data: { dstContent: translate(content) } };
  }

  attach(commands) {
    commands.chatTranslation = (cmd, reply) => {
      if (cmd.mode !== undefined) this.mode = String(cmd.mode);
      reply({ mode: this.mode, requests: this.requests });
    };
  }
}

module.exports = { ChatHTTP, translate };
