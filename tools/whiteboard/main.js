#!/usr/bin/env node
// The local whiteboard server as a program for tests and the demo.
//
//   node main.js [--port N] [--host 127.0.0.1] [--guard-ms 25000]
//
// Prints {"type":"listening","port":N} once it accepts connections, then one JSON line per event
// (entered, left, dynamic, laser, staticRequest, heartbeat, guardExpired, …). Commands come as JSON
// lines on stdin and are answered with {"type":"reply","id":…}:
//   {"cmd":"refuseEntries","roomId":…,"count":n}   {"cmd":"loginElsewhere","roomId":…,"userId":…}
//   {"cmd":"leaveAck","roomId":…,"userId":…}        {"cmd":"kick","roomId":…,"userId":…}
//   {"cmd":"sync","roomId":…,"pageTypeId":…,"pageId":…}
//   {"cmd":"inject","roomId":…,"userId":…,"message":{doodleCmd,pageTypeId,line|pageId,strokeIds,drawFlag,records}}
//   {"cmd":"sendRaw","roomId":…,"userId":…,"hex":…}  {"cmd":"pageLines","roomId":…,"pageTypeId":…,"pageId":…}
//   {"cmd":"forwardPages","roomId":…,"userId":…}    (page-line requests go to that client as 2006)
//   {"cmd":"laser","roomId":…,"userId":…,"pageTypeId":…,"pointer":{x,y,doodleBoardWidth,doodleBoardHeight,userId,userName,isTeacher,strokeType,show}}
//   {"cmd":"teacherDraw","roomId":…,"teacherId":…,"document":…,"pictureUrl":…,"speed":n}
'use strict';

const readline = require('readline');
const { WhiteboardServer } = require('./server');
const { playDrawing } = require('./teacher');

const opts = { port: 0, host: '127.0.0.1', guardMs: 25000 };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  const v = argv[i + 1];
  if (argv[i] === '--port') opts.port = Number(v);
  else if (argv[i] === '--host') opts.host = v;
  else if (argv[i] === '--guard-ms') opts.guardMs = Number(v);
  else { process.stderr.write(`unknown argument ${argv[i]}\n`); process.exit(2); }
}

const out = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
const server = new WhiteboardServer(opts);
server.on('event', out);

const commands = {
  refuseEntries: (c) => server.refuseEntries(c.roomId, c.count),
  loginElsewhere: (c) => server.loginElsewhere(c.roomId, c.userId),
  leaveAck: (c) => server.leaveAck(c.roomId, c.userId),
  kick: (c) => server.kick(c.roomId, c.userId),
  sync: (c) => server.sync(c.roomId, c.pageTypeId, c.pageId),
  inject: (c) => server.inject(c.roomId, c.userId, c.message),
  forwardPages: (c) => server.forwardPages(c.roomId, c.userId),
  sendRaw: (c) => server.sendRaw(c.roomId, c.userId, Buffer.from(c.hex, 'hex')),
  pageLines: (c) => ({ lines: server.pageLines(c.roomId, c.pageTypeId, c.pageId) }),
  laser: (c) => server.injectLaser(c.roomId, { userId: c.userId, pageTypeId: c.pageTypeId, pointer: c.pointer }),
  teacherDraw: (c) => { playDrawing(server, { ...c, onStep: out }); },
};

server.listen().then((port) => {
  out({ type: 'listening', port });
  const rl = readline.createInterface({ input: process.stdin });
  rl.on('line', (text) => {
    let cmd;
    try { cmd = JSON.parse(text); } catch (e) { out({ type: 'reply', error: 'bad json' }); return; }
    const f = commands[cmd.cmd];
    if (!f) { out({ type: 'reply', id: cmd.id, error: `unknown command ${cmd.cmd}` }); return; }
    try {
      out({ type: 'reply', id: cmd.id, ...(f(cmd) || {}) });
    } catch (e) {
      out({ type: 'reply', id: cmd.id, error: String(e.message) });
    }
  });
  rl.on('close', () => server.close().then(() => process.exit(0)));
});
