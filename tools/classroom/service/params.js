// Reading request parameters. A pair without "=" keeps its value as null: the signing text writes such
// a key alone, so it must not turn into an empty text.
'use strict';

class BadRequest extends Error {}

function decodeComponent(text) {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch (e) {
    throw new BadRequest(`bad percent-encoding in "${text}"`);
  }
}

// "a=1&b&c=" -> {a: "1", b: null, c: ""}; a repeated key keeps its last value.
function parseForm(text) {
  const params = {};
  if (!text) return params;
  for (const pair of text.split('&')) {
    if (pair === '') continue;
    const eq = pair.indexOf('=');
    if (eq < 0) {
      params[decodeComponent(pair)] = null;
    } else {
      params[decodeComponent(pair.slice(0, eq))] = decodeComponent(pair.slice(eq + 1));
    }
  }
  return params;
}

// A JSON body's scalars as the texts a form would carry; nested values keep their JSON text.
function fromJSONObject(object) {
  const params = {};
  for (const [key, value] of Object.entries(object)) {
    if (value === null) params[key] = null;
    else if (typeof value === 'object') params[key] = JSON.stringify(value);
    else params[key] = String(value);
  }
  return params;
}

function mediaType(req) {
  return String(req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
}

// Query parameters, then the body's (which win on a key both hold).
function requestParams(query, body, type) {
  const params = parseForm(query);
  if (!body) return params;
  if (type === 'application/x-www-form-urlencoded') return { ...params, ...parseForm(body) };
  if (type === 'application/json') {
    let value;
    try {
      value = JSON.parse(body);
    } catch (e) {
      throw new BadRequest(`bad JSON body: ${e.message}`);
    }
    if (value && typeof value === 'object' && !Array.isArray(value)) return { ...params, ...fromJSONObject(value) };
    throw new BadRequest('JSON body is not an object');
  }
  return params;
}

module.exports = { BadRequest, parseForm, fromJSONObject, mediaType, requestParams };
