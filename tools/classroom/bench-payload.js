'use strict';
// A control-channel stream message of the usual size (about 300 bytes as JSON).
const PAYLOAD = {
  api: 'stream_message',
  msg_group_key: 'class_20231115_room_88231',
  msg_sender: 'teacher_1001',
  msg_receiver: '',
  msg_index: 0,
  msg_uuid: '00000000-0000-0000-0000-000000000000',
  data: {
    command: { cmd: 'turn_page', docId: 'doc_5f3a9c2e41', page: 12, step: 3 },
    ts: 1700000000123,
    role: 2,
    extra: { animation: true, source: 'pad', version: 7 },
  },
};
module.exports = { PAYLOAD };
