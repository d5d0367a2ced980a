'use strict';
// The teacher's classroom-tool steps: each becomes one "stream" message with the tool's api and command.

const test = require('node:test');
const assert = require('node:assert');
const { buildSends } = require('../../../tools/classroom/teacher/messages');
const { parseScenario } = require('../../../tools/classroom/teacher/scenario');

const c = () => ({ klass: { roomId: '20001', appId: 'a' }, teacher: { id: 't-9001', name: 'T' }, roomUUID: '20001',
  students: [{ id: 's-1001' }], state: { docs: new Map(), nextId: 5 }, nowSeconds: () => 0 });

test('timer, dice and responder steps send their commands as the teacher', () => {
  const cases = [
    [{ do: 'timer', seconds: 90 }, 'timer', { cmd: 'start', seconds: 90 }],
    [{ do: 'timer', cmd: 'sync', state: 'pause', seconds: 45 }, 'timer', { cmd: 'sync', state: 'pause', seconds: 45 }],
    [{ do: 'dice', cmd: 'open' }, 'dice', { cmd: 'open' }],
    [{ do: 'dice', number: 4 }, 'dice', { cmd: 'start', number: 4 }],
    [{ do: 'responder', timeout: 10 }, 'responder', { cmd: 'start', timeout: 10, id: 'race-5' }],
    [{ do: 'responder', cmd: 'result', winuserid: 's-1001', winusername: 'Wang' }, 'responder',
      { cmd: 'result', winuserid: 's-1001', winusername: 'Wang' }],
  ];
  for (const [step, api, command] of cases) {
    const sends = buildSends(step, c());
    assert.strictEqual(sends.length, 1, JSON.stringify(step));
    assert.strictEqual(sends[0].payload.api, api);
    assert.strictEqual(sends[0].payload.actorId, 't-9001');
    assert.deepStrictEqual(sends[0].payload.command, command);
  }
});

test('the tool steps are scenario step kinds', () => {
  const parsed = parseScenario({ steps: [{ at: 1, do: 'timer' }, { at: 2, do: 'dice' }, { at: 3, do: 'responder' }] });
  assert.strictEqual(parsed.steps.length, 3);
});
