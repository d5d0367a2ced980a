// Request signing as the client does it: the query text of the parameters (keys in ascending byte
// order, each pair percent-encoded), its MD5, then the MD5 of that digest followed by the secret.
'use strict';

const crypto = require('crypto');

// The secret and the chat request's fixed sign are deployment settings shared with the client, which
// reads them as QVT_<name> from its environment with the same built-in defaults.
const DEFAULT_SECRET = 'QVTLocalDevSigningSecret00000000';
const DEFAULT_IM_SIGN = '1000';

function secretKey(env = process.env) {
  return env.QVT_APISecretKey ? env.QVT_APISecretKey : DEFAULT_SECRET;
}

function imSign(env = process.env) {
  return env.QVT_IMSign ? env.QVT_IMSign : DEFAULT_IM_SIGN;
}

const UNRESERVED = /[A-Za-z0-9\-._~/?]/;

// Every UTF-8 byte outside the letters, digits and "-._~/?" becomes "%XX" (upper-case hex).
function percentEncode(text) {
  let result = '';
  for (const byte of Buffer.from(String(text), 'utf8')) {
    const ch = String.fromCharCode(byte);
    result += byte < 0x80 && UNRESERVED.test(ch) ? ch : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return result;
}

function compareBytes(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

// `params` maps keys to text, or to null for a key sent without a value.
function queryText(params) {
  return Object.keys(params)
    .sort(compareBytes)
    .map((key) => {
      const value = params[key];
      if (value === null || value === undefined) return percentEncode(key);
      return `${percentEncode(key)}=${percentEncode(value)}`;
    })
    .join('&');
}

function md5Hex(text) {
  return crypto.createHash('md5').update(Buffer.from(text, 'utf8')).digest('hex');
}

function signOf(params, secret = secretKey()) {
  return md5Hex(md5Hex(queryText(params)) + secret);
}

// Checks the "sign" of received parameters. `unsigned` names keys the client adds after signing.
// Answers {ok, reason, expected}; reason is "missing" or "mismatch" when not ok.
function verify(params, { secret = secretKey(), unsigned = [] } = {}) {
  const given = params.sign;
  if (typeof given !== 'string' || given === '') return { ok: false, reason: 'missing' };
  const covered = {};
  for (const key of Object.keys(params)) {
    if (key === 'sign' || unsigned.includes(key)) continue;
    covered[key] = params[key];
  }
  const expected = signOf(covered, secret);
  const a = Buffer.from(given, 'utf8');
  const b = Buffer.from(expected, 'utf8');
  const ok = a.length === b.length && crypto.timingSafeEqual(a, b);
  return ok ? { ok: true } : { ok: false, reason: 'mismatch' };
}

module.exports = { DEFAULT_SECRET, DEFAULT_IM_SIGN, secretKey, imSign, percentEncode, queryText, md5Hex, signOf, verify };
