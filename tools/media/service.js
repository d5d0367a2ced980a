// The media service beside the classroom service: it listens on a free loopback port (or
// QVT_MEDIA_PORT), says where it is with the line {"type":"media","event":"listening","port":N},
// checks join tokens with the secret it shares with the classroom service (QVT_MEDIA_SECRET) and
// takes fault commands from tests.
//
// Commands: {"cmd":"mediaState"} {"cmd":"mediaKill"} {"cmd":"mediaRestart"}
//           {"cmd":"mediaFreeze","streamId":"…","on":true}   the stream's frames stop reaching anyone
//           {"cmd":"mediaExpire","userId":"…"}                the user's token runs out now
//           {"cmd":"mediaToken","userId":"…","ttl":-1}        a token (expired with a negative ttl)
//           {"cmd":"lineStart","room":"…","lineId":"…"}       a line host for the room: {lineId, port}
//           {"cmd":"lineKill","lineId":"…"} {"cmd":"lineRestart","lineId":"…"} {"cmd":"lineState"}
'use strict';

const { MediaServer } = require('./server');
const { LineHosts } = require('./lines');
const { makeToken, secretFrom } = require('./token');

function attachMedia({ commands, out, env = process.env }) {
  const secret = secretFrom(env);
  const server = new MediaServer({ host: '127.0.0.1', port: Number(env.QVT_MEDIA_PORT) || 0, secret });
  server.on('event', (e) => out({ ...e, type: 'media', event: e.type }));
  const ready = server.listen();

  commands.mediaState = (cmd, reply) => reply(server.state());
  commands.mediaKill = (cmd, reply) => { server.kill(); reply({}); };
  commands.mediaRestart = (cmd, reply) => { server.restart().then((port) => reply({ port }), (e) => reply({ error: e.message })); };
  commands.mediaFreeze = (cmd, reply) => { server.freeze(String(cmd.streamId || ''), cmd.on !== false); reply({}); };
  commands.mediaExpire = (cmd, reply) => reply({ kicked: server.expire(String(cmd.userId || '')) });
  commands.mediaToken = (cmd, reply) => reply({ token: makeToken(secret, String(cmd.userId || ''), { ttl: cmd.ttl === undefined ? undefined : Number(cmd.ttl) }) });

  const lines = new LineHosts(server);
  const lineReply = (reply) => (line) => reply(line.state());
  const lineError = (reply) => (e) => reply({ error: e.message });
  commands.lineStart = (cmd, reply) => {
    lines.start(String(cmd.room || ''), cmd.lineId && String(cmd.lineId)).then(lineReply(reply), lineError(reply));
  };
  commands.lineKill = (cmd, reply) => { const l = lines.get(cmd.lineId); l.kill(); reply(l.state()); };
  commands.lineRestart = (cmd, reply) => {
    const l = lines.get(cmd.lineId);
    l.restart().then(() => reply(l.state()), lineError(reply));
  };
  commands.lineState = (cmd, reply) => reply({ lines: [...lines.lines.values()].map((l) => l.state()) });

  return { server, lines, ready, secret, port: () => server.port, token: (userId, ttl) => makeToken(secret, userId, { ttl }) };
}

module.exports = { attachMedia };
