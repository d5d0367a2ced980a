// The live lines of a large class: one line host of the media service per id in the class's
// "liveLines", serving the class's room on a loopback port of its own. Clients get them as the class
// configuration's "new_pull_list", each URL with the stream id left as "{sid}" for the client to fill
// in. Lines a class names are started when the class is set; a later class moves them to its room.
// They carry the teacher's camera as the class broadcast (tools/media/broadcast.js).
'use strict';

class LiveLines {
  constructor({ classroom, media, out = () => {} }) {
    this.classroom = classroom;
    this.media = media;
    this.out = out;
    this.ready = this.sync();
    classroom.on('class', () => { this.ready = this.sync(); });
  }

  ids() {
    const ids = this.classroom.klass.liveLines;
    return Array.isArray(ids) ? ids.map(String) : [];
  }

  async sync() {
    const room = this.classroom.roomUUID;
    for (const id of this.ids()) {
      const existing = this.media.lines.lines.get(id);
      if (existing) {
        existing.room = room;
        existing.broadcast = true;
        continue;
      }
      try {
        const line = await this.media.lines.start(room, id, { broadcast: true });
        this.out({ type: 'liveLine', event: 'started', lineId: id, room, port: line.port });
      } catch (e) {
        this.out({ type: 'liveLine', event: 'failed', lineId: id, error: e.message });
      }
    }
  }

  // The entries of "new_pull_list" for the lines that listen, in the class's order.
  pullList() {
    const out = [];
    this.ids().forEach((id, i) => {
      const line = this.media.lines.lines.get(id);
      if (!line || !line.port) return;
      out.push({ name: `Line ${id}`, lineid: id, url: line.url('{sid}'), supplier: i + 1 });
    });
    return out;
  }
}

module.exports = { LiveLines };
