#pragma once

// The signalling catalogue as one list. Everything keyed by a message kind is generated from it:
// the QVTStreamRecord enum and its count, the routes with their readers, the message center's
// subjects and their publishers. Adding a message kind is one KIND line here plus its record.
//
// The list is a macro that takes one macro per kind of line:
//
//   API(api, cmdAt, sender)
//       An api a received message may carry: where its "cmd" stands (none, command, states) and
//       who may send a cmd this list does not name (anyone, teacherSide).
//   KIND(kind, Record, subject, api, cmd, source, sender)
//       A message kind, read into Record from its source (message, command, states) and published
//       on the message center's `subject`, with its first route: api and cmd ("" for the api's
//       whole-message route) and who may send it.
//   OWN(kind, Record, api, cmd, source, sender)
//       A message kind that the message center publishes with code of its own. Record is
//       QVTNoRecord when the kind reads no single record (nothing, or several).
//   ROUTE(api, cmd, source, kind, sender)
//       A further route to a kind listed above.
//
// Routes stay grouped by api. The names are resolved where the list is expanded.

#define QVT_SIGNALLING_CATALOGUE(API, KIND, OWN, ROUTE)                                                               \
    /* Presence and streams: whole messages. */                                                                      \
    API(kQVTLiveRoomStreamMessageJoin, none, anyone)                                                                 \
    API(kQVTLiveRoomStreamMessageGroupJoin, none, anyone)                                                            \
    API(kQVTLiveRoomStreamMessageJoinAck, none, anyone)                                                              \
    API(kQVTLiveRoomStreamMessageLeave, none, anyone)                                                                \
    API(kQVTLiveRoomStreamMessageAddStream, none, anyone)                                                            \
    API(kQVTLiveRoomStreamMessageGroupAddStream, none, anyone)                                                       \
    API(kQVTLiveRoomStreamMessageRemoveStream, none, anyone)                                                         \
    API(kQVTLiveRoomStreamMessageGroupRemoveStream, none, anyone)                                                    \
    API(kQVTLiveRoomStreamMessageUpdate, none, anyone)                                                               \
    API(kQVTLiveRoomStreamMessageGroupUpdate, none, anyone)                                                          \
    API(kQVTLiveRoomStreamMessageChangeStream, none, teacherSide)                                                    \
    API(kQVTLiveRoomStreamMessageMuteVideo, none, teacherSide)                                                       \
    API(kQVTLiveRoomStreamMessageMuteAudio, none, teacherSide)                                                       \
    API(kQVTLiveRoomStreamMessageMuteAudioForUser, none, teacherSide)                                                \
    API(kQVTLiveRoomStreamCtrl, none, teacherSide)                                                                   \
    API(kQVTLiveRoomStreamSync, none, teacherSide)                                                                   \
    API(kQVTLiveRoomStreamMessageZegoPublishStream, none, anyone)                                                    \
    KIND(join, QVTLRJoinMessage, joinSubject, kQVTLiveRoomStreamMessageJoin, "", message, anyone)                    \
    ROUTE(kQVTLiveRoomStreamMessageGroupJoin, "", message, join, anyone)                                             \
    KIND(joinAck, QVTLRJoinACKMessage, joinACKSubject, kQVTLiveRoomStreamMessageJoinAck, "", message, anyone)        \
    KIND(leave, QVTLRLeaveMessage, leaveSubject, kQVTLiveRoomStreamMessageLeave, "", message, anyone)                \
    KIND(addStream, QVTLRAddStreamMessage, addStreamSubject, kQVTLiveRoomStreamMessageAddStream, "", message,       \
         anyone)                                                                                                     \
    ROUTE(kQVTLiveRoomStreamMessageGroupAddStream, "", message, addStream, anyone)                                   \
    KIND(removeStream, QVTLRRemoveStreamMessage, removeStreamSubject, kQVTLiveRoomStreamMessageRemoveStream, "",    \
         message, anyone)                                                                                            \
    ROUTE(kQVTLiveRoomStreamMessageGroupRemoveStream, "", message, removeStream, anyone)                             \
    KIND(updateStreamStatus, QVTLRUpdateStreamStatusMessage, updateStreamStatusSubject,                             \
         kQVTLiveRoomStreamMessageUpdate, "", message, anyone)                                                       \
    ROUTE(kQVTLiveRoomStreamMessageGroupUpdate, "", message, updateStreamStatus, anyone)                             \
    KIND(changeStream, QVTLRChangeStreamMessage, changeStreamSubject, kQVTLiveRoomStreamMessageChangeStream, "",    \
         message, teacherSide)                                                                                       \
    KIND(muteVideo, QVTLRMuteVideoMessage, muteVideoSubject, kQVTLiveRoomStreamMessageMuteVideo, "", message,       \
         teacherSide)                                                                                                \
    KIND(muteAudio, QVTLRMuteAudioMessage, muteAudioSubject, kQVTLiveRoomStreamMessageMuteAudio, "", message,       \
         teacherSide)                                                                                                \
    KIND(muteAudioForUser, QVTLRMuteAudioForUserMessage, muteAudioForUserSubject,                                   \
         kQVTLiveRoomStreamMessageMuteAudioForUser, "", message, teacherSide)                                        \
    KIND(streamCtrl, QVTLRStreamCtrl, streamCtrlSubject, kQVTLiveRoomStreamCtrl, "", message, teacherSide)           \
    KIND(streamSync, QVTLRStreamSync, streamSyncSubject, kQVTLiveRoomStreamSync, "", message, teacherSide)           \
    KIND(publishStream, QVTLRPublishStreamMessage, zegoPublishStreamMessageSubject,                                 \
         kQVTLiveRoomStreamMessageZegoPublishStream, "", message, anyone)                                            \
                                                                                                                     \
    /* Documents: the commands of "onlineDoc". Page turns, courseware messages and clicks also come from          \
       students allowed to operate the courseware. */                                                               \
    API(kQVTLiveRoomStreamApiOnlineDoc, command, teacherSide)                                                        \
    KIND(openDoc, QVTLROpenDocMessage, openDocSubject, kQVTLiveRoomStreamApiOnlineDoc,                              \
         kQVTLiveRoomStreamMessageOpenDoc, command, teacherSide)                                                     \
    KIND(removeDoc, QVTLRRemoveDocMessage, removeDocSubject, kQVTLiveRoomStreamApiOnlineDoc,                        \
         kQVTLiveRoomStreamMessageRemoveDoc, command, teacherSide)                                                   \
    KIND(minDoc, QVTLRMinDocMessage, minDocSubject, kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageMinDoc, \
         command, teacherSide)                                                                                       \
    KIND(activateDoc, QVTLRActicvateDocMessage, activateDocSubject, kQVTLiveRoomStreamApiOnlineDoc,                 \
         kQVTLiveRoomStreamMessageActivateDoc, command, teacherSide)                                                 \
    KIND(gotoPage, QVTLRGotoPageMessage, goToDocPageSubject, kQVTLiveRoomStreamApiOnlineDoc,                        \
         kQVTLiveRoomStreamMessageGotoDocPage, command, anyone)                                                      \
    KIND(updateDocGeometry, QVTLRUpdateDocGeometry, updateDocGeometrySubject, kQVTLiveRoomStreamApiOnlineDoc,       \
         kQVTLiveRoomStreamMessageUpdateDocGeometry, command, teacherSide)                                           \
    KIND(updateAVDocControl, QVTLRUpdateAVDocControl, updateAvDocControlSubject, kQVTLiveRoomStreamApiOnlineDoc,    \
         kQVTLiveRoomStreamMessageUpdateAVDocControl, command, teacherSide)                                          \
    KIND(requestAVDocProgress, QVTLRRequestAVDocProgressMessage, requestAvDocProgressSubject,                       \
         kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageRequestAVDocProgress, command, teacherSide)        \
    KIND(docSendMessage, QVTLRDocSendMessage, docSendMessageSubject, kQVTLiveRoomStreamApiOnlineDoc,                \
         kQVTLiveRoomStreamMessageDocSendMessage, command, anyone)                                                   \
    KIND(scrollPage, QVTLRScrollPageMessage, scrollPageSubject, kQVTLiveRoomStreamApiOnlineDoc,                     \
         kQVTLiveRoomStreamMessageScrollPageMessage, command, teacherSide)                                           \
    KIND(changePreviewToFloat, QVTLRChangePreviewToFloatMessage, changePreviewToFloatSubject,                       \
         kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageChangePreviewToFloatMessage, command, teacherSide) \
    KIND(floatPreviewGeometryChanged, QVTLRFloatPreviewGeometryChangedMessage, floatPreviewGeometryChangedSubject,  \
         kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageFloatPreviewGeometryChangedMessage, command,       \
         teacherSide)                                                                                                \
    KIND(changeFloatToPreview, QVTLRChangeFloatToPreviewMessage, changeFloatToPreviewSubject,                       \
         kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageChangeFloatToPreviewMessage, command, teacherSide) \
    KIND(floatPreviewLayoutMode, QVTLRFloatPreviewLayoutModeMessage, floatPreviewLayoutModeSubject,                 \
         kQVTLiveRoomStreamApiOnlineDoc, kQVTLiveRoomStreamMessageFloatPreviewLayoutModeMessage, command,            \
         teacherSide)                                                                                                \
    KIND(mouseEvent, QVTLRMouseEventMessage, mouseEventSubject, kQVTLiveRoomStreamApiOnlineDoc,                     \
         kQVTLiveRoomStreamMessageMouseEvent, command, anyone)                                                       \
    KIND(docAuthorize, QVTLRDocAuthorizeMessage, syncDocAuthorizeSubject, kQVTLiveRoomStreamApiOnlineDoc,           \
         kQVTLiveRoomStreamMessageChangePageDocAuthorize, command, teacherSide)                                      \
    KIND(kphAnimation, QVTLRKPHAnimationMessage, kphanimationSubject, kQVTLiveRoomStreamApiOnlineDoc,               \
         kQVTLiveRoomStreamMessageKPHAnimation, command, teacherSide)                                                \
                                                                                                                     \
    /* Other document apis. */                                                                                       \
    API(kQVTLiveRoomStreamApiWorkingspace, none, teacherSide)                                                        \
    KIND(workingSpace, QVTLRWorkingSpaceMessage, workingspaceSubject, kQVTLiveRoomStreamApiWorkingspace, "",        \
         message, teacherSide)                                                                                       \
    API(kQVTLiveRoomStreamMessageDocStream, command, teacherSide)                                                    \
    KIND(docStreamChangeMode, QVTLRDocStreamChangeModeCommand, docStreamChangeModeSubject,                          \
         kQVTLiveRoomStreamMessageDocStream, cmdword::docStreamChangeMode, command, teacherSide)                     \
    KIND(docStream, QVTLRDocstreamCommand, docStreamSubject, kQVTLiveRoomStreamMessageDocStream,                    \
         cmdword::docStreamStart, command, teacherSide)                                                              \
    ROUTE(kQVTLiveRoomStreamMessageDocStream, cmdword::docStreamStop, command, docStream, teacherSide)               \
    API(kQVTLiveRoomStreamMessageFloatstreamMessage, command, teacherSide)                                           \
    KIND(floatStreamList, QVTFloatstreamCmdMessage, floatStreamListSubject,                                         \
         kQVTLiveRoomStreamMessageFloatstreamMessage, kQVTLiveRoomStreamMessageFloatPreviewListMessage, command,     \
         teacherSide)                                                                                                \
    API(kQVTLiveRoomStreamMessageAuthorizeCoursware, none, teacherSide)                                              \
    KIND(courseWareAuthorize, QVTCourseWareAuthorizeMessage, courseWareAuthorizeSubject,                            \
         kQVTLiveRoomStreamMessageAuthorizeCoursware, "", message, teacherSide)                                      \
    API(kQVTLiveRoomStreamMessageJSPenetrate, none, anyone)                                                          \
    KIND(jsPenetrate, QVTJSPenetrateMessage, jsPenetrateSubject, kQVTLiveRoomStreamMessageJSPenetrate, "", message, \
         anyone)                                                                                                     \
    API(kQVTPlaybackRoomStreamMessageAVControl, none, teacherSide)                                                   \
    KIND(avControl, QVTPRAVControlMessage, avDocControlSubject, kQVTPlaybackRoomStreamMessageAVControl, "",         \
         message, teacherSide)                                                                                       \
                                                                                                                     \
    /* Smart blackboard: a "bdinfo" is split by its "subcmd". */                                                     \
    API(kQVTLiveRoomStreamMessageBdcommand, command, teacherSide)                                                    \
    OWN(bdInfo, QVTLRBdInfoMessage, kQVTLiveRoomStreamMessageBdcommand, kQVTLiveRoomStreamMessageBdcommandCmdBdinfo, \
        command, teacherSide)                                                                                        \
    KIND(bdGotoPage, QVTLRBdGotoPageMessage, smartBlackBoardGotoPageSubject, kQVTLiveRoomStreamMessageBdcommand,    \
         kQVTLiveRoomStreamMessageBdcommandCmdBdgotoPage, command, teacherSide)                                      \
    KIND(bdPause, QVTLRBdPauseMessage, smartBlackBoardPauseSubject, kQVTLiveRoomStreamMessageBdcommand,             \
         kQVTLiveRoomStreamMessageBdcommandCmdBdpause, command, teacherSide)                                         \
    KIND(bdClose, QVTLRBdCloseMessage, smartBlackBoardCloseSubject, kQVTLiveRoomStreamMessageBdcommand,             \
         kQVTLiveRoomStreamMessageBdcommandCmdBdclose, command, teacherSide)                                         \
                                                                                                                     \
    /* User states: the whole message first, then its "states" by their cmd. Acknowledgements and raised hands     \
       come from students. */                                                                                        \
    API(kQVTLiveRoomStreamMessageUserState, states, teacherSide)                                                     \
    OWN(userState, QVTLRUserStateMessage, kQVTLiveRoomStreamMessageUserState, "", message, anyone)                   \
    OWN(userStateSync, QVTNoRecord, kQVTLiveRoomStreamMessageUserState, cmdword::stateSync, states, teacherSide)     \
    KIND(authorize, QVTLRAuthorizeMessage, authorizeSubject, kQVTLiveRoomStreamMessageUserState,                    \
         cmdword::stateAuthorize, states, teacherSide)                                                               \
    ROUTE(kQVTLiveRoomStreamMessageUserState, cmdword::stateAuthorizeAck, states, authorize, anyone)                 \
    KIND(answerState, QVTLRAnswerStateMessage, answerStateSubject, kQVTLiveRoomStreamMessageUserState,              \
         cmdword::stateAnswerState, states, teacherSide)                                                             \
    KIND(handupState, QVTLRHandupStateMessage, handupStateSubject, kQVTLiveRoomStreamMessageUserState,              \
         cmdword::stateHandup, states, anyone)                                                                       \
    KIND(subAuthorize, QVTSubAuthorizeMessage, subAuthorizeSubject, kQVTLiveRoomStreamMessageUserState,             \
         cmdword::stateSubAuthorize, states, teacherSide)                                                            \
    API(kQVTLiveRoomStreamMessageAllUserState, command, teacherSide)                                                 \
    OWN(allUserState, QVTLRAllUserStateMessage, kQVTLiveRoomStreamMessageAllUserState, "", message, teacherSide)     \
    OWN(allUserStateSync, QVTNoRecord, kQVTLiveRoomStreamMessageAllUserState, cmdword::stateSync, command,           \
        teacherSide)                                                                                                 \
                                                                                                                     \
    /* Quiz, roll call, reading. */                                                                                  \
    API(kQVTLiveRoomStreamMessageOnlineTest, none, teacherSide)                                                      \
    KIND(onlineTest, QVTLROnlineTestMessage, onlineTestSubject, kQVTLiveRoomStreamMessageOnlineTest, "", message,   \
         teacherSide)                                                                                                \
    API(kQVTLiveRoomStreamMessageAnswer, none, teacherSide)                                                          \
    KIND(answer, QVTLRAnswerMessage, answerSubject, kQVTLiveRoomStreamMessageAnswer, "", message, teacherSide)       \
    API(kQVTLiveRoomStreamMessageRollCallShow, none, teacherSide)                                                    \
    KIND(rollCall, QVTLRRollCallMessage, rollCallShowSubject, kQVTLiveRoomStreamMessageRollCallShow, "", message,   \
         teacherSide)                                                                                                \
    API(kQVTLiveRoomStreamMessageRollCallHidden, none, teacherSide)                                                  \
    OWN(none, QVTNoRecord, kQVTLiveRoomStreamMessageRollCallHidden, "", message, teacherSide)                        \
    API(kQVTLiveRoomInteractiveOnlineReadMessage, none, teacherSide)                                                 \
    KIND(onlineRead, QVTLROnlineReadMessage, onlineReadSubject, kQVTLiveRoomInteractiveOnlineReadMessage, "",       \
         message, teacherSide)                                                                                       \
                                                                                                                     \
    /* Red packets and classroom activities. */                                                                      \
    API(kQVTLiveRoomCommonRedEnvelopMessage, none, teacherSide)                                                      \
    KIND(commonRedEnvelopeStart, QVTCommonRedEnvelopeStartMessage, commonRedEnvelopeSubject,                        \
         kQVTLiveRoomCommonRedEnvelopMessage, "", message, teacherSide)                                              \
    API(kQVTLiveRoomCommonClassInRedEnvelopMessage, none, teacherSide)                                               \
    KIND(redPacket, QVTRedPacketMessage, classInRedPacketSubject, kQVTLiveRoomCommonClassInRedEnvelopMessage, "",   \
         message, teacherSide)                                                                                       \
    API(kQVTLiveRoomExercisesMessage, none, teacherSide)                                                             \
    KIND(exercises, QVTExercisesMessage, exercisesSubject, kQVTLiveRoomExercisesMessage, "", message, teacherSide)   \
    API(kQVTLiveRoomRandomRollCallMessage, none, teacherSide)                                                        \
    KIND(randomRollCall, QVTRandomRollCallMessage, randomRollCallSubject, kQVTLiveRoomRandomRollCallMessage, "",    \
         message, teacherSide)                                                                                       \
    API(kQVTLiveRoomStreamMessageGroup, none, teacherSide)                                                           \
    KIND(group, QVTLRGroupMessage, groupSubject, kQVTLiveRoomStreamMessageGroup, "", message, teacherSide)           \
    API(kQVTLiveRoomStreamMessageGather, none, teacherSide)                                                          \
    KIND(gather, QVTGatherMessage, gatherSubject, kQVTLiveRoomStreamMessageGather, "", message, teacherSide)         \
    API(kQVTLiveRoomStreamMessageBMirror, none, teacherSide)                                                         \
    KIND(bMirror, QVTBMirrorMessage, bMirrorSubject, kQVTLiveRoomStreamMessageBMirror, "", message, teacherSide)     \
    API(kQVTLiveRoomStreamMessageScreenshare, none, teacherSide)                                                     \
    KIND(screenshare, QVTScreenshareMessage, screenShareSubject, kQVTLiveRoomStreamMessageScreenshare, "", message, \
         teacherSide)                                                                                                \
    API(kQVTLiveRoomTeacherConfigMessage, none, teacherSide)                                                         \
    KIND(teacherConfig, QVTTeacherConfigMessage, teacherConfigSubject, kQVTLiveRoomTeacherConfigMessage, "",        \
         message, teacherSide)                                                                                       \
    API(kQVTLiveRoomStreamMessageSubCamera, command, teacherSide)                                                    \
    KIND(subCameraOpen, QVTSubCameraOpenCommand, subCameraOpenSubject, kQVTLiveRoomStreamMessageSubCamera,          \
         cmdword::subCameraOpen, command, teacherSide)                                                               \
    KIND(subCameraClose, QVTSubCameraCloseCommand, subCameraCloseSubject, kQVTLiveRoomStreamMessageSubCamera,       \
         cmdword::subCameraClose, command, teacherSide)                                                              \
    KIND(subCameraChangeMode, QVTSubCameraChangeModeCommand, subCameraChangeModeSubject,                            \
         kQVTLiveRoomStreamMessageSubCamera, cmdword::subCameraChangeMode, command, teacherSide)                     \
    KIND(subCameraGeometry, QVTSubCameraGeometryCommand, subCameraGeometrySubject,                                  \
         kQVTLiveRoomStreamMessageSubCamera, cmdword::subCameraGeometry, command, teacherSide)

// Expands to nothing: for the kinds of line an expansion does not use.
#define QVT_CATALOGUE_SKIP(...)
