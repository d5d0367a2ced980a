// multipart/form-data bodies as the client sends its file reports: the boundary the content type
// declares, CRLF line ends, one header block per part. Anything else is a bad request.
'use strict';

const { BadRequest } = require('./params');

const CRLF = Buffer.from('\r\n');
const HEADER_END = Buffer.from('\r\n\r\n');

// The boundary of a "multipart/form-data; boundary=…" content type (quoted or not), or null.
function boundaryOf(contentType) {
  const text = String(contentType || '');
  if (!/^multipart\/form-data\s*;/i.test(text)) return null;
  const m = /;\s*boundary=(?:"([^"]{1,70})"|([^\s;]{1,70}))/i.exec(text);
  return m ? (m[1] || m[2]) : null;
}

// One header block: {name, filename, contentType}.
function partHeaders(text) {
  const headers = {};
  for (const line of text.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0) throw new BadRequest(`bad part header "${line}"`);
    headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  const disposition = headers['content-disposition'] || '';
  if (!/^form-data\s*;/i.test(disposition)) throw new BadRequest('part without form-data disposition');
  const field = (key) => {
    const m = new RegExp(`;\\s*${key}="([^"]*)"`, 'i').exec(disposition);
    return m ? m[1] : null;
  };
  const name = field('name');
  if (!name) throw new BadRequest('part without a name');
  return { name, filename: field('filename'), contentType: headers['content-type'] || null };
}

// The parts of `body` (a Buffer): [{name, filename, contentType, data: Buffer}].
function parseMultipart(body, boundary) {
  if (!boundary) throw new BadRequest('no multipart boundary declared');
  const delimiter = Buffer.from(`--${boundary}`);
  if (body.indexOf(delimiter) !== 0) throw new BadRequest('body does not start with the declared boundary');
  const parts = [];
  let at = delimiter.length;
  for (;;) {
    // After a delimiter: "--" ends the body, CRLF starts a part.
    if (body.slice(at, at + 2).toString() === '--') return parts;
    if (!body.slice(at, at + 2).equals(CRLF)) throw new BadRequest('boundary not followed by CRLF');
    at += 2;
    const headerEnd = body.indexOf(HEADER_END, at);
    if (headerEnd < 0) throw new BadRequest('part headers do not end');
    const headers = partHeaders(body.slice(at, headerEnd).toString('utf8'));
    const dataStart = headerEnd + HEADER_END.length;
    const next = body.indexOf(Buffer.concat([CRLF, delimiter]), dataStart);
    if (next < 0) throw new BadRequest('part does not end with the boundary');
    parts.push({ ...headers, data: body.slice(dataStart, next) });
    at = next + CRLF.length + delimiter.length;
  }
}

module.exports = { boundaryOf, parseMultipart };
