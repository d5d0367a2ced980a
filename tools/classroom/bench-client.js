#!/usr/bin/env node
// Reference client for bench/bench_socketio.cpp: socket.io-client 2.x against the same server.
//
//   node bench-client.js --url http://127.0.0.1:PORT --nsp /control --count 20000 --rounds 2000
//
// Receives a burst of `count` messages and times it (then five more, for the warm rate: their
// median), then makes `rounds` acknowledged round trips one after the other; prints one JSON line
// with the results.
//
//   node bench-client.js --url … --nsp … --serve 1
//
// Serves an interleaved comparison instead: prints {"ready":true} once connected, then answers one
// JSON line per command line on stdin: {"burst":N} with {"seconds","cpuSeconds"} of one burst of N
// messages; {"acks":N,"gapMs":G} with {"samples":[µs…]} of N round trips, each G ms after the last.
'use strict';

const io = require('socket.io-client');
const { PAYLOAD } = require('./bench-payload');

const args = { url: 'http://127.0.0.1:3000', nsp: '/control', count: 20000, rounds: 2000 };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  args[key] = key === 'url' || key === 'nsp' ? process.argv[i + 1] : Number(process.argv[i + 1]);
}

const socket = io(args.url + args.nsp, { transports: ['websocket'], forceNew: true, reconnection: false });

function roundTrips(done) {
  const samples = [];
  const one = () => {
    if (samples.length === args.rounds) return done(samples);
    const start = process.hrtime.bigint();
    socket.emit('bench_echo', PAYLOAD, () => {
      samples.push(Number(process.hrtime.bigint() - start) / 1000);
      one();
    });
  };
  one();
}

// The first burst meets a cold engine (the figure the benchmark's goal was set against); the ones
// after it show what the client does once V8 has compiled the path.
const WARM_BURSTS = 5;

function serve() {
  let pending = null;
  socket.on('stream', (msg) => {
    if (!pending || !(msg && msg.msg_index >= 0)) return;
    if (++pending.got !== pending.count) return;
    const seconds = Number(process.hrtime.bigint() - pending.start) / 1e9;
    const cpu = process.cpuUsage(pending.cpu);
    pending = null;
    process.stdout.write(JSON.stringify({ seconds, cpuSeconds: (cpu.user + cpu.system) / 1e6 }) + '\n');
  });
  const acks = (count, gapMs) => {
    const samples = [];
    const one = () => {
      if (samples.length === count) return process.stdout.write(JSON.stringify({ samples }) + '\n');
      const start = process.hrtime.bigint();
      socket.emit('bench_echo', PAYLOAD, () => {
        samples.push(Number(process.hrtime.bigint() - start) / 1000);
        setTimeout(one, gapMs);
      });
    };
    one();
  };
  let buffered = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => {
    buffered += chunk;
    let at;
    while ((at = buffered.indexOf('\n')) >= 0) {
      const command = JSON.parse(buffered.slice(0, at));
      buffered = buffered.slice(at + 1);
      if (command.burst) {
        pending = { count: command.burst, got: 0, start: process.hrtime.bigint(), cpu: process.cpuUsage() };
        socket.emit('bench_burst', { count: command.burst, event: 'stream', payload: PAYLOAD });
      } else if (command.acks) {
        acks(command.acks, command.gapMs || 0);
      }
    }
  });
  process.stdin.on('end', () => process.exit(0));
  process.stdout.write(JSON.stringify({ ready: true }) + '\n');
}

socket.on('connect', () => {
  if (args.serve) return serve();
  let got = 0;
  let start = 0n;
  const durations = [];
  const burst = () => {
    got = 0;
    start = process.hrtime.bigint();
    socket.emit('bench_burst', { count: args.count, event: 'stream', payload: PAYLOAD });
  };
  socket.on('stream', (msg) => {
    // Touch the payload as a handler would.
    if (msg && msg.msg_index >= 0) got++;
    if (got !== args.count) return;
    durations.push(Number(process.hrtime.bigint() - start) / 1e9);
    if (durations.length <= WARM_BURSTS) return burst();
    const seconds = durations[0];
    const warm = durations.slice(1).sort((a, b) => a - b);
    const warmSeconds = warm[Math.floor(warm.length / 2)];
    roundTrips((samples) => {
      samples.sort((a, b) => a - b);
      const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
      process.stdout.write(JSON.stringify({
        messages: args.count,
        seconds,
        messagesPerSecond: args.count / seconds,
        warmMessagesPerSecond: args.count / warmSeconds,
        rttMedianUs: at(0.5),
        rttP99Us: at(0.99),
      }) + '\n');
      socket.close();
      process.exit(0);
    });
  });
  burst();
});
socket.on('connect_error', (e) => {
  process.stderr.write(`connect error: ${e}\n`);
  process.exit(1);
});
