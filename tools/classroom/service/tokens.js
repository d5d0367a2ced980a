// Where a request's user token came from: the "Authorization" header, or (refused by the UI endpoints,
// flagged on every request's "http" line) the address.
'use strict';

const { parseForm } = require('./params');

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

// "Authorization: Bearer <token>", or the token alone.
function headerToken(req) {
  const value = text(req.headers.authorization).trim();
  const bearer = /^Bearer\s+(.*)$/i.exec(value);
  return (bearer ? bearer[1] : value).trim();
}

// The class's user tokens (the student's, and those of a "students" list).
function knownTokens(klass) {
  const users = [klass.student, ...(Array.isArray(klass.students) ? klass.students : [])];
  return users.map((u) => (u && typeof u === 'object' ? text(u.token) : '')).filter((t) => t.trim() !== '');
}

// Whether the raw query names a token (a key holding "token" or "authorization", with a value) or holds
// one of the class's tokens anywhere.
function queryCarriesToken(query, klass) {
  if (!query) return false;
  let params;
  try {
    params = parseForm(query);
  } catch (e) {
    params = {};
  }
  if (Object.entries(params).some(([k, v]) => /token|authorization/i.test(k) && text(v) !== '')) return true;
  let decoded = query;
  try {
    decoded = decodeURIComponent(query.replace(/\+/g, ' '));
  } catch (e) {
    // a badly encoded query is searched as it stands
  }
  return knownTokens(klass).some((t) => decoded.includes(t));
}

module.exports = { headerToken, knownTokens, queryCarriesToken };
