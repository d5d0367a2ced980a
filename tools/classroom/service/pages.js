// Our own sample pages and pictures (tools/classroom/pages) under "/pages/": courseware, quiz and
// interaction pages the client loads in its web view. GET and HEAD only; nothing outside the folder.
'use strict';

const fs = require('fs');
const path = require('path');

const ROOT = path.join(__dirname, '..', 'pages');
const PREFIX = '/pages/';
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.json': 'application/json; charset=utf-8',
  '.mp4': 'video/mp4',
  '.mp3': 'audio/mpeg',
};

// Page addresses the class information names outside "/pages/", each served from a sample page.
const ALIASES = {
  // the quiz answer page of an ended class: the quiz page, told by its query that it replays
  '/question/answer-new': 'quiz/index.html',
  // the class configuration's random roll call page
  '/interaction/randomrollcall': 'interaction/classin.html',
};

// The file a request path names, or null when it is not a page request or leaves the folder.
function fileFor(urlPath) {
  if (!urlPath.startsWith(PREFIX)) return null;
  let relative;
  try {
    relative = decodeURIComponent(urlPath.slice(PREFIX.length));
  } catch (e) {
    return null;
  }
  if (relative.includes('\0')) return null;
  const file = path.resolve(ROOT, relative);
  if (file !== ROOT && !file.startsWith(ROOT + path.sep)) return null;
  return file;
}

function handle(req, res, out = () => {}) {
  const urlPath = (req.url || '/').split('?')[0].split('#')[0];
  const alias = Object.prototype.hasOwnProperty.call(ALIASES, urlPath) ? ALIASES[urlPath] : null;
  if (alias && req.method !== 'GET' && req.method !== 'HEAD') return false;
  if (!alias && !urlPath.startsWith(PREFIX)) return false;
  const file = alias ? path.join(ROOT, alias) : fileFor(urlPath);
  const send = (status, type, body) => {
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
    res.end(req.method === 'HEAD' ? undefined : body);
    out({ type: 'page', path: urlPath, status });
  };
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    send(405, 'text/plain; charset=utf-8', Buffer.from('method not allowed'));
    return true;
  }
  let body;
  try {
    if (!file || !fs.statSync(file).isFile()) throw new Error('not a file');
    body = fs.readFileSync(file);
  } catch (e) {
    send(404, 'text/plain; charset=utf-8', Buffer.from('not found'));
    return true;
  }
  send(200, TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream', body);
  return true;
}

module.exports = { handle, fileFor, ROOT, ALIASES };
