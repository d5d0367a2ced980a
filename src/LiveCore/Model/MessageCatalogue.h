#pragma once

// The signalling catalogue as data: which record a received stream message is read into, keyed by
// its "api" and, for apis that carry a sub-operation, its "cmd"; where the record is read from;
// and whether only the class's teacher (or an assistant) may send it. A dispatcher looks a
// message up here instead of comparing words one by one.

#include "Base/Core/StringUtils.h"
#include "Base/JSON/Record.h"
#include "LiveCore/Model/MessageCatalogueList.h"

#include <boost/json/object.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qvt {

struct QVTLRStreamEnvelope;

// Where the "cmd" word of an api stands.
enum class QVTStreamCmdAt : std::uint8_t {
    none,     // flat or whole-message api: the api alone decides
    command,  // "command.cmd"
    states,   // "states.cmd" ("userState")
};

// The object a record is read from.
enum class QVTStreamSource : std::uint8_t {
    message,  // the whole message
    command,  // its "command" object
    states,   // its "states" object
};

enum class QVTStreamSender : std::uint8_t {
    anyone,
    teacherSide,  // only the class's teacher or an assistant sends it
};

// A message kind that reads no single record (nothing, or several).
struct QVTNoRecord {};

#define QVT_CATALOGUE_ENUM(kind, ...) kind,
// One value per message kind of the catalogue list (MessageCatalogueList.h), then the count.
enum class QVTStreamRecord : std::uint8_t {
    QVT_SIGNALLING_CATALOGUE(QVT_CATALOGUE_SKIP, QVT_CATALOGUE_ENUM, QVT_CATALOGUE_ENUM, QVT_CATALOGUE_SKIP)
    count  // not a kind: the number of kinds
};
#undef QVT_CATALOGUE_ENUM

inline constexpr std::size_t kQVTStreamRecordCount = static_cast<std::size_t>(QVTStreamRecord::count);

// A kind's position in tables sized kQVTStreamRecordCount; none for the count or past it.
constexpr std::optional<std::size_t> QVTStreamRecordIndex(QVTStreamRecord record) {
    const auto i = static_cast<std::size_t>(record);
    return i < kQVTStreamRecordCount ? std::optional<std::size_t>(i) : std::nullopt;
}

// Reads the record of a route from its source object; the held record is the route's class.
using QVTStreamRecordReader = RecordResult<UntypedValue> (*)(const boost::json::object& source);
// What a visitor hands the record it read to: a view of it (UntypedValue::view), valid during the call.
using QVTStreamRecordUse = void (*)(void* context, const UntypedValue& record);
// Reads the record of a route from its source object into a local and hands it to `use`, never
// moving it to the heap; the failure's reason when there is no record.
using QVTStreamRecordVisitor = HookResult (*)(const boost::json::object& source, QVTStreamRecordUse use,
                                              void* context);

struct QVTStreamApi {
    std::string_view api;
    QVTStreamCmdAt cmdAt;
    QVTStreamSender sender;  // for a cmd the catalogue does not list
};

// What the catalogue knows of one message kind.
struct QVTStreamKind {
    QVTStreamRecord record;
    std::string_view recordName;  // empty for a kind with no single record
    QVTStreamRecordReader read;   // nullptr likewise
    QVTStreamRecordVisitor visit;  // nullptr likewise
};

struct QVTStreamRoute {
    std::string_view api;
    std::string_view cmd;  // empty: the api's whole-message record
    QVTStreamSource source;
    QVTStreamRecord record;
    std::string_view recordName;   // the record's class name; empty for none and the fan-outs
    QVTStreamRecordReader read;    // nullptr for none and the fan-outs
    QVTStreamRecordVisitor visit;  // likewise
    QVTStreamSender sender;
};

// A hash for api and cmd names, for tables keyed by them.
struct QVTStreamNameHash {
    std::size_t operator()(std::string_view name) const noexcept { return qvt_sampledNameHash(name); }
};

// Every api a received stream message may carry, with where its "cmd" stands.
std::span<const QVTStreamApi> QVTStreamApis();
// Every route, grouped by api.
std::span<const QVTStreamRoute> QVTStreamRoutes();
// Every message kind, in the enum's order (kind i is QVTStreamRecord(i)).
std::span<const QVTStreamKind> QVTStreamKinds();

// nullptr for an api outside the catalogue.
const QVTStreamApi* QVTFindStreamApi(std::string_view api);
// The route of an api and cmd (an empty cmd: the whole-message route); nullptr when there is none.
const QVTStreamRoute* QVTFindStreamRoute(std::string_view api, std::string_view cmd = {});
// The route of a read envelope: its api, and its "cmd" from where that api keeps it.
const QVTStreamRoute* QVTFindStreamRoute(const QVTLRStreamEnvelope& envelope);

// Reads the route's record from `message`, taking "command" or "states" as the route says.
// Fails when that member is missing or not an object, when the route has no reader, or when the
// record's own check fails.
RecordResult<UntypedValue> QVTReadStreamRecord(const QVTStreamRoute& route, const boost::json::object& message);

// The same record, handed to `use` as a view valid during the call instead of returned: no heap
// copy of it is made. Fails as QVTReadStreamRecord does, without calling `use`.
HookResult QVTVisitStreamRecord(const QVTStreamRoute& route, const boost::json::object& message,
                                QVTStreamRecordUse use, void* context);
template <class F>
    requires std::invocable<F&, const UntypedValue&>
HookResult QVTVisitStreamRecord(const QVTStreamRoute& route, const boost::json::object& message, F&& use) {
    return QVTVisitStreamRecord(
        route, message, [](void* context, const UntypedValue& record) { (*static_cast<F*>(context))(record); },
        const_cast<void*>(static_cast<const void*>(&use)));
}

// Whether only the teacher or an assistant may send this api and cmd: the route's rule, else the
// api's own. False outside the catalogue.
bool QVTIsTeacherSideMessage(std::string_view api, std::string_view cmd = {});

}  // namespace qvt
