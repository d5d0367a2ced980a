'use strict';

// A slow link in user space, for machines without netem: a TCP proxy on loopback that delays every
// chunk by DELAY ms in each direction and makes each new connection cost one round trip (what the
// TCP handshake costs on a real link) before its first bytes go on.
//   node bench/slow-link-proxy.js --target 127.0.0.1:PORT --delay 25
// Prints {"port":N} once it listens. N has as many digits as the target's port, and every
// "127.0.0.1:<target port>" in the answers is rewritten to the proxy's port (same length, so no
// framing changes): addresses the service hands out (the socket address) lead back through the link.
// Ends when its stdin closes.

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

// One direction of a connection: chunks leave in order, each `delay` after it came, never before `notBefore`.
function pipeDelayed(from, to, { notBefore = 0, rewrite } = {}) {
  let last = 0;
  from.on('data', (chunk) => {
    const data = rewrite ? rewrite(chunk) : chunk;
    const due = Math.max(Date.now(), notBefore) + delay;
    last = Math.max(last, due);
    setTimeout(() => {
      if (!to.destroyed) to.write(data);
    }, last - Date.now());
  });
  from.on('end', () => setTimeout(() => to.end(), Math.max(0, last - Date.now()) + delay));
}

function listen(attempt = 0) {
  const server = net.createServer((client) => {
    client.setNoDelay(true);
    const upstream = net.connect({ host: targetHost, port: targetPort });
    upstream.setNoDelay(true);
    const from = Buffer.from(`127.0.0.1:${targetPort}`);
    const to = Buffer.from(`127.0.0.1:${server.address().port}`);
    // The client thinks it is connected at once; on a real link its first bytes leave one round trip later.
    pipeDelayed(client, upstream, { notBefore: Date.now() + 2 * delay });
    pipeDelayed(upstream, client, { rewrite: (chunk) => replaceAll(chunk, from, to) });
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
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
