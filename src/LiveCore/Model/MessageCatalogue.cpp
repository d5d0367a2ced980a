/*
 * Holds the signalling catalogue as constant tables and uses them to find, read and classify
 * stream messages. One catalogue macro is expanded three times, giving the apis, the record kinds
 * and the routes, so the tables come from the same rows. An index built on first use maps an api
 * and its cmd word to a route. That route says which part of the message holds the record and
 * carries the functions that read it, either into an owned value or as a view passed to a
 * callback.
 */
#include "LiveCore/Model/MessageCatalogue.h"

#include "Base/JSON/JSONText.h"
#include "LiveCore/Model/ActivityMessages.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/PresenceMessages.h"
#include "LiveCore/Model/QVTMessageNames.h"
#include "LiveCore/Model/RoomDataRecords.h"
#include "LiveCore/Model/SmartBlackboardMessages.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/Model/UserStateMessages.h"

#include <iterator>
#include <type_traits>
#include <unordered_map>

namespace qvt {

namespace {

// Reads one record type and wraps it as an untyped value, so readers of different records share
// one function signature and fit in one table. A failed read passes its error on unchanged.
template <class R>
RecordResult<UntypedValue> readAs(const boost::json::object& source) {
    auto r = readRecord<R>(source);
    if (!r) return RecordResult<UntypedValue>::failure(r.error());
    return UntypedValue(std::move(*r));
}

// readRecord's failure text, made out of line: it is the rare path of every record kind.
[[gnu::noinline]] HookResult readFailure(const std::string& recordName, const HookResult& r) {
    return HookResult::failure(recordName + ": " + (r.reason().empty() ? "after-read check failed" : r.reason()));
}

// Read as readRecord does, into a local rather than a result to move from.
template <class R>
HookResult visitAs(const boost::json::object& source, QVTStreamRecordUse use, void* context) {
    // The record lives only for this call, so the callback has to take what it needs before it
    // returns. It isn't called at all when the read fails, and nothing it returns is looked at.
    R record{};
    records::ReadContext ctx;
    const HookResult r = records::readRecordInto(record, source, ctx);
    if (!r) return readFailure(records::recordNameOf<R>(), r);
    use(context, UntypedValue::view(record));
    return true;
}

// Kinds marked QVTNoRecord get null functions and an empty name. The read and visit functions
// below test for that null before calling.
template <class R>
constexpr QVTStreamKind kindOf(QVTStreamRecord record, std::string_view name) {
    if constexpr (std::is_same_v<R, QVTNoRecord>)
        return QVTStreamKind{record, {}, nullptr, nullptr};
    else
        return QVTStreamKind{record, name, &readAs<R>, &visitAs<R>};
}

// The catalogue takes four row macros: apis, kinds, kinds with their own route, and further
// routes. Each expansion skips the rows it has no use for.
#define QVT_API_ENTRY(api, cmdAt, sender) QVTStreamApi{api, QVTStreamCmdAt::cmdAt, QVTStreamSender::sender},
constexpr QVTStreamApi kApis[] = {
    QVT_SIGNALLING_CATALOGUE(QVT_API_ENTRY, QVT_CATALOGUE_SKIP, QVT_CATALOGUE_SKIP, QVT_CATALOGUE_SKIP)};
#undef QVT_API_ENTRY

// Both sorts of kind row add an entry here; further-route rows don't, as they refer to a kind that
// already has one.
#define QVT_KIND_ENTRY(kind, Record, ...) kindOf<Record>(QVTStreamRecord::kind, #Record),
constexpr QVTStreamKind kKinds[] = {
    QVT_SIGNALLING_CATALOGUE(QVT_CATALOGUE_SKIP, QVT_KIND_ENTRY, QVT_KIND_ENTRY, QVT_CATALOGUE_SKIP)};
#undef QVT_KIND_ENTRY

// Checks that entry i belongs to enum value i and that the count matches. Route building indexes
// the table by enum value, so a misplaced entry would attach another record's reader to a route.
constexpr bool kindsInEnumOrder() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<std::size_t>(kKinds[i].record) != i) return false;
    return std::size(kKinds) == kQVTStreamRecordCount;
}
static_assert(kindsInEnumOrder(), "one kind entry per enum value, in order");

// Copies the kind's name and functions into the route, so handling a message needs no second
// lookup.
constexpr QVTStreamRoute route(std::string_view api, std::string_view cmd, QVTStreamSource source,
                               QVTStreamRecord record, QVTStreamSender sender) {
    const QVTStreamKind& kind = kKinds[static_cast<std::size_t>(record)];
    return QVTStreamRoute{api, cmd, source, record, kind.recordName, kind.read, kind.visit, sender};
}

#define QVT_KIND_ROUTE(kind, Record, subject, api, cmd, source, sender) \
    route(api, cmd, QVTStreamSource::source, QVTStreamRecord::kind, QVTStreamSender::sender),
#define QVT_OWN_ROUTE(kind, Record, api, cmd, source, sender) \
    route(api, cmd, QVTStreamSource::source, QVTStreamRecord::kind, QVTStreamSender::sender),
#define QVT_MORE_ROUTE(api, cmd, source, kind, sender) \
    route(api, cmd, QVTStreamSource::source, QVTStreamRecord::kind, QVTStreamSender::sender),
constexpr QVTStreamRoute kRoutes[] = {
    QVT_SIGNALLING_CATALOGUE(QVT_CATALOGUE_SKIP, QVT_KIND_ROUTE, QVT_OWN_ROUTE, QVT_MORE_ROUTE)};
#undef QVT_KIND_ROUTE
#undef QVT_OWN_ROUTE
#undef QVT_MORE_ROUTE

// Built once from the tables; the table strings are literals, so views into them stay valid.
struct Index {
    // The api pointer stays null when only route rows name an api; such an api is then reported as
    // unknown by QVTFindStreamApi.
    struct PerApi {
        const QVTStreamApi* api = nullptr;
        std::unordered_map<std::string_view, const QVTStreamRoute*, QVTStreamNameHash> routes;
    };
    std::unordered_map<std::string_view, PerApi, QVTStreamNameHash> byApi;

    Index() {
        for (const auto& a : kApis) byApi[a.api].api = &a;
        // emplace keeps the first entry, so if two rows share an api and cmd, the earlier one in
        // the catalogue wins.
        for (const auto& r : kRoutes) byApi[r.api].routes.emplace(r.cmd, &r);
    }
};

const Index& index() {
    // Built on the first call; other threads calling meanwhile wait until it is complete.
    static const Index i;
    return i;
}

}  // namespace

std::span<const QVTStreamApi> QVTStreamApis() { return kApis; }
std::span<const QVTStreamRoute> QVTStreamRoutes() { return kRoutes; }
std::span<const QVTStreamKind> QVTStreamKinds() { return kKinds; }

const QVTStreamApi* QVTFindStreamApi(std::string_view api) {
    const auto& byApi = index().byApi;
    const auto it = byApi.find(api);
    return it == byApi.end() ? nullptr : it->second.api;
}

// Both words must match exactly, and there is no fallback from an unknown cmd to the api alone.
const QVTStreamRoute* QVTFindStreamRoute(std::string_view api, std::string_view cmd) {
    const auto& byApi = index().byApi;
    const auto it = byApi.find(api);
    if (it == byApi.end()) return nullptr;
    const auto r = it->second.routes.find(cmd);
    return r == it->second.routes.end() ? nullptr : r->second;
}

// The api's own entry decides which word of the envelope counts. For an api with its word in
// states, an envelope with cmd "a" and statesCmd "b" is looked up under "b", and "a" is ignored.
const QVTStreamRoute* QVTFindStreamRoute(const QVTLRStreamEnvelope& envelope) {
    const QVTStreamApi* api = QVTFindStreamApi(envelope.api);
    if (!api) return nullptr;
    switch (api->cmdAt) {
        case QVTStreamCmdAt::none: return QVTFindStreamRoute(envelope.api);
        case QVTStreamCmdAt::command: return QVTFindStreamRoute(envelope.api, envelope.cmd);
        case QVTStreamCmdAt::states: return QVTFindStreamRoute(envelope.api, envelope.statesCmd);
    }
    return nullptr;
}

// The route's source picks the object to read: the whole message, or its "command" or "states"
// member.
RecordResult<UntypedValue> QVTReadStreamRecord(const QVTStreamRoute& route, const boost::json::object& message) {
    const std::string_view name = route.api;
    if (!route.read)
        return RecordResult<UntypedValue>::failure(std::string(name) + ": no single record for cmd \"" +
                                                   std::string(route.cmd) + "\"");
    // Still null only for a whole-message source, which returns inside the switch; a new source
    // value must set it or return too.
    const char* key = nullptr;
    switch (route.source) {
        case QVTStreamSource::message: return route.read(message);
        case QVTStreamSource::command: key = "command"; break;
        case QVTStreamSource::states: key = "states"; break;
    }
    const auto* member = findJSONMember(message, key);
    if (!member) return RecordResult<UntypedValue>::failure(std::string(name) + ": no \"" + key + "\"");
    // Gives null for a member of another type, such as a text, so that case gets its own failure
    // reason apart from a missing member.
    const auto* object = member->if_object();
    if (!object) return RecordResult<UntypedValue>::failure(std::string(name) + ": \"" + key + "\" is not an object");
    return route.read(*object);
}

// Picks the object by the same steps as QVTReadStreamRecord, so a change to one belongs in both.
// The callback runs once on success and not at all on failure.
HookResult QVTVisitStreamRecord(const QVTStreamRoute& route, const boost::json::object& message,
                                QVTStreamRecordUse use, void* context) {
    const std::string_view name = route.api;
    if (!route.visit)
        return HookResult::failure(std::string(name) + ": no single record for cmd \"" + std::string(route.cmd) +
                                   "\"");
    const char* key = nullptr;
    switch (route.source) {
        case QVTStreamSource::message: return route.visit(message, use, context);
        case QVTStreamSource::command: key = "command"; break;
        case QVTStreamSource::states: key = "states"; break;
    }
    const auto* member = findJSONMember(message, key);
    if (!member) return HookResult::failure(std::string(name) + ": no \"" + key + "\"");
    const auto* object = member->if_object();
    if (!object) return HookResult::failure(std::string(name) + ": \"" + key + "\" is not an object");
    return route.visit(*object, use, context);
}

// A route's sender outranks that of its api. The api's entry decides only when the cmd has no
// route, and an unknown api gives false.
bool QVTIsTeacherSideMessage(std::string_view api, std::string_view cmd) {
    if (const auto* route = QVTFindStreamRoute(api, cmd)) return route->sender == QVTStreamSender::teacherSide;
    const auto* entry = QVTFindStreamApi(api);
    return entry && entry->sender == QVTStreamSender::teacherSide;
}

}  // namespace qvt
