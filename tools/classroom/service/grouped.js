// What the grouped and two-teacher classes ask of the service besides the room:
//   POST /lesson/group/join/<room id>   places the student in a group; the student's token comes as
//                                       "Authorization: Bearer <token>"; answers {"status": 1,
//                                       "data": {"group": …}} with the group that lists the student
//                                       (else the class's first group)
//   POST /kestrel/live_stream           {"we_lesson_id": <room id>}, the token in "Authorization":
//                                       the lecturer's stream while the scripted lecturer publishes
//                                       (the scenario step "lecturer"), with the address of the line
//                                       that carries it; {"status_code": 404} while he does not
// A token in the address is refused (addresses end up in logs).
'use strict';

const { headerToken, knownTokens, queryCarriesToken } = require('./tokens');

// The two-teacher class's lecturer as the media service knows him. His camera's stream id starts
// with his id, which is how an RTC kit that plays users by id finds him.
const LECTURER = { id: 'l-9002', liveId: 9002, name: 'Lecturer Zhou' };

function lecturerStreamId(lecturer = LECTURER) {
  return `${lecturer.id}_1`;
}

function text(value) {
  return value === null || value === undefined ? '' : String(value);
}

function refusal(message, extra = {}) {
  return { status: 0, message, data: '', ...extra };
}

class GroupedEndpoints {
  // classroom: the shared state; its `lecturer` ({streamId, url, liveId, name}) is set by the
  // scripted lecturer's media (tools/media/teacher.js) while he publishes.
  constructor({ classroom, out = () => {} }) {
    this.classroom = classroom;
    this.out = out;
  }

  get klass() {
    return this.classroom.klass;
  }

  routes() {
    return { '/kestrel/live_stream': (ctx) => this.lecturerStream(ctx) };
  }

  prefixed() {
    return [['/lesson/group/join/', (ctx) => this.groupJoin(ctx)]];
  }

  // The caller's token from the header, checked against the class's; a refusal, or null.
  checkCaller(ctx, { bearer }) {
    const raw = text(ctx.req.headers.authorization).trim();
    const given = headerToken(ctx.req);
    ctx.record.headerToken = given !== '';
    ctx.record.queryToken = queryCarriesToken(ctx.record.query, this.klass);
    if (ctx.record.queryToken) return refusal('the token goes in the Authorization header, not in the address', { code: 40003 });
    if (!given || (bearer && !/^Bearer\s/i.test(raw))) return refusal('no token in the Authorization header', { code: 40002 });
    if (!knownTokens(this.klass).includes(given)) return refusal('unknown token', { code: 40002 });
    ctx.token = given;
    return null;
  }

  userOfToken(token) {
    const users = [this.klass.student, ...(Array.isArray(this.klass.students) ? this.klass.students : [])];
    const user = users.find((u) => u && typeof u === 'object' && text(u.token) === token);
    return user ? text(user.id) : '';
  }

  groupJoin(ctx) {
    if (ctx.req.method !== 'POST') return refusal('POST only', { code: 40005 });
    const refused = this.checkCaller(ctx, { bearer: true });
    if (refused) {
      ctx.record.sign = refused.message;
      return { ...refused, status: 'error' };
    }
    const room = decodeURIComponent(ctx.path.slice('/lesson/group/join/'.length));
    if (room !== this.klass.roomId) return { status: 'error', message: `no such class: ${room}` };
    const groups = Array.isArray(this.klass.groups) ? this.klass.groups : [];
    if (!groups.length) return { status: 'error', message: 'this class has no groups' };
    const userId = this.userOfToken(ctx.token);
    const listed = groups.find((g) => Array.isArray(g.group_users) && g.group_users.some((u) => u && text(u.user_id) === userId));
    const group = listed || groups[0];
    this.out({ type: 'groupJoin', userId, groupId: text(group.group_id) });
    return { status: 1, data: { group } };
  }

  lecturerStream(ctx) {
    const refused = this.checkCaller(ctx, { bearer: false });
    if (refused) {
      ctx.record.sign = refused.message;
      return { status_code: 401, message: refused.message, data: {} };
    }
    const lesson = text(ctx.params.we_lesson_id);
    if (lesson !== this.klass.roomId) return { status_code: 404, message: `no such lesson: ${lesson}`, data: {} };
    const live = this.classroom.lecturer;
    this.out({ type: 'lecturerStream', lesson, live: !!live });
    if (!live) return { status_code: 404, message: 'the lecturer is not live', data: {} };
    const record = { RTMP: live.url, FLV: '', M3U8: '', supplier: 'local' };
    return {
      status_code: 200,
      message: 'ok',
      data: {
        teacherLive: { id: live.liveId, orgId: this.klass.appId, status: 1, streamId: live.streamId, name: live.name, liveRecords: [record] },
      },
    };
  }
}

module.exports = { GroupedEndpoints, LECTURER, lecturerStreamId };
