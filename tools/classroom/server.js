#!/usr/bin/env node
// Local socket.io peer for tests, the benchmark and the demo.
//
//   node server.js [--engine v2|v4] [--port N] [--host 127.0.0.1]
//                  [--ping-interval MS] [--ping-timeout MS] [--tls-cert FILE --tls-key FILE]
//
// Prints one JSON line {"type":"listening","port":N} on stdout once it accepts connections, then
// one JSON line per thing a test may wait for (connections, events, acknowledgements). Commands
// come as JSON lines on stdin, each answered by {"type":"reply","id":…}. Byte buffers travel in
// these lines as {"_bytes":"<base64>"}.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const readline = require('readline');

function parseArgs(argv) {
  const opts = { engine: 'v2', port: 0, host: '127.0.0.1', pingInterval: 25000, pingTimeout: 5000 };
  for (let i = 0; i < argv.length; i++) {
    const key = argv[i];
    const value = argv[i + 1];
    switch (key) {
      case '--engine': opts.engine = value; i++; break;
      case '--port': opts.port = Number(value); i++; break;
      case '--host': opts.host = value; i++; break;
      case '--ping-interval': opts.pingInterval = Number(value); i++; break;
      case '--ping-timeout': opts.pingTimeout = Number(value); i++; break;
      case '--tls-cert': opts.tlsCert = value; i++; break;
      case '--tls-key': opts.tlsKey = value; i++; break;
      default:
        process.stderr.write(`unknown argument ${key}\n`);
        process.exit(2);
    }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
const NAMESPACES = ['/', '/control', '/chat', '/test', '/echo'];
const internalEvents = new Set(['join', 'bench_burst', 'bench_echo']);

// Every line printed for tests also goes to in-process listeners (the scripted teacher).
const lines = new (require('events'))();
function out(obj) {
  process.stdout.write(JSON.stringify(obj) + '\n');
  lines.emit('line', obj);
}

// Byte buffers <-> {"_bytes": base64}, at any depth.
function toWire(value) {
  if (Buffer.isBuffer(value) || value instanceof ArrayBuffer) {
    return { _bytes: Buffer.from(value).toString('base64') };
  }
  if (Array.isArray(value)) return value.map(toWire);
  if (value && typeof value === 'object') {
    const o = {};
    for (const k of Object.keys(value)) o[k] = toWire(value[k]);
    return o;
  }
  return value;
}

function fromWire(value) {
  if (Array.isArray(value)) return value.map(fromWire);
  if (value && typeof value === 'object') {
    if (typeof value._bytes === 'string' && Object.keys(value).length === 1) {
      return Buffer.from(value._bytes, 'base64');
    }
    const o = {};
    for (const k of Object.keys(value)) o[k] = fromWire(value[k]);
    return o;
  }
  return value;
}

let Server;
if (opts.engine === 'v4') {
  Server = require('socket.io-v4').Server;
} else {
  Server = require('socket.io');
}

// Requests outside "/socket.io/" go to the classroom service's HTTP API once it is installed.
let route = null;
const handler = (req, res) => {
  if (route) {
    route(req, res);
    return;
  }
  res.writeHead(404);
  res.end();
};
const httpServer = opts.tlsCert
  ? https.createServer({ cert: fs.readFileSync(opts.tlsCert), key: fs.readFileSync(opts.tlsKey) }, handler)
  : http.createServer(handler);

const ioOptions = { pingInterval: opts.pingInterval, pingTimeout: opts.pingTimeout, cookie: false };
if (opts.engine === 'v4') {
  ioOptions.allowEIO3 = true;
  ioOptions.cors = { origin: '*' };
}
const io = opts.engine === 'v4' ? new Server(httpServer, ioOptions) : Server(httpServer, ioOptions);

// How the server treats acknowledgements that clients ask for: "echo" answers with the event's
// arguments, "answer" with fixed items, "withhold" keeps them until "answerWithheld".
let ackMode = { mode: 'echo', items: [] };
const withheld = [];
let lastHandshake = null;
let nextBurst = 0;

function socketsOf(nspName, sid) {
  const nsp = io.of(nspName);
  const all = opts.engine === 'v4' ? Array.from(nsp.sockets.values()) : Object.values(nsp.sockets);
  return sid ? all.filter((s) => s.id === sid || s.client.id === sid || s.conn.id === sid) : all;
}

function engineId(socket) {
  return socket.conn.id;
}

function attach(nspName) {
  io.of(nspName).on('connection', (socket) => {
    lastHandshake = { query: socket.handshake.query, nsp: nspName };
    out({ type: 'connection', nsp: nspName, sid: socket.id, engineId: engineId(socket), query: socket.handshake.query,
          transport: socket.conn.transport.name });
    socket.conn.on('upgrade', () => out({ type: 'upgrade', nsp: nspName, engineId: engineId(socket) }));
    socket.on('disconnect', (reason) => out({ type: 'disconnect', nsp: nspName, sid: socket.id, reason }));
    socket.on('join', (room, ack) => {
      socket.join(room);
      if (typeof ack === 'function') ack('joined');
    });
    // Benchmark helpers: a burst of pre-encoded messages, and an immediate echo.
    socket.on('bench_burst', (spec, ack) => burst(socket, spec, ack));
    const onAny = (event, args) => {
      if (internalEvents.has(event)) return;
      const last = args.length ? args[args.length - 1] : undefined;
      const hasAck = typeof last === 'function';
      const items = hasAck ? args.slice(0, -1) : args;
      out({ type: 'event', nsp: nspName, sid: socket.id, event, args: toWire(items), ack: hasAck });
      if (!hasAck) return;
      if (ackMode.mode === 'withhold') {
        withheld.push({ ack: last, event, nsp: nspName });
      } else if (ackMode.mode === 'answer') {
        last(...fromWire(ackMode.items));
      } else {
        last(...items);
      }
    };
    socket.on('bench_echo', (...args) => {
      const ack = args[args.length - 1];
      if (typeof ack === 'function') ack(...args.slice(0, -1));
    });
    if (typeof socket.onAny === 'function') {
      // socket.io 4 hands acknowledgement functions to onAny like to ordinary handlers.
      socket.onAny((event, ...args) => onAny(event, args));
    } else {
      // socket.io 2 has no catch-all: wrap this socket's event dispatch.
      const original = socket.dispatch;
      socket.dispatch = function (args) {
        if (internalEvents.has(args[0])) return original.call(this, args);
        onAny(args[0], args.slice(1));
      };
    }
  });
}

NAMESPACES.forEach(attach);

// Sends `count` copies of a realistic control message to one socket, as fast as the engine takes
// them. Packets are encoded once up front so the server's own encoding does not set the pace.
function burst(socket, spec, ack) {
  const count = Math.max(0, Number(spec && spec.count) || 0);
  const event = (spec && spec.event) || 'stream';
  const template = (spec && spec.payload) || {};
  const prefix = socket.nsp.name === '/' ? '2' : `2${socket.nsp.name},`;
  const id = nextBurst++;
  const texts = [];
  const distinct = Math.min(count, 64);
  for (let i = 0; i < distinct; i++) {
    const payload = { ...template, msg_index: i, msg_uuid: `burst-${id}-${i}` };
    texts.push(prefix + JSON.stringify([event, payload]));
  }
  if (typeof ack === 'function') ack({ count });
  const raw = rawSocketOf(socket);
  if (raw) {
    // WebSocket frames built once and written straight to the TCP socket, so the server's own
    // framing does not set the pace of what the client under test can take.
    const frames = texts.map((t) => wsFrame('4' + t));
    let sent = 0;
    const pump = () => {
      while (sent < count) {
        const end = Math.min(count, sent + 512);
        const chunk = [];
        for (; sent < end; sent++) chunk.push(frames[sent % distinct]);
        if (!raw.write(Buffer.concat(chunk))) {
          raw.once('drain', pump);
          return;
        }
      }
    };
    pump();
    return;
  }
  let sent = 0;
  const pump = () => {
    const end = Math.min(count, sent + 2048);
    for (; sent < end; sent++) socket.conn.write(texts[sent % distinct]);
    if (sent < count) setImmediate(pump);
  };
  pump();
}

// The TCP socket under a WebSocket transport (ws keeps it as _socket), or nothing.
function rawSocketOf(socket) {
  const transport = socket.conn && socket.conn.transport;
  if (!transport || transport.name !== 'websocket') return null;
  const ws = transport.socket;
  return ws && ws._socket ? ws._socket : null;
}

// One unmasked text frame, as a server sends it.
function wsFrame(text) {
  const data = Buffer.from(text, 'utf8');
  let head;
  if (data.length < 126) {
    head = Buffer.from([0x81, data.length]);
  } else if (data.length < 65536) {
    head = Buffer.from([0x81, 126, data.length >> 8, data.length & 255]);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(data.length), 2);
  }
  return Buffer.concat([head, data]);
}

function emitTo(targets, cmd, reply) {
  const args = fromWire(cmd.args || []);
  if (!cmd.ack) {
    targets.forEach((s) => s.emit(cmd.event, ...args));
    reply({ count: targets.length });
    return;
  }
  targets.forEach((s) => {
    s.emit(cmd.event, ...args, (...answer) => {
      out({ type: 'ackAnswer', id: cmd.id, sid: s.id, args: toWire(answer) });
    });
  });
  reply({ count: targets.length });
}

const commands = {
  emit(cmd, reply) {
    const nspName = cmd.nsp || '/';
    if (cmd.room) {
      io.of(nspName).to(cmd.room).emit(cmd.event, ...fromWire(cmd.args || []));
      reply({});
      return;
    }
    emitTo(socketsOf(nspName, cmd.sid), cmd, reply);
  },
  ackMode(cmd, reply) {
    ackMode = { mode: cmd.mode || 'echo', items: cmd.items || [] };
    reply({});
  },
  answerWithheld(cmd, reply) {
    const pending = withheld.splice(0);
    pending.forEach((p) => p.ack(...fromWire(cmd.items || [])));
    reply({ count: pending.length });
  },
  // Server-side namespace disconnect ("1/nsp,"), or with close:true the whole connection.
  disconnect(cmd, reply) {
    const targets = socketsOf(cmd.nsp || '/', cmd.sid);
    targets.forEach((s) => s.disconnect(!!cmd.close));
    reply({ count: targets.length });
  },
  // Drops every client's connection without a socket.io goodbye.
  drop(cmd, reply) {
    let count = 0;
    NAMESPACES.forEach((n) => socketsOf(n).forEach((s) => {
      count++;
      s.conn.close();
    }));
    reply({ count });
  },
  nspError(cmd, reply) {
    const targets = socketsOf(cmd.nsp || '/', cmd.sid);
    targets.forEach((s) => {
      if (typeof s.error === 'function') s.error(cmd.data);
      else s._error(cmd.data);
    });
    reply({ count: targets.length });
  },
  // Sends one raw engine message text (the socket.io packet text) to every connection.
  raw(cmd, reply) {
    const seen = new Set();
    NAMESPACES.forEach((n) => socketsOf(n).forEach((s) => {
      if (seen.has(s.conn)) return;
      seen.add(s.conn);
      s.conn.write(cmd.text);
    }));
    reply({ count: seen.size });
  },
  clients(cmd, reply) {
    const result = {};
    NAMESPACES.forEach((n) => { result[n] = socketsOf(n).map((s) => s.id); });
    reply({ clients: result });
  },
  handshake(cmd, reply) {
    reply({ handshake: lastHandshake });
  },
  exit(cmd, reply) {
    reply({});
    setImmediate(() => process.exit(0));
  },
};

// The chat server's protocol on "/chat".
require('./chat')({ io, out, commands, toWire, fromWire, engine: opts.engine });

// What the control server sends to a room, for the service's class recordings.
const broadcasts = new (require('events'))();

// The service's HTTP API and the scripted teacher.
route = require('./service')({ commands, out, lines, httpServer, tls: !!opts.tlsCert, broadcasts });

// The control server's protocol on "/control".
require('./control')({ io, out, commands, toWire, fromWire, engine: opts.engine, broadcasts });

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  if (!line.trim()) return;
  let cmd;
  try {
    cmd = JSON.parse(line);
  } catch (e) {
    out({ type: 'reply', id: null, ok: false, error: `bad command: ${e.message}` });
    return;
  }
  const reply = (extra) => out({ type: 'reply', id: cmd.id, ok: true, ...extra });
  const fn = commands[cmd.cmd];
  if (!fn) {
    out({ type: 'reply', id: cmd.id, ok: false, error: `unknown command ${cmd.cmd}` });
    return;
  }
  try {
    fn(cmd, reply);
  } catch (e) {
    out({ type: 'reply', id: cmd.id, ok: false, error: e.message });
  }
});
// The program that started us on a pipe went away: so do we. Started from a shell with its input
// closed, on /dev/null or a terminal, the service keeps running until it is stopped.
const stdinIsPipe = (() => {
  try { return require('fs').fstatSync(0).isFIFO(); } catch (e) { return false; }
})();
rl.on('close', () => { if (stdinIsPipe) process.exit(0); });
// Stopped by its starter: end through exit, so the temporary folders go with us.
process.on('SIGTERM', () => process.exit(0));

httpServer.listen(opts.port, opts.host, () => {
  out({ type: 'listening', port: httpServer.address().port, engine: opts.engine });
});
