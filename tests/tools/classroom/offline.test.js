'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { ServerProcess } = require('./harness');

async function getJSON(url) {
  const res = await fetch(url);
  assert.equal(res.status, 200);
  return res.json();
}

test('the class names its pre-class resources on this service, and each address answers', async (t) => {
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_SCENARIO: 'offline-class' } });
  t.after(() => server.stop());
  const info = await getJSON(`${server.base}/offline/class`);
  assert.equal(info.classStatus, 2);
  const r = info.resourceModel;
  assert.deepEqual(r, {
    docRemoteUrl: `${server.base}/offline/remote/fractions/index.html?cocos=1.0.0`,
    docDownloadUrl: `${server.base}/offline/courseware/fractions.zip`,
    cocosDownloadUrl: `${server.base}/offline/runtime/runtime.zip`,
    mediaUrls: [`${server.base}/offline/media/intro.mp3`],
    maxResourceSpace: 0,
  });
  for (const url of [r.docDownloadUrl, r.cocosDownloadUrl, ...r.mediaUrls]) {
    assert.equal((await fetch(url, { method: 'HEAD' })).status, 200, url);
  }
  // The online copy is told apart from the package's page, and can be taken away.
  const remote = await fetch(r.docRemoteUrl);
  assert.match(await remote.text(), /fractions remote/);
  await server.command({ cmd: 'offlineConfig', remoteDown: true });
  assert.equal((await fetch(r.docRemoteUrl)).status, 503);
});

test('without a scenario naming resources the class has none, and bad resources are refused', async (t) => {
  const server = await ServerProcess.start({ env: { QVT_CLASSROOM_SCENARIO: 'sample-class' } });
  t.after(() => server.stop());
  assert.equal((await getJSON(`${server.base}/offline/class`)).resourceModel, null);
  for (const resources of [{ courseware: '../x' }, { courseware: 'a', runtime: 'a/b' }, { courseware: 'a', media: ['x.zip'] }]) {
    await assert.rejects(server.command({ cmd: 'teacherLoad', scenario: { resources, steps: [] } }), /resources/, JSON.stringify(resources));
  }
});
