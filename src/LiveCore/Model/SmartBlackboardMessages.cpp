/*
 * Cuts a received board state down to the parts that get published, and lists the JSON members
 * each blackboard record is made of. A "bdinfo" message is read as a QVTLRBdInfoMessage, whose
 * "subcmd" tells which of the two initWithInfo conversions suits it.
 */
#include "LiveCore/Model/SmartBlackboardMessages.h"

#include "Base/JSON/RecordDefine.h"

namespace qvt {

QVTLRBdInfoDistributeMessage QVTLRBdInfoDistributeMessage::initWithInfo(const QVTLRBdInfoMessage& info) {
    // The braces fill the struct by position, so these values must stay in the order its members
    // are declared.
    return {info.users, info.viewsize};
}

QVTLRBdInfoJoinsyncMessage QVTLRBdInfoJoinsyncMessage::initWithInfo(const QVTLRBdInfoMessage& info) {
    // The joiner's record adds `curuser` and `state` to what a distribution carries; an absent
    // `curuser` or `viewsize` stays absent.
    return {info.users, info.viewsize, info.curuser, info.state};
}

// QVT_FIELD takes the member's name as the JSON key, so renaming a member here changes what is
// read.
QVT_RECORD_DEFINE(QVTLRBdInfoUserMessage, QVT_FIELD(id), QVT_FIELD(name), QVT_FIELD(pageindex), QVT_FIELD(role))

QVT_RECORD_DEFINE(QVTLRBdInfoViewsizeMessage, QVT_FIELD(containerHeigh), QVT_FIELD(containerWidth), QVT_FIELD(heigh),
                  QVT_FIELD(innerHeigh), QVT_FIELD(innerWidth), QVT_FIELD(screenHeigh), QVT_FIELD(screenWidth),
                  QVT_FIELD(width), QVT_FIELD(x), QVT_FIELD(y))

QVT_RECORD_DEFINE(QVTLRBdInfoMessage, QVT_FIELD(cmd), QVT_FIELD(curuser), QVT_FIELD(requestID), QVT_FIELD(state),
                  QVT_FIELD(subcmd), QVT_FIELD(users), QVT_FIELD(viewsize))

QVT_RECORD_DEFINE(QVTLRBdInfoDistributeMessage, QVT_FIELD(users), QVT_FIELD(viewsize))

QVT_RECORD_DEFINE(QVTLRBdInfoJoinsyncMessage, QVT_FIELD(users), QVT_FIELD(viewsize), QVT_FIELD(curuser),
                  QVT_FIELD(state))

QVT_RECORD_DEFINE(QVTLRBdGotoPageMessage, QVT_FIELD(cmd), QVT_FIELD(pageIndex), QVT_FIELD(requestID),
                  QVT_FIELD(userid), QVT_FIELD(username), QVT_FIELD(userrole))

QVT_RECORD_DEFINE(QVTLRBdPauseMessage, QVT_FIELD(cmd), QVT_FIELD(pageIndex), QVT_FIELD(requestID),
                  QVT_FIELD(titlestudentname), QVT_FIELD(titleteachername), QVT_FIELD(userid), QVT_FIELD(username),
                  QVT_FIELD(userrole), QVT_FIELD(role))

QVT_RECORD_DEFINE(QVTLRBdCloseMessage, QVT_FIELD(cmd), QVT_FIELD(requestID))

}  // namespace qvt
