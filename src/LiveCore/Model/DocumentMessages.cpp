/*
 * Ties each document and courseware record to the JSON object it is read from and written to, one
 * definition per record. A member listed by name alone uses that name as its key, while the longer
 * form gives the key separately, as with a command word kept under "cmd". Hooks cover what a field
 * list can't express. An after-read hook gets the source object and fills members that depend on
 * how, or whether, a key was sent; an after-write hook gets the output object and overrides what
 * the fields put there.
 */
#include "LiveCore/Model/DocumentMessages.h"

#include "Base/JSON/JSONText.h"
#include "Base/JSON/RecordDefine.h"
#include "LiveCore/Model/StreamMessage.h"

namespace qvt {

// Folds sent kinds onto the smaller set the view model works with. The values 5, 6 and 9 never
// come out: a sent 6 gives 3, and a sent 9 gives 7. Each result maps to itself, so running a value
// through twice changes nothing. A kind added here also needs a look at the page and web checks in
// the document model, which test the numbers directly.
std::uint64_t QVTRealyDocType(std::int64_t docType) {
    switch (docType) {
        // The cast to unsigned only meets these listed positive values; a negative kind such as -1
        // falls to the default and gives 0 instead of wrapping to a huge number.
        case 1: case 2: case 3: case 4: case 7: case 8: return static_cast<std::uint64_t>(docType);
        case 5: return 1;
        case 6: return 3;
        case 9: return 7;
        default: return 0;
    }
}

// The kind is kept twice: docType as the field read delivers it, and realyDocType as the folded
// value. The second is left out of the field list, so it is neither taken from the JSON nor
// written to it; only the hook sets it during a read. Code that builds this record by hand has to
// fill it itself.
QVT_RECORD_DEFINE(QVTLROpenDocMessage, QVT_FIELD(requestID), QVT_FIELD(docUrl), QVT_FIELD(needAck),
                  QVT_FIELD(docName), field(&Self::command, "cmd"), QVT_FIELD(docID), QVT_FIELD(type),
                  QVT_FIELD(docType), QVT_FIELD(backupUrls), QVT_FIELD(playMode),
                  afterRead([](QVTLROpenDocMessage& m, const boost::json::object& source) {
                      // Only a number or numeric text names a kind; true, lists and objects don't.
                      const auto* v = findJSONMember(source, "docType");
                      // Works from the raw member, not from the docType already read, because the
                      // check needs the JSON type that the typed field no longer shows. It also
                      // reads as signed, matching the fold's parameter. The text "5" gives 1,
                      // while a missing member leaves the pointer null and gives 0.
                      m.realyDocType = (v && (v->is_number() || v->is_string()))
                                           ? QVTRealyDocType(records::readValue<std::int64_t>(*v))
                                           : 0;
                      // An unknown kind doesn't fail the read; the record is accepted with kind 0
                      // and the user of the record has to deal with it.
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRRemoveDocMessage, QVT_FIELD(requestID), QVT_FIELD(needAck), QVT_FIELD(docID),
                  field(&Self::command, "cmd"))

QVT_RECORD_DEFINE(QVTLRMinDocMessage, QVT_FIELD(requestID), QVT_FIELD(needAck), QVT_FIELD(docID),
                  field(&Self::command, "cmd"))

QVT_RECORD_DEFINE(QVTLRActicvateDocMessage, QVT_FIELD(requestID), QVT_FIELD(needAck), QVT_FIELD(docID),
                  field(&Self::command, "cmd"))

QVT_RECORD_DEFINE(QVTLRGotoPageMessage, QVT_FIELD(docID), QVT_FIELD(needAck), QVT_FIELD(requestID),
                  QVT_FIELD(pageIndex), field(&Self::command, "cmd"), QVT_FIELD(stepIndex))

QVT_RECORD_DEFINE(QVTLRScrollPageMessage, QVT_FIELD(requestID), QVT_FIELD(needAck), field(&Self::command, "cmd"),
                  QVT_FIELD(docID), QVT_FIELD(pageIndex), QVT_FIELD(rate))

QVT_RECORD_DEFINE(QVTLRUpdateDocGeometry, QVT_FIELD(requestID), QVT_FIELD(x), QVT_FIELD(y), QVT_FIELD(w),
                  QVT_FIELD(h), QVT_FIELD(cw), QVT_FIELD(ch), QVT_FIELD(th), QVT_FIELD(needAck),
                  field(&Self::command, "cmd"), QVT_FIELD(docID), QVT_FIELD(fullScreen), QVT_FIELD(fixed))

QVT_RECORD_DEFINE(QVTLRUpdateAVDocControl, QVT_FIELD(docID), QVT_FIELD(needAck), QVT_FIELD(requestID),
                  field(&Self::command, "cmd"), QVT_FIELD(position), field(&Self::playRate, "playbackRate"),
                  QVT_FIELD(playState),
                  afterRead([](QVTLRUpdateAVDocControl& m, const boost::json::object& source) {
                      // Tests for the key and not for a zero rate, since the member starts at 0
                      // and the two cases would look alike. A sent rate of 0 therefore stays as
                      // read, and only a missing key becomes 1.0. A key sent as null counts as
                      // present and gets no default here.
                      if (!source.contains("playbackRate")) m.playRate = 1.0;
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRRequestAVDocProgressMessage, field(&Self::command, "cmd"))

QVT_RECORD_DEFINE(QVTLRDocSendMessage, field(&Self::command, "cmd"), QVT_FIELD(docID), QVT_FIELD(needAck),
                  QVT_FIELD(content),
                  afterWrite([](const QVTLRDocSendMessage&, boost::json::object& out) {
                      // The record's command member starts empty, unlike that of openDoc, so the
                      // word is set on the output after the fields are written. Assigning by key
                      // replaces whatever the field wrote, which means a command set by the caller
                      // has no effect on the JSON.
                      out["cmd"] = kQVTLiveRoomStreamMessageDocSendMessage;
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRRequestDocumentSyncMessage, QVT_FIELD(needAck), field(&Self::command, "cmd"),
                  QVT_FIELD(docID), QVT_FIELD(aspects), QVT_FIELD(from),
                  afterWrite([](const QVTLRRequestDocumentSyncMessage&, boost::json::object& out) {
                      // Same rule as for docSendMessage: the fixed word wins over the member's
                      // content, so a sender may leave command empty.
                      out["cmd"] = kQVTLiveRoomStreamMessageRequestDocSync;
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRDocAuthorizeMessage, QVT_FIELD(cmd), QVT_FIELD(status), QVT_FIELD(userId), QVT_FIELD(docID),
                  QVT_FIELD(docMaxPage), QVT_FIELD(currentDocPage))

QVT_RECORD_DEFINE(QVTLRKPHAnimationMessage, QVT_FIELD(docID), QVT_FIELD(pageIndex), QVT_FIELD(animations),
                  QVT_FIELD(needAck), QVT_FIELD(requestID), field(&Self::command, "cmd"))

QVT_RECORD_DEFINE(QVTLRMouseEventMessage, QVT_FIELD(needAck), QVT_FIELD(requestID), QVT_FIELD(type), QVT_FIELD(x),
                  QVT_FIELD(y), QVT_FIELD(w), QVT_FIELD(h), QVT_FIELD(name), QVT_FIELD(uid),
                  field(&Self::command, "cmd"))

QVT_RECORD_DEFINE(QVTLRChangePreviewToFloatMessage, field(&Self::userId, "actor"), QVT_FIELD(muteAudio))

QVT_RECORD_DEFINE(QVTLRFloatPreviewGeometryChangedMessage, field(&Self::userId, "actor"), QVT_FIELD(x), QVT_FIELD(y),
                  QVT_FIELD(w), QVT_FIELD(h), QVT_FIELD(cw), QVT_FIELD(ch))

QVT_RECORD_DEFINE(QVTLRChangeFloatToPreviewMessage, field(&Self::userId, "actor"), QVT_FIELD(muteAudio))

QVT_RECORD_DEFINE(QVTLRFloatPreviewLayoutModeMessage, QVT_FIELD(seats),
                  afterRead([](QVTLRFloatPreviewLayoutModeMessage& m, const boost::json::object& source) {
                      // The flag's name differs from its key and it isn't in the field list, so
                      // this hook is its only source on a read. Writing the record puts out seats
                      // but no "mode".
                      m.isAdaptiveMode = QVTJSONBoolValue(findJSONMember(source, "mode"));
                      return true;
                  }))

QVT_RECORD_DEFINE(QVTLRDocumentMessage, QVT_FIELD(api), QVT_FIELD(command), QVT_FIELD(version),
                  QVT_FIELD(nosevercache))

QVT_RECORD_DEFINE(QVTLRGotoPageMessageSend, QVT_FIELD(api), QVT_FIELD(command), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRFastApiMessage, QVT_FIELD(api), QVT_FIELD(command), QVT_FIELD(version))

QVT_RECORD_DEFINE(QVTLRWorkingSpaceMessage, QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(width), QVT_FIELD(height))

QVT_RECORD_DEFINE(QVTLRDocStreamChangeModeCommand, QVT_FIELD(actorId), QVT_FIELD(actorName), QVT_FIELD(actorType),
                  QVT_FIELD(cmd), QVT_FIELD(playmode), QVT_FIELD(streamType), QVT_FIELD(streamUrl), QVT_FIELD(docID),
                  QVT_FIELD(docUrl), QVT_FIELD(docName), QVT_FIELD(pageIndex), QVT_FIELD(stepIndex),
                  QVT_FIELD(scrollrate), QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTLRDocstreamCommand, QVT_FIELD(actorId), QVT_FIELD(actorName), QVT_FIELD(actorType),
                  QVT_FIELD(cmd), QVT_FIELD(needAck), QVT_FIELD(streamType), QVT_FIELD(streamUrl), QVT_FIELD(docID),
                  QVT_FIELD(pageIndex), QVT_FIELD(stepIndex), QVT_FIELD(scrollrate), QVT_FIELD(stopLoading))

QVT_RECORD_DEFINE(QVTFloatstreamCmdMessage, QVT_FIELD(cmd), QVT_FIELD(seats), QVT_FIELD(requestID),
                  QVT_FIELD(needAck))

QVT_RECORD_DEFINE(QVTJSPenetrateCommand, QVT_FIELD(cmd), field(&Self::jsCmd, "jscmd"),
                  field(&Self::strDocId, "strdocid"), field(&Self::ipageId, "ipageid"),
                  field(&Self::istepId, "istepid"), QVT_FIELD(needAck), QVT_FIELD(roles))

QVT_RECORD_DEFINE(QVTJSPenetrateMessage, QVT_FIELD(actorId), QVT_FIELD(api), QVT_FIELD(version), QVT_FIELD(command))

QVT_RECORD_DEFINE(QVTCourseWareAuthorizeCommand, QVT_FIELD(cmd), QVT_FIELD(needAck),
                  field(&Self::studentIdList, "studentidlist"))

QVT_RECORD_DEFINE(QVTCourseWareAuthorizeMessage, QVT_FIELD(api), QVT_FIELD(actorId), QVT_FIELD(version),
                  QVT_FIELD(command))

QVT_RECORD_DEFINE(QVTPRAVControlMessage, QVT_FIELD(api), QVT_FIELD(state))

}  // namespace qvt
