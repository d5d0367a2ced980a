// Records a live class as action logs: every item appended as it happens, into
// <dir>/script/<roomUUID>/<roomUUID>_t_<begin ms>.log, a new file after `itemsPerFile` items.
'use strict';

const fs = require('fs');
const path = require('path');
const { MAGIC, encodeItem, record } = require('./kwz0');

const SAFE_NAME = /^[A-Za-z0-9_.-]+$/;

class ActionLogRecorder {
  constructor({ dir, roomUUID, itemsPerFile = 5000, now = () => Date.now(), clientVersion = 'classroom-service' }) {
    const name = String(roomUUID);
    // The room id becomes a folder and file name: plain names only.
    if (!SAFE_NAME.test(name) || name === '.' || name === '..') throw new Error(`bad room id for a recording: ${JSON.stringify(name)}`);
    this.roomUUID = name;
    this.folder = path.join(dir, 'script', name);
    this.itemsPerFile = itemsPerFile;
    this.now = now;
    this.clientVersion = clientVersion;
    this.fd = null;
    this.count = 0;
    this.files = [];
    this.ended = false;
  }

  // Opens a new file whose name carries the time of its first item.
  roll(time) {
    this.close();
    fs.mkdirSync(this.folder, { recursive: true });
    const file = path.join(this.folder, `${this.roomUUID}_t_${time}.log`);
    this.fd = fs.openSync(file, 'w');
    fs.writeSync(this.fd, MAGIC);
    this.files.push(file);
    this.count = 0;
  }

  append(item) {
    if (this.ended) return;
    let time = item.time !== undefined ? item.time : this.now();
    if (this.fd === null || this.count >= this.itemsPerFile) {
      // A file is named by its first item's time: a new file in the same millisecond as the last one
      // starts a millisecond later instead of overwriting it.
      if (this.fileTime !== undefined && time <= this.fileTime) time = this.fileTime + 1;
      this.fileTime = time;
      this.roll(time);
    }
    fs.writeSync(this.fd, record(encodeItem({ ...item, time })));
    this.count++;
  }

  begin(classInfo, streamServiceName = '') {
    this.append({ type: 'version', clientVersion: this.clientVersion });
    this.append({ type: 'join', classInfo: { ...classInfo, status: 2 }, streamServiceName });
    this.append({ type: 'start' });
  }

  message(userID, message) { this.append({ type: 'message', userID: userID || '', message }); }
  control(controlType, message) { this.append({ type: 'control', controlType, message }); }
  scribble(data) { this.append({ type: 'scribble', data }); }

  end() {
    if (this.ended) return;
    this.append({ type: 'end' });
    this.ended = true;
    this.close();
  }

  close() {
    if (this.fd !== null) fs.closeSync(this.fd);
    this.fd = null;
  }
}

module.exports = { ActionLogRecorder };
