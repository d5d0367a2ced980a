'use strict';

// A slow link in user space, for machines without netem: a TCP proxy on loopback that delays every
// chunk by DELAY ms in each direction and makes each new connection cost one round trip (what the
// TCP handshake costs on a real link) before its first bytes go on.
//   node bench/slow-link-proxy.js --target 127.0.0.1:PORT --delay 25
// Prints {"port":N} once it listens. N has as many digits as the target's port, and every
// "127.0.0.1:<target port>" in the answers is rewritten to the proxy's port (same length, so no
// framing changes): addresses the service hands out (the socket address) lead back through the link.
// Ends when its stdin closes.
//
// Chunks leave on time to a tenth of a millisecond (a timer, then a few turns of the loop), so the
// link itself adds nothing a real one would not.
//
// It also counts the sequential exchanges of a span, from its own record of the traffic. Lines on
// stdin: "mark T" starts a span at T, "count T" answers {"flights":N,"chain":[…]} for the span from
// the mark to T (T: CLOCK_MONOTONIC in ms, the clock of process.hrtime and of std::chrono::steady_clock
// on Linux). An exchange is a client chunk and the server's answer to it (taken as the last client
// chunk on that connection to reach the server before the answer left it), two when that chunk was
// the first of a new connection (its handshake). N is the longest chain of exchanges in the span,
// each sent once the previous one's answer had reached the client, that ends with the last chunk
// delivered by T (on a WebSocket connection when there is one). The chain the client really waited
// for is one of these, so N never misses an exchange; it can only exceed it where other traffic
// happens to fill the client's own pauses between them.

const net = require('net');

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const [targetHost, targetPortText] = String(option('--target') || '').split(':');
const targetPort = Number(targetPortText);
const delay = Number(option('--delay') || 25);
if (!targetHost || !(targetPort > 0) || !(delay >= 0)) {
  process.stderr.write('usage: node slow-link-proxy.js --target HOST:PORT [--delay MS]\n');
  process.exit(64);
}

function replaceAll(buffer, from, to) {
  let at = buffer.indexOf(from);
  if (at < 0) return buffer;
  const out = Buffer.from(buffer);
  while (at >= 0) {
    to.copy(out, at);
    at = buffer.indexOf(from, at + from.length);
  }
  return out;
}

const now = () => Number(process.hrtime.bigint()) / 1e6;

// What the link carried since the last mark, for the count of exchanges.
let conns = [];
let nextConn = 0;

// One direction of a connection: chunks leave in order, each `delay` after it came, never before
// `notBefore`; `record` notes each chunk with the time it came and the time it is due.
function pipeDelayed(from, to, { notBefore = 0, rewrite, record }) {
  const queue = [];
  let last = 0;
  let scheduled = false;
  const pump = () => {
    scheduled = false;
    const t = now();
    while (queue.length && queue[0].due <= t) {
      const { data } = queue.shift();
      if (data === null) to.end();
      else if (!to.destroyed) to.write(data);
    }
    schedule();
  };
  const schedule = () => {
    if (scheduled || !queue.length) return;
    scheduled = true;
    // Timers are late by a millisecond or so: the last two are waited out turn by turn.
    const wait = queue[0].due - now();
    if (wait > 3) setTimeout(pump, wait - 2);
    else setImmediate(pump);
  };
  from.on('data', (chunk) => {
    const data = rewrite ? rewrite(chunk) : chunk;
    const came = now();
    const due = Math.max(came, notBefore) + delay;
    last = Math.max(last, due);
    record(data, came, last);
    queue.push({ due: last, data });
    schedule();
  });
  from.on('end', () => {
    last = Math.max(last, now()) + delay;
    queue.push({ due: last, data: null });
    schedule();
  });
}

function flights(start, end) {
  const lastBefore = (list, t, key) => {
    let found = null;
    for (const item of list) if (item[key] <= t && (!found || item[key] >= found[key])) found = item;
    return found;
  };
  const all = conns.flatMap((c) => c.deliveries).filter((d) => d.due >= start && d.due <= end);
  all.sort((a, b) => a.due - b.due);
  // Longest chain ending at each delivery, in order: every earlier delivery that reached the client
  // before the chunk it answers was sent may be what that chunk waited for.
  const best = new Map();
  let top = null;
  for (const d of all) {
    const request = lastBefore(d.conn.sends, d.came, 'due');
    let link = null;
    if (request && request.came >= start) {
      const sentAt = request.first ? d.conn.accepted : request.came;
      let before = null;
      for (const e of all) {
        if (e.due > sentAt) break;
        const prior = best.get(e);
        if (!prior) continue;
        // Of equal chains, the one on the same connection reads as what it is.
        const held = before && best.get(before).count;
        if (!before || prior.count > held || (prior.count === held && (e.conn === d.conn || before.conn !== d.conn))) before = e;
      }
      link = { count: 1 + (request.first ? 1 : 0) + (before ? best.get(before).count : 0), before, request, sentAt };
    }
    best.set(d, link);
  }
  const ws = all.filter((d) => d.conn.websocket);
  const last = (ws.length ? ws : all).at(-1);
  const chain = [];
  for (let d = last; d && best.get(d); d = best.get(d).before) {
    const { request } = best.get(d);
    chain.unshift({ conn: d.conn.id, sent: +(request.came - start).toFixed(1), answered: +(d.due - start).toFixed(1),
      handshake: request.first });
  }
  return { flights: last && best.get(last) ? best.get(last).count : 0, chain };
}

// Forgets what came before `start` (a mark may be read after the span's first chunks).
function mark(start) {
  for (const c of conns) {
    c.sends = c.sends.filter((s) => s.came >= start);
    c.deliveries = c.deliveries.filter((d) => d.due >= start);
  }
  conns = conns.filter((c) => !c.closed || c.sends.length || c.deliveries.length);
}

function listen(attempt = 0) {
  const server = net.createServer((client) => {
    client.setNoDelay(true);
    const upstream = net.connect({ host: targetHost, port: targetPort });
    upstream.setNoDelay(true);
    const from = Buffer.from(`127.0.0.1:${targetPort}`);
    const to = Buffer.from(`127.0.0.1:${server.address().port}`);
    const conn = { id: ++nextConn, accepted: now(), sends: [], deliveries: [], sent: 0, websocket: false,
      closed: false };
    conns.push(conn);
    // The client thinks it is connected at once; on a real link its first bytes leave one round trip later.
    pipeDelayed(client, upstream, {
      notBefore: conn.accepted + 2 * delay,
      record: (data, came, due) => conn.sends.push({ came, due, first: conn.sent++ === 0 }),
    });
    pipeDelayed(upstream, client, {
      rewrite: (chunk) => replaceAll(chunk, from, to),
      record: (data, came, due) => {
        if (!conn.websocket && data.subarray(0, 12).toString('latin1') === 'HTTP/1.1 101') conn.websocket = true;
        conn.deliveries.push({ conn, came, due });
      },
    });
    client.on('close', () => { conn.closed = true; });
    const close = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('error', close);
    upstream.on('error', close);
    client.on('close', () => setTimeout(() => upstream.destroy(), 2 * delay));
    upstream.on('close', () => setTimeout(() => client.destroy(), 2 * delay));
  });
  server.listen(0, '127.0.0.1', () => {
    const port = server.address().port;
    if (String(port).length !== String(targetPort).length && attempt < 200) {
      server.close();
      listen(attempt + 1);
      return;
    }
    process.stdout.write(`${JSON.stringify({ port })}\n`);
  });
}

listen();
let spanStart = 0;
require('readline').createInterface({ input: process.stdin }).on('line', (line) => {
  const [word, at] = line.trim().split(/\s+/);
  const t = Number(at);
  if (word === 'mark' && t > 0) {
    mark(t);
    spanStart = t;
  } else if (word === 'count' && t > 0) {
    process.stdout.write(`${JSON.stringify(flights(spanStart, t))}\n`);
  }
});
process.stdin.on('end', () => process.exit(0));
