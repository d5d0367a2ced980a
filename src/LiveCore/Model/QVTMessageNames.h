/*
 * Holds the words that senders write and receivers compare, as compile-time string views that can
 * be shared by every source file without a separate definition. The presence records take several
 * of them as the default of their `api` member, so editing a word here also changes what a freshly
 * made record sends. Words are case-sensitive and their style varies, so the literal, not the
 * constant's name, is what has to agree with the other side. The same text can occur at different
 * levels of a message, so a word has meaning only together with the member it was read from.
 */
#pragma once

// The signalling vocabulary: every "api" word and every "cmd" word a stream message uses.

#include <string_view>

namespace qvt {

// Presence and streams: top-level "api".
inline constexpr std::string_view kQVTLiveRoomStreamMessageJoin = "join";
// The join record defaults to the plain "join"; a sender in a group has to put this word into
// `api` itself. The same holds for the other "group_" words and their records.
inline constexpr std::string_view kQVTLiveRoomStreamMessageGroupJoin = "group_join";
// Has no "group_" counterpart in this list, unlike join, update, add and remove.
inline constexpr std::string_view kQVTLiveRoomStreamMessageLeave = "leave";
inline constexpr std::string_view kQVTLiveRoomStreamMessageJoinAck = "joinAck";
// Default `api` of the stream status record. The word is longer than the constant's name suggests,
// so search traffic for the literal.
inline constexpr std::string_view kQVTLiveRoomStreamMessageUpdate = "updateStreamDeviceStatus";
inline constexpr std::string_view kQVTLiveRoomStreamMessageGroupUpdate = "group_updateStreamDeviceStatus";
inline constexpr std::string_view kQVTLiveRoomStreamMessageAddStream = "addStream";
inline constexpr std::string_view kQVTLiveRoomStreamMessageGroupAddStream = "group_addStream";
inline constexpr std::string_view kQVTLiveRoomStreamMessageRemoveStream = "removeStream";
inline constexpr std::string_view kQVTLiveRoomStreamMessageGroupRemoveStream = "group_removeStream";
inline constexpr std::string_view kQVTLiveRoomStreamMessageChangeStream = "changeStream";
inline constexpr std::string_view kQVTLiveRoomStreamMessageMuteVideo = "muteVideo";
inline constexpr std::string_view kQVTLiveRoomStreamMessageMuteAudio = "muteAudio";
// The record for this message has no default `api`, so the sender must assign the word; left
// alone, `api` goes out empty.
inline constexpr std::string_view kQVTLiveRoomStreamMessageMuteAudioForUser = "muteAudioForUser";
// Also without a default in its record: the publishing side has to set `api` to this word.
inline constexpr std::string_view kQVTLiveRoomStreamMessageZegoPublishStream = "zego_publishStream";
inline constexpr std::string_view kQVTLiveRoomStreamApiRequestStreamGeometry = "requestStreamGeometry";
// The records for this word and the next start with an empty `api`, and they keep their room, user
// and status inside "command" rather than at the top level.
inline constexpr std::string_view kQVTLiveRoomStreamCtrl = "streamctrl";
inline constexpr std::string_view kQVTLiveRoomStreamSync = "streamsync";
// Declared for the network-quality broadcast; no message of ours carries it.
inline constexpr std::string_view kQVTLiveRoomNetQualityMessageUpdateStreamQuality = "updateStreamQuality";

// Documents and courseware: top-level "api".
inline constexpr std::string_view kQVTLiveRoomStreamApiOnlineDoc = "onlineDoc";
// Begins with the whole of "onlineDoc", so the two must be told apart by comparing the full word,
// not a prefix.
inline constexpr std::string_view kQVTLiveRoomStreamApiOnlineDocFastAPI = "onlineDocFastAPI";
inline constexpr std::string_view kQVTLiveRoomStreamApiWorkingspace = "workingspace";
// Its commands are the `docStream` words in `cmdword` below.
inline constexpr std::string_view kQVTLiveRoomStreamMessageDocStream = "docstream";
inline constexpr std::string_view kQVTLiveRoomStreamMessageFloatstreamMessage = "floatstream";
// The top-level word; the command sent inside has its own, longer word, `cmdword::jsPenetrate`.
inline constexpr std::string_view kQVTLiveRoomStreamMessageJSPenetrate = "jspenetrate";
inline constexpr std::string_view kQVTLiveRoomStreamMessageAuthorizeCoursware = "authorizeCoursware";
inline constexpr std::string_view kQVTPlaybackRoomStreamMessageAVControl = "replayControl";

// Documents: "cmd" inside the "command" of "onlineDoc".
inline constexpr std::string_view kQVTLiveRoomStreamMessageOpenDoc = "openDoc";
inline constexpr std::string_view kQVTLiveRoomStreamMessageRemoveDoc = "removeDoc";
inline constexpr std::string_view kQVTLiveRoomStreamMessageMinDoc = "minDoc";
inline constexpr std::string_view kQVTLiveRoomStreamMessageActivateDoc = "activateDoc";
inline constexpr std::string_view kQVTLiveRoomStreamMessageGotoDocPage = "gotoDocPage";
// Equal to the constant above, so a comparison with either one matches the same message. In a
// chain of tests that uses both, the second branch would never be reached.
inline constexpr std::string_view kQVTLiveRoomStreamMessageGotoPageMessage = "gotoDocPage";
inline constexpr std::string_view kQVTLiveRoomStreamMessageKPHAnimation = "kphanimation";
inline constexpr std::string_view kQVTLiveRoomStreamMessageUpdateDocGeometry = "updateDocGeometry";
inline constexpr std::string_view kQVTLiveRoomStreamMessageUpdateAVDocControl = "updateAVDocControl";
inline constexpr std::string_view kQVTLiveRoomStreamMessageRequestAVDocProgress = "requestAVDocProgress";
inline constexpr std::string_view kQVTLiveRoomStreamMessageRequestDocSync = "requestDocSync";
inline constexpr std::string_view kQVTLiveRoomStreamMessageDocSendMessage = "docSendMessage";
inline constexpr std::string_view kQVTLiveRoomStreamMessageScrollPageMessage = "scrollPage";
// The order of the parts differs between name and word: the text starts with "doc".
inline constexpr std::string_view kQVTLiveRoomStreamMessageChangePageDocAuthorize = "docChangePageAuthorize";
inline constexpr std::string_view kQVTLiveRoomStreamMessageChangePreviewToFloatMessage = "changePreviewToFloat";
inline constexpr std::string_view kQVTLiveRoomStreamMessageFloatPreviewGeometryChangedMessage =
    "floatPreviewGeometryChanged";
// The reverse of "changePreviewToFloat"; the two words hold the same parts in swapped places, so
// they are easy to mix up.
inline constexpr std::string_view kQVTLiveRoomStreamMessageChangeFloatToPreviewMessage = "changeFloatToPreview";
inline constexpr std::string_view kQVTLiveRoomStreamMessageFloatPreviewLayoutModeMessage = "floatPreviewLayoutMode";
inline constexpr std::string_view kQVTLiveRoomStreamMessageMouseEvent = "mouseEvent";
// Inside "floatstream".
inline constexpr std::string_view kQVTLiveRoomStreamMessageFloatPreviewListMessage = "floatPreviewList";

// Smart blackboard.
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommand = "bdcommand";
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdinfo = "bdinfo";
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdpause = "bdpause";
// Without the "bd" that the neighbouring commands carry, and also different from the "gotoDocPage"
// used for documents.
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdgotoPage = "gotoPage";
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdclose = "bdclose";
// "subcmd" of "bdinfo".
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdinfoDistribute = "distribute";
// Contains "distribute", so a substring search for that word would match this one too.
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdinfoRedistribute = "redistribute";
inline constexpr std::string_view kQVTLiveRoomStreamMessageBdcommandCmdBdinfoJoinsync = "joinsync";

// User states and interactions: top-level "api".
inline constexpr std::string_view kQVTLiveRoomStreamMessageUserState = "userState";
// All lower case and plural, while the single-user word is "userState".
inline constexpr std::string_view kQVTLiveRoomStreamMessageAllUserState = "alluserstates";
inline constexpr std::string_view kQVTLiveRoomStreamMessageOnlineTest = "onlineTest";
inline constexpr std::string_view kQVTLiveRoomStreamMessageAnswer = "answer";
// The words speak of signing in and out, while the names speak of showing and hiding the roll
// call; match on the words.
inline constexpr std::string_view kQVTLiveRoomStreamMessageRollCallShow = "signIn";
inline constexpr std::string_view kQVTLiveRoomStreamMessageRollCallHidden = "signOut";
inline constexpr std::string_view kQVTLiveRoomInteractiveOnlineReadMessage = "onlineRead";

// Red packets and classroom activities: top-level "api".
inline constexpr std::string_view kQVTLiveRoomCommonRedEnvelopMessage = "redPacket";
// A separate message from "redPacket" despite the similar names; a handler for one does not
// receive the other.
inline constexpr std::string_view kQVTLiveRoomCommonClassInRedEnvelopMessage = "redEnvelope";
inline constexpr std::string_view kQVTLiveRoomExercisesMessage = "exercises";
inline constexpr std::string_view kQVTLiveRoomRandomRollCallMessage = "randomrollcall";
// A complete word of its own, not the "group_" prefix used by the presence messages.
inline constexpr std::string_view kQVTLiveRoomStreamMessageGroup = "group";
inline constexpr std::string_view kQVTLiveRoomStreamMessageGather = "gatherMode";
inline constexpr std::string_view kQVTLiveRoomStreamMessageBMirror = "bmirror";
inline constexpr std::string_view kQVTLiveRoomStreamMessageScreenshare = "screenshare";
inline constexpr std::string_view kQVTLiveRoomStreamMessageSubCamera = "subcamera";
inline constexpr std::string_view kQVTLiveRoomTeacherConfigMessage = "teacherconfig";

// Command words compared without an exported constant elsewhere; named here so the catalogue,
// the senders and the tests spell them once.
namespace cmdword {
// "docstream" ("changmode" is the word the teacher sends; "changemode" is not known there).
inline constexpr std::string_view docStreamChangeMode = "changmode";
// Short words such as this one are not unique across messages, so check the enclosing "api" before
// comparing them.
inline constexpr std::string_view docStreamStart = "start";
inline constexpr std::string_view docStreamStop = "stop";
// "subcamera".
inline constexpr std::string_view subCameraOpen = "open";
inline constexpr std::string_view subCameraClose = "close";
// Spelled with the "e", unlike `docStreamChangeMode`; swapping the two constants would compile but
// send a word the other message doesn't use.
inline constexpr std::string_view subCameraChangeMode = "changemode";
inline constexpr std::string_view subCameraGeometry = "geometry";
// "cmd" of "states" in "userState", and of "command" in "alluserstates".
inline constexpr std::string_view stateSync = "sync";
inline constexpr std::string_view stateAuthorize = "authorize";
// Starts with "authorize", so an equality test is needed to keep the acknowledgement apart from
// the command.
inline constexpr std::string_view stateAuthorizeAck = "authorizeAck";
inline constexpr std::string_view stateAnswerState = "answerState";
inline constexpr std::string_view stateHandup = "handup";
inline constexpr std::string_view stateSubAuthorize = "subAuthorize";
// Sent by the student.
inline constexpr std::string_view redPacketReport = "reportRP";
// "report" is also the beginning of "reportRP", the red packet's word; compare whole words.
inline constexpr std::string_view onlineTestReport = "report";
inline constexpr std::string_view jsPenetrate = "jspenetratecmd";
}  // namespace cmdword

}  // namespace qvt
