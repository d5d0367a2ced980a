#pragma once

// The key events the document and whiteboard view models report: one record whose own fields are
// a JSON object, made by one function per event.

#include "Base/JSON/Record.h"
#include "LiveCore/Component/Report/QVTDataReportEvents.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>

namespace qvt {

struct QVTDocumentReportEvent : QVTDataReportKeyEventBase {
    QVTDocumentReportEvent() = default;
    QVTDocumentReportEvent(std::string opt, boost::json::object fields, std::string subopt = {},
                           std::string module = {}, std::int64_t code = 0);
    boost::json::object fields;  // written beside the common fields
};
QVT_RECORD_DECLARE(QVTDocumentReportEvent)

namespace report {

QVTDocumentReportEvent openDoc(const std::string& docId, std::uint64_t docType, const std::string& docUrl,
                               const std::string& extra);
QVTDocumentReportEvent openDocRet(const std::string& docId, std::uint64_t docType, const std::string& docUrl,
                                  std::int64_t duration, std::int64_t status, const std::string& extra);
QVTDocumentReportEvent getCacheFile(std::uint64_t status, const std::string& extra);
QVTDocumentReportEvent classwareLaunch(std::int64_t status);
// "courseware_authorized"/"courseware_unauthorized": no fields of its own when an id is blank.
QVTDocumentReportEvent coursewareAuthorization(bool authorized, const std::string& teacherId,
                                               const std::string& userId, bool status);
QVTDocumentReportEvent scribbleAuthorization(bool authorized, const std::string& teacherId, const std::string& userId,
                                             bool status);
// "tuya_join_ret", "tuya_disconnect", "tuya_login", "tuya_logout", "tuya_leave".
QVTDocumentReportEvent doodleJoinRet(std::uint64_t mode, std::uint64_t status);
QVTDocumentReportEvent doodleDisconnect();
QVTDocumentReportEvent doodleLogIn(std::uint64_t status);
QVTDocumentReportEvent doodleLogOut(std::uint64_t mode);
QVTDocumentReportEvent doodleLeave();
// The whiteboard's user operations: 4001 "drag_tap", 4002 "width_tap", 4003 "color_tap ", 4004
// "cancel_tap", 4005 "uncancel_tap".
QVTDocumentReportEvent userTap(std::int64_t code);
// An interaction event of module "interaction".
QVTDocumentReportEvent interaction(const std::string& opt, std::uint64_t optMode, const std::string& subopt,
                                   std::uint64_t suboptId, const std::string& suboptData);

}  // namespace report

}  // namespace qvt
