// What the "/control" and "/chat" namespace servers share.
'use strict';

const text = (v) => (v === undefined || v === null ? '' : String(v));

// Whether a join's credentials pass the namespace's current settings (auth, tokens, codes).
function accepts(state, info) {
  const token = text(info.token).trim();
  const code = text(info.code).trim();
  if (state.auth === 'reject') return false;
  if (token) return !state.tokens || state.tokens.includes(token);
  if (code) return !state.codes || state.codes.includes(code);
  return false;
}

// Hands the namespace's own events to `handlers[event](socket, first object argument, ack)`, each
// printed first as an "event" line; any other event keeps socket.io's own dispatch.
function interceptEvents(socket, { name, events, handlers, out, toWire }) {
  const generic = socket.dispatch;
  socket.dispatch = function (args) {
    const event = args[0];
    if (!events.has(event)) return generic.call(this, args);
    const rest = args.slice(1);
    const last = rest.length ? rest[rest.length - 1] : undefined;
    const ack = typeof last === 'function' ? last : undefined;
    const items = ack ? rest.slice(0, -1) : rest;
    out({ type: 'event', nsp: name, sid: socket.id, event, args: toWire(items), ack: !!ack });
    const first = items.length && items[0] && typeof items[0] === 'object' ? items[0] : {};
    handlers[event](socket, first, ack);
  };
}

module.exports = { text, accepts, interceptEvents };
