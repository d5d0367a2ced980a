// The scripted teacher's drawing: strokes in several tools and colours, a text, a picture, an undo,
// a page change and a clear page, played into one whiteboard room.
'use strict';

const BOARD = { doodleBoardWidth: 1024, doodleBoardHeight: 768 };

function line(teacherId, strokeId, doc, page, fields) {
  return { userId: teacherId, strokeId, pageTypeId: doc, pageId: page, status: 7, strokeColor: 0, lineWidth: 4,
           drawType: 1, ...BOARD, graphWidth: 0, graphHeight: 0, points: [], drawFlag: 1, imageUrl: '', ...fields };
}

// The steps, each {after: ms, ...}: "stroke" (a line message), "command", "page" (the teacher
// moves to a page and asks everyone to fetch it).
function drawingSteps({ teacherId, document, pictureUrl }) {
  const d = document;
  const wave = [];
  for (let i = 0; i <= 12; i++) wave.push([100 + i * 30, 200 + Math.round(60 * Math.sin(i / 2)), i * 16]);
  const steps = [
    { after: 0, do: 'stroke', line: line(teacherId, 1, d, 1, { status: 1, strokeColor: 0xE53935, points: wave.slice(0, 4) }) },
    { after: 100, do: 'stroke', line: line(teacherId, 1, d, 1, { status: 2, strokeColor: 0xE53935, points: wave.slice(4, 9) }) },
    { after: 100, do: 'stroke', line: line(teacherId, 1, d, 1, { status: 4, strokeColor: 0xE53935, points: wave.slice(9) }) },
    { after: 200, do: 'stroke', line: line(teacherId, 2, d, 1, { drawType: 4, strokeColor: 0x1E88E5, lineWidth: 3, points: [[120, 420, 0], [420, 330, 0]] }) },
    { after: 200, do: 'stroke', line: line(teacherId, 3, d, 1, { drawType: 6, strokeColor: 0x43A047, points: [[620, 220, 0]], graphWidth: 220, graphHeight: 120 }) },
    { after: 200, do: 'stroke', line: line(teacherId, 4, d, 1, { drawType: 7, strokeColor: 0xFB8C00, points: [[620, 470, 0]], graphWidth: 180, graphHeight: 110 }) },
    { after: 200, do: 'stroke', line: line(teacherId, 5, d, 1, { drawType: 11, strokeColor: 0x8E24AA, lineWidth: 2, imageUrl: '12_3_0', points: [[100, 600, 0], [900, 600, 0]] }) },
    { after: 200, do: 'stroke', line: line(teacherId, 6, d, 1, { drawType: 9, strokeColor: 0x212121, points: [[140, 90, 0]], text: '你好, class', fontName: 'PingFang SC', fontSize: 28 }) },
    { after: 200, do: 'stroke', line: line(teacherId, 7, d, 1, { drawType: 8, points: [[840, 120, 0]], graphWidth: 160, graphHeight: 120, imageUrl: pictureUrl || '' }) },
    // Undo the ellipse.
    { after: 300, do: 'command', message: { doodleCmd: 1, pageTypeId: d, pageId: 1, strokeIds: [4], drawFlag: 0, records: [] } },
    { after: 300, do: 'page', page: 2 },
    { after: 200, do: 'stroke', line: line(teacherId, 8, d, 2, { strokeColor: 0x3949AB, lineWidth: 6, points: [[200, 200, 0], [300, 260, 16], [420, 240, 32], [520, 330, 48]] }) },
    { after: 200, do: 'stroke', line: line(teacherId, 9, d, 2, { drawType: 3, strokeColor: 0x00897B, points: [[150, 500, 0], [800, 520, 0]] }) },
    // Clear page 2, then draw on it again.
    { after: 300, do: 'command', message: { doodleCmd: 5, pageTypeId: d, pageId: 2, strokeIds: [], drawFlag: 4, records: [] } },
    { after: 200, do: 'stroke', line: line(teacherId, 10, d, 2, { drawType: 6, strokeColor: 0xD81B60, points: [[512, 384, 0]], graphWidth: 300, graphHeight: 200 }) },
    { after: 200, do: 'page', page: 1 },
  ];
  return steps;
}

// Plays the steps into `server`'s room; `speed` divides every delay. Answers a handle with stop().
function playDrawing(server, { roomId, teacherId, document, pictureUrl, speed = 1, onStep = () => {} }) {
  const steps = drawingSteps({ teacherId, document, pictureUrl });
  let timer = null;
  let i = 0;
  let stopped = false;
  const next = () => {
    if (stopped || i >= steps.length) { if (!stopped) onStep({ type: 'drawingDone' }); return; }
    const step = steps[i++];
    timer = setTimeout(() => {
      if (step.do === 'stroke') server.inject(roomId, teacherId, { doodleCmd: 0, pageTypeId: step.line.pageTypeId, line: step.line });
      else if (step.do === 'command') server.inject(roomId, teacherId, step.message);
      else if (step.do === 'page') server.sync(roomId, document, step.page);
      onStep({ type: 'drawingStep', index: i - 1, step: step.do, page: step.page ?? step.line?.pageId ?? step.message?.pageId });
      next();
    }, Math.max(0, step.after / speed));
  };
  next();
  return { stop() { stopped = true; clearTimeout(timer); }, steps };
}

module.exports = { drawingSteps, playDrawing, line };
