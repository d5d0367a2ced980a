/*
 * Builds the key events that the document and whiteboard view models report. Each function in the
 * report namespace fills one event: a name, the event's own values as a JSON object and, for some,
 * a sub-name, module and code. When the record is written to JSON, the common fields come from the
 * base record and the event's own values are then merged in at the same level. Nothing is sent
 * here; the functions only return the event.
 */
#include "LiveCore/ViewModel/Document/QVTDocumentReportEvents.h"

#include "Base/Core/StringUtils.h"
#include "Base/JSON/RecordDefine.h"

namespace qvt {

// The own fields come second in the argument list but are stored last, after the base part is
// built. Events with no sub-name, module or code rely on the defaults.
QVTDocumentReportEvent::QVTDocumentReportEvent(std::string opt, boost::json::object f, std::string subopt,
                                               std::string module, std::int64_t code)
    : QVTDataReportKeyEventBase(std::move(opt), std::move(subopt), std::move(module), code), fields(std::move(f)) {}

QVT_RECORD_DEFINE(QVTDocumentReportEvent, field(&QVTDataReportKeyEventBase::opt, "opt"),
                  field(&QVTDataReportKeyEventBase::subopt, "subopt"),
                  field(&QVTDataReportKeyEventBase::module, "module"),
                  field(&QVTDataReportKeyEventBase::code, "code"), field(&QVTDataReportKeyEventBase::ts, "ts"),
                  afterWrite([](const QVTDocumentReportEvent& e, boost::json::object& out) {
                      // Own values are assigned by key after the common fields, so an equal key
                      // replaces the common one: an own field named "code" would hide the event's
                      // code. Keep the names apart.
                      for (const auto& [k, v] : e.fields) out[k] = v;
                      return true;
                  }))

namespace report {

QVTDocumentReportEvent openDoc(const std::string& docId, std::uint64_t docType, const std::string& docUrl,
                               const std::string& extra) {
    return {"open_doc", {{"docid", docId}, {"doctype", docType}, {"docurl", docUrl}, {"extra", extra}}};
}

QVTDocumentReportEvent openDocRet(const std::string& docId, std::uint64_t docType, const std::string& docUrl,
                                  std::int64_t duration, std::int64_t status, const std::string& extra) {
    return {"open_doc_ret",
            {{"docid", docId}, {"doctype", docType}, {"docurl", docUrl}, {"duration", duration}, {"status", status},
             {"extra", extra}}};
}

QVTDocumentReportEvent getCacheFile(std::uint64_t status, const std::string& extra) {
    return {"vurn_classsware_getCacheFile", {{"status", status}, {"extra", extra}}};
}

QVTDocumentReportEvent classwareLaunch(std::int64_t status) {
    return {"vurn_classsware_launch_ret", {{"status", status}}};
}

namespace {
// Returns an empty object if either id is blank, so a lone owner or guest is never written.
// Otherwise the flag becomes a number: true is written as 1, false as 0.
boost::json::object ownerGuest(const std::string& teacherId, const std::string& userId, bool status) {
    if (qvt_isBlankString(teacherId) || qvt_isBlankString(userId)) return {};
    return {{"ownerid", teacherId}, {"guestid", userId}, {"status", status ? 1 : 0}};
}
}  // namespace

QVTDocumentReportEvent coursewareAuthorization(bool authorized, const std::string& teacherId,
                                               const std::string& userId, bool status) {
    return {authorized ? "courseware_authorized" : "courseware_unauthorized", ownerGuest(teacherId, userId, status)};
}

// Unlike coursewareAuthorization(), this does not go through ownerGuest(): the three fields are
// written even when an id is blank.
QVTDocumentReportEvent scribbleAuthorization(bool authorized, const std::string& teacherId, const std::string& userId,
                                             bool status) {
    return {authorized ? "scribble_authorized" : "scribble_unauthorized",
            {{"ownerid", teacherId}, {"guestid", userId}, {"status", status ? 1 : 0}}};
}

QVTDocumentReportEvent doodleJoinRet(std::uint64_t mode, std::uint64_t status) {
    return {"tuya_join_ret", {{"mode", mode}, {"status", status}}};
}
QVTDocumentReportEvent doodleDisconnect() { return {"tuya_disconnect", {}}; }
QVTDocumentReportEvent doodleLogIn(std::uint64_t status) { return {"tuya_login", {{"status", status}}}; }
QVTDocumentReportEvent doodleLogOut(std::uint64_t mode) { return {"tuya_logout", {{"mode", mode}}}; }
QVTDocumentReportEvent doodleLeave() { return {"tuya_leave", {}}; }

QVTDocumentReportEvent userTap(std::int64_t code) {
    const char* sub = "";
    switch (code) {
        case 4001: sub = "drag_tap"; break;
        case 4002: sub = "width_tap"; break;
        case 4003: sub = "color_tap "; break;
        case 4004: sub = "cancel_tap"; break;
        case 4005: sub = "uncancel_tap"; break;
        // An unlisted code is still reported, with an empty subopt and the number unchanged, so
        // 4006 goes out as code 4006 in module "scribble".
        default: break;
    }
    // The own fields stay empty: the code travels in the common field, as the last argument.
    return {"useropt", {}, sub, "scribble", code};
}

// The event name comes from the caller, "subopt_error" is written as an empty string, and the
// common code keeps its default of 0.
QVTDocumentReportEvent interaction(const std::string& opt, std::uint64_t optMode, const std::string& subopt,
                                   std::uint64_t suboptId, const std::string& suboptData) {
    return {opt,
            {{"opt_mode", optMode}, {"subopt_id", suboptId}, {"subopt_data", suboptData}, {"subopt_error", ""}},
            subopt,
            "interaction"};
}

}  // namespace report

}  // namespace qvt
