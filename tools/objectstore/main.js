#!/usr/bin/env node
// The local object storage on its own: prints {"type":"listening","endpoint":...} and one line per
// token and object. The classroom service starts one itself; this is for trying it alone.
'use strict';

const { ObjectStore } = require('./store');

const store = new ObjectStore({
  appKey: process.env.QVT_OssAppKey || undefined,
  out: (line) => process.stdout.write(`${JSON.stringify(line)}\n`),
});
store.listen().then((endpoint) => {
  process.stdout.write(`${JSON.stringify({ type: 'listening', endpoint, dir: store.dir })}\n`);
});
process.on('SIGTERM', () => process.exit(0));
