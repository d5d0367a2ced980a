// Media tokens: what the classroom service hands out as the kits' user signatures and the media
// service checks. "qvt1.<expiry unix seconds>.<hex HMAC-SHA256(secret, "<userId>.<expiry>")>".
'use strict';

const crypto = require('crypto');

const DEFAULT_SECRET = 'local-media-secret';
const DEFAULT_TTL = 24 * 3600;

function secretFrom(env = process.env) { return env.QVT_MEDIA_SECRET || DEFAULT_SECRET; }

function sign(secret, userId, expiry) {
  return crypto.createHmac('sha256', secret).update(`${userId}.${expiry}`).digest('hex');
}

function makeToken(secret, userId, { ttl = DEFAULT_TTL, now = Date.now() / 1000 } = {}) {
  const expiry = Math.floor(now + ttl);
  return `qvt1.${expiry}.${sign(secret, userId, expiry)}`;
}

// 0 good, 1 not a token of this user, 2 expired. `expiry` is returned for a good one.
function checkToken(secret, userId, token, now = Date.now() / 1000) {
  const m = /^qvt1\.(\d{1,12})\.([0-9a-f]{64})$/.exec(String(token || ''));
  if (!m) return { code: 1 };
  const expiry = Number(m[1]);
  const want = Buffer.from(sign(secret, userId, expiry), 'hex');
  const got = Buffer.from(m[2], 'hex');
  if (!crypto.timingSafeEqual(want, got)) return { code: 1 };
  if (expiry <= now) return { code: 2 };
  return { code: 0, expiry };
}

module.exports = { makeToken, checkToken, secretFrom, DEFAULT_SECRET };
