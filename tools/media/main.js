// The media service on its own, for the media client's tests and benchmarks:
//   node tools/media/main.js [--port N] [--secret S]
// Prints {"type":"media","event":"listening","port":N}, then answers JSON command lines on stdin with
// {"type":"reply","id":…,"ok":true,…}: the service's commands (service.js) and a Node participant:
//   {"cmd":"peerStart","room":"…","userId":"…","userName":"…","fps":15,"width":320,"height":240}
//   {"cmd":"peerPublish","userId":"…","streamId":"…","kind":1}   {"cmd":"peerUnpublish",…}
//   {"cmd":"peerPause","userId":"…","on":true}   {"cmd":"peerSide","userId":"…","text":"…"}
//   {"cmd":"peerPlay","userId":"…","user":"…","kind":1}   {"cmd":"peerState","userId":"…"}
//   {"cmd":"peerStop","userId":"…"}
'use strict';

const readline = require('readline');
const { attachMedia } = require('./service');
const { MediaPublisher } = require('./publisher');

const args = process.argv.slice(2);
const env = { ...process.env };
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') env.QVT_MEDIA_PORT = args[++i];
  else if (args[i] === '--secret') env.QVT_MEDIA_SECRET = args[++i];
}

const out = (o) => process.stdout.write(`${JSON.stringify(o, (k, v) => (typeof v === 'bigint' ? Number(v) : v))}\n`);
const commands = {};
const media = attachMedia({ commands, out, env });
const peers = new Map();

const peer = (cmd) => {
  const p = peers.get(String(cmd.userId));
  if (!p) throw new Error(`no peer ${cmd.userId}`);
  return p;
};
commands.peerStart = (cmd, reply) => {
  const userId = String(cmd.userId);
  if (peers.has(userId)) peers.get(userId).close();
  const p = new MediaPublisher({ port: media.port(), room: String(cmd.room), userId, userName: String(cmd.userName || userId),
    token: cmd.token || media.token(userId), fps: Number(cmd.fps) || 15, width: Number(cmd.width) || 320, height: Number(cmd.height) || 240 });
  p.on('joined', (code) => out({ type: 'peer', event: 'joined', userId, code }));
  peers.set(userId, p.start());
  reply({});
};
commands.peerPublish = (cmd, reply) => { peer(cmd).publish(String(cmd.streamId), Number(cmd.kind) || 1); reply({}); };
commands.peerUnpublish = (cmd, reply) => { peer(cmd).unpublish(String(cmd.streamId)); reply({}); };
commands.peerPause = (cmd, reply) => { peer(cmd).pause(cmd.on !== false); reply({}); };
commands.peerSide = (cmd, reply) => { peer(cmd).sendSide(String(cmd.text)); reply({}); };
commands.peerPlay = (cmd, reply) => { peer(cmd).playUser(String(cmd.user), Number(cmd.kind) || 1); reply({}); };
commands.peerState = (cmd, reply) => reply(peer(cmd).snapshot());
commands.peerStop = (cmd, reply) => { peer(cmd).close(); peers.delete(String(cmd.userId)); reply({}); };

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  if (!line.trim()) return;
  let cmd;
  try { cmd = JSON.parse(line); } catch (e) { out({ type: 'reply', id: null, ok: false, error: `bad command: ${e.message}` }); return; }
  const reply = (extra) => out({ type: 'reply', id: cmd.id, ok: true, ...extra });
  const fn = commands[cmd.cmd];
  if (!fn) { out({ type: 'reply', id: cmd.id, ok: false, error: `unknown command ${cmd.cmd}` }); return; }
  try { fn(cmd, reply); } catch (e) { out({ type: 'reply', id: cmd.id, ok: false, error: e.message }); }
});
rl.on('close', () => process.exit(0));
