// The scripted teacher's media: a participant of the media service that publishes the teacher's camera
// (and screen) with side information, and plays a student's camera while that student is on stage.
'use strict';

const { MediaPublisher, KIND } = require('./publisher');

class TeacherMedia {
  constructor({ media, classroom, out = () => {} }) {
    this.media = media;
    this.classroom = classroom;
    this.out = out;
    this.publisher = null;
    this.classmates = new Map(); // scripted classmates' own participants, by user id
  }

  ensure(teacher) {
    if (this.publisher && this.publisher.userId === teacher.id && this.publisher.room === this.classroom.roomUUID) return this.publisher;
    if (this.publisher) this.publisher.close();
    this.publisher = new MediaPublisher({
      port: this.media.port(), room: this.classroom.roomUUID, userId: teacher.id, userName: teacher.name || teacher.id,
      token: this.media.token(teacher.id), kit: 'teacher',
    });
    this.publisher.on('joined', (code) => this.out({ type: 'teacher', what: 'media', event: 'joined', code }));
    // What the teacher sees of a student's camera it plays (a student on stage).
    this.publisher.on('firstFrame', ({ streamId, userId }) => this.out({ type: 'teacher', what: 'media', event: 'firstFrame', streamId, userId }));
    this.publisher.start();
    return this.publisher;
  }

  // One media send of a scenario step: {action, streamId, mediaKind, text, userId, on}.
  perform(send, teacher) {
    switch (send.action) {
      case 'publish': this.ensure(teacher).publish(send.streamId, send.mediaKind || KIND.CAMERA); break;
      case 'unpublish': if (this.publisher) this.publisher.unpublish(send.streamId); break;
      case 'side': this.ensure(teacher).sendSide(send.text); break;
      case 'play': this.ensure(teacher).playUser(send.userId, KIND.CAMERA); break;
      case 'stopPlay': if (this.publisher) this.publisher.stopUser(send.userId, KIND.CAMERA); break;
      case 'stop': this.close(); break;
      // A scripted classmate publishing (or ending) its own camera test card.
      case 'classmatePublish': {
        let p = this.classmates.get(send.userId);
        if (!p) {
          p = new MediaPublisher({
            port: this.media.port(), room: this.classroom.roomUUID, userId: send.userId, userName: send.userName || send.userId,
            token: this.media.token(send.userId), kit: 'classmate',
          });
          p.on('joined', (code) => this.out({ type: 'teacher', what: 'media', event: 'classmateJoined', userId: send.userId, code }));
          p.start();
          this.classmates.set(send.userId, p);
        }
        p.publish(send.streamId, KIND.CAMERA);
        break;
      }
      case 'classmateStop': {
        const p = this.classmates.get(send.userId);
        if (p) p.close();
        this.classmates.delete(send.userId);
        break;
      }
      // The two-teacher class's lecturer: a participant like a classmate, whose camera is also served
      // on a line of its own; the classroom learns the line's address once it listens.
      case 'lecturerPublish': {
        this.perform({ ...send, action: 'classmatePublish' }, teacher);
        const room = this.classroom.roomUUID;
        const lineId = `lecturer-${room}`;
        const existing = this.media.lines.lines.get(lineId);
        const up = existing ? existing.restart().then(() => existing) : this.media.lines.start(room, lineId);
        up.then((line) => {
          if (!this.classmates.has(send.userId)) return;  // stopped meanwhile
          this.classroom.lecturer = { userId: send.userId, name: send.userName, liveId: send.liveId, streamId: send.streamId,
            url: line.url(send.streamId) };
          this.out({ type: 'teacher', what: 'media', event: 'lecturerLive', streamId: send.streamId, lineId });
        }, (e) => this.out({ type: 'teacher', what: 'media', event: 'lecturerLine', error: e.message }));
        break;
      }
      case 'lecturerStop':
        this.classroom.lecturer = null;
        this.perform({ ...send, action: 'classmateStop' }, teacher);
        break;
      // A fault of the media service itself: the stream's frames stop reaching anyone.
      case 'freeze':
        if (!this.media.server) return false;
        this.media.server.freeze(send.streamId, send.on !== false);
        break;
      case 'lineKill':
      case 'lineRestart': {
        const line = this.media.lines.lines.get(String(send.lineId));
        if (!line) return false;
        if (send.action === 'lineKill') line.kill();
        else line.restart().catch(() => {});
        break;
      }
      default: return false;
    }
    return true;
  }

  snapshot() { return this.publisher ? this.publisher.snapshot() : null; }

  close() {
    if (this.publisher) this.publisher.close();
    this.publisher = null;
    for (const p of this.classmates.values()) p.close();
    this.classmates.clear();
    this.classroom.lecturer = null;
  }
}

module.exports = { TeacherMedia };
