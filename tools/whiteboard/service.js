// The whiteboard server beside the classroom service: it listens on the class's whiteboard port (a
// free one when the class says 0), tells the class where it is, serves the teacher's picture and
// plays the scripted teacher's drawing into the class's whiteboard room.
//
//   QVT_CLASSROOM_WHITEBOARD=draw   the teacher draws once the first participant has entered
//
// Commands: {"cmd":"whiteboardDraw","speed":n,"document":"…"}  {"cmd":"whiteboardState"}
'use strict';

const zlib = require('zlib');
const { WhiteboardServer } = require('./server');
const { playDrawing, line } = require('./teacher');

const PICTURE_PATH = '/whiteboard/picture.png';

// A small picture (a blue-to-orange gradient) made here, so nothing is fetched from anywhere.
function picturePng(width = 64, height = 48) {
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable.push(c >>> 0);
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const t = x / (width - 1);
      row[1 + x * 3] = Math.round(30 + 220 * t);
      row[2 + x * 3] = Math.round(136 + 20 * (y / height));
      row[3 + x * 3] = Math.round(229 - 200 * t);
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// Whiteboard user ids are numbers: the digits of the class's id texts.
function numericId(text) {
  const digits = String(text || '').replace(/\D/g, '');
  return digits ? Number(digits) : 0;
}

function attachWhiteboard({ classroom, commands, out, base, env = process.env }) {
  const klass = classroom.klass;
  const server = new WhiteboardServer({ host: klass.whiteboard.host || '127.0.0.1', port: Number(klass.whiteboard.port) || 0 });
  const picture = picturePng();
  let drawing = null;
  let port = 0;
  server.on('event', (e) => out({ ...e, type: 'whiteboard', event: e.type }));

  const roomId = () => String(classroom.klass.roomId || '');
  const draw = (speed, document) => {
    if (drawing) drawing.stop();
    drawing = playDrawing(server, {
      roomId: roomId(),
      teacherId: numericId(classroom.klass.teacher && classroom.klass.teacher.id),
      document: document || 'whiteboard',
      pictureUrl: `${base()}${PICTURE_PATH}`,
      speed: speed || 1,
      onStep: (s) => out({ ...s, type: 'whiteboard', event: s.type }),
    });
  };
  if (env.QVT_CLASSROOM_WHITEBOARD === 'draw') {
    server.on('event', (e) => { if (e.type === 'entered' && !drawing) draw(Number(env.QVT_CLASSROOM_SPEED) || 1); });
  }

  // The class says where the whiteboard is, also after the class is replaced.
  const publish = (k) => { if (port && k && k.whiteboard && !Number(k.whiteboard.port)) k.whiteboard.port = port; };
  const setClass = classroom.setClass.bind(classroom);
  classroom.setClass = (next) => { publish(next); return setClass(next); };
  const ready = server.listen().then((p) => {
    port = p;
    publish(classroom.klass);
    out({ type: 'whiteboard', event: 'listening', port: p });
    return p;
  });

  commands.whiteboardDraw = (cmd, reply) => { draw(cmd.speed, cmd.document); reply({}); };
  commands.whiteboardState = (cmd, reply) => reply({ port, drawing: !!drawing });

  // One straight stroke of a scenario's "draw" step: {document, page, points, color, width}.
  let strokeId = 1000;
  const stroke = (send, teacher) => {
    const points = send.points.map((p, i) => [Number(p[0]) || 0, Number(p[1]) || 0, i * 16]);
    const l = line(numericId(teacher && teacher.id), ++strokeId, send.document, send.page,
      { status: 7, strokeColor: send.color, lineWidth: send.width, points });
    server.inject(roomId(), l.userId, { doodleCmd: 0, pageTypeId: send.document, line: l });
    return true;
  };

  return {
    server,
    ready,
    stroke,
    // Serves the teacher's picture; false for every other request.
    handle(req, res) {
      if (req.method !== 'GET' || req.url.split('?')[0] !== PICTURE_PATH) return false;
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': picture.length });
      res.end(picture);
      return true;
    },
  };
}

module.exports = { attachWhiteboard, picturePng, numericId, PICTURE_PATH };
