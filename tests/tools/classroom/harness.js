// Starts tools/classroom/server.js on a free loopback port and talks to it: HTTP requests, the test
// control commands on stdin, and the lines it prints.
'use strict';

const { spawn } = require('child_process');
const http = require('http');
const path = require('path');
const readline = require('readline');
const { createRequire } = require('module');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const CLASSROOM = path.join(ROOT, 'tools', 'classroom');
const classroomRequire = createRequire(path.join(CLASSROOM, 'package.json'));

function tool(relative) {
  return require(path.join(CLASSROOM, relative));
}

class ServerProcess {
  static async start({ env = {}, args = [] } = {}) {
    const server = new ServerProcess();
    await server.launch(env, args);
    return server;
  }

  launch(env, args) {
    this.lines = [];
    this.waiters = [];
    this.nextId = 1;
    this.child = spawn(process.execPath, [path.join(CLASSROOM, 'server.js'), ...args], {
      env: { ...process.env, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.stderr = '';
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    readline.createInterface({ input: this.child.stdout }).on('line', (text) => {
      let line;
      try {
        line = JSON.parse(text);
      } catch (e) {
        return;
      }
      this.lines.push(line);
      this.waiters = this.waiters.filter((w) => !w(line));
    });
    return new Promise((resolve, reject) => {
      this.child.once('exit', (code) => reject(new Error(`server exited (${code}): ${this.stderr}`)));
      // A loaded machine can take a while to start node; a server that never says it listens is
      // killed, or it would keep the whole test run alive.
      this.waitFor((l) => l.type === 'listening', 30000).then((l) => {
        this.port = l.port;
        this.base = `http://127.0.0.1:${l.port}`;
        resolve();
      }, (error) => {
        this.child.kill('SIGKILL');
        reject(error);
      });
    });
  }

  // The first line (already printed or still to come) that matches.
  waitFor(match, timeoutMs = 15000, { from = 0 } = {}) {
    const seen = this.lines.slice(from).find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`no matching line within ${timeoutMs} ms`));
      }, timeoutMs);
      const waiter = (line) => {
        if (!match(line)) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      };
      this.waiters.push(waiter);
    });
  }

  async command(cmd) {
    const id = this.nextId++;
    this.child.stdin.write(`${JSON.stringify({ ...cmd, id })}\n`);
    const reply = await this.waitFor((l) => l.type === 'reply' && l.id === id);
    if (!reply.ok) throw new Error(`command ${cmd.cmd} failed: ${reply.error}`);
    return reply;
  }

  request(method, urlPath, { body, contentType, headers = {} } = {}) {
    return new Promise((resolve, reject) => {
      const req = http.request(`${this.base}${urlPath}`, { method, headers: { ...headers, ...(contentType ? { 'Content-Type': contentType } : {}) } }, (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { data += d; });
        res.on('end', () => {
          let json = null;
          try {
            json = JSON.parse(data);
          } catch (e) {
            json = null;
          }
          resolve({ status: res.statusCode, contentType: res.headers['content-type'] || '', text: data, json });
        });
      });
      req.on('error', reject);
      if (body !== undefined) req.write(body);
      req.end();
    });
  }

  postForm(urlPath, params) {
    return this.request('POST', urlPath, { body: new URLSearchParams(params).toString(), contentType: 'application/x-www-form-urlencoded' });
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 3000);
    await exited;
    clearTimeout(timer);
  }
}

// A student's "/control" socket (socket.io 2 client from tools/classroom).
function connectStudent(port, nsp = '/control') {
  const io = classroomRequire('socket.io-client');
  const socket = io(`http://127.0.0.1:${port}${nsp}`, { transports: ['websocket'], forceNew: true, reconnection: false });
  const received = [];
  const waiters = [];
  const onany = socket.onevent;
  socket.onevent = function (packet) {
    const [event, ...args] = packet.data || [];
    received.push({ event, args });
    for (const w of waiters.splice(0)) if (!w({ event, args })) waiters.push(w);
    onany.call(this, packet);
  };
  const waitEvent = (match, timeoutMs = 15000) => {
    const seen = received.find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no matching event within ${timeoutMs} ms`)), timeoutMs);
      waiters.push((e) => {
        if (!match(e)) return false;
        clearTimeout(timer);
        resolve(e);
        return true;
      });
    });
  };
  const connected = new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  return { socket, received, waitEvent, connected };
}

// The payload of a "stream" event (the JSON text under "message").
function payloadOf(event) {
  const first = event.args[0] || {};
  try {
    return JSON.parse(first.message);
  } catch (e) {
    return null;
  }
}

module.exports = { ROOT, CLASSROOM, tool, ServerProcess, connectStudent, payloadOf };
