#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/JSON/JSONText.h"
#include "Base/Logging/Log.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Model/QVTMessageNames.h"
#include "LiveCore/Model/StreamMessage.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <array>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvt {

namespace {

// Enough for the messages of a class in full swing (a few hundred bytes of text each); larger ones
// spill onto the heap.
constexpr std::size_t kParseArenaBytes = 4096;

// The kind of a JSON value as a log line names it.
std::string_view kindName(const boost::json::value* v) {
    if (!v) return "(null)";
    switch (v->kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "bool";
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_: return "number";
        case boost::json::kind::string: return "string";
        case boost::json::kind::array: return "array";
        case boost::json::kind::object: return "object";
    }
    return "unknown";
}

// The "cmd" of a command or states object, as text ("" when absent or of another kind): a view into
// the object where it is a text, else into `number`, which holds a number's digits.
std::string_view cmdOf(const boost::json::object& object, std::string& number) {
    const auto* v = findJSONMember(object, "cmd");
    if (!v) return {};
    if (const auto* s = v->if_string()) return std::string_view(s->data(), s->size());
    number = QVTMessageTextValue(object, "cmd").value_or(std::string());
    return number;
}

bool isPresence(QVTStreamRecord record) {
    switch (record) {
        case QVTStreamRecord::join:
        case QVTStreamRecord::joinAck:
        case QVTStreamRecord::leave:
        case QVTStreamRecord::addStream:
        case QVTStreamRecord::updateStreamStatus: return true;
        default: return false;
    }
}

// "result" as an integer when it can give one: a number, a flag or a text.
std::optional<std::int64_t> integerResult(const boost::json::value* v) {
    if (!v || !(v->is_number() || v->is_bool() || v->is_string())) return std::nullopt;
    return records::readValue<std::int64_t>(*v);
}

template <class W>
W loadNameWord(const char* p) {
    W w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether two names of `n` bytes are the same. Names of 4 to 16 bytes are equal exactly when their
// first and last words are (they overlap to cover the name): no loop whose exit the processor must
// guess per name.
inline bool sameNameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8 && n <= 16)
        return ((loadNameWord<std::uint64_t>(a) ^ loadNameWord<std::uint64_t>(b)) |
                (loadNameWord<std::uint64_t>(a + n - 8) ^ loadNameWord<std::uint64_t>(b + n - 8))) == 0;
    if (n >= 4 && n < 8)
        return ((loadNameWord<std::uint32_t>(a) ^ loadNameWord<std::uint32_t>(b)) |
                (loadNameWord<std::uint32_t>(a + n - 4) ^ loadNameWord<std::uint32_t>(b + n - 4))) == 0;
    return qvt_sameShortBytes(a, b, n);
}

// Names to values, made once and then only looked up, once or twice a message: open addressing
// over a power of two of slots and the sampled hash, keys compared inline, where std::unordered_map
// divides by a prime and calls memcmp. The first value under a name stays.
template <class V>
class NameTable {
public:
    const V* find(std::string_view key) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = QVTStreamNameHash{}(key) & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.used) return nullptr;
            if (s.key.size() == key.size() && sameNameBytes(s.key.data(), key.data(), key.size()))
                return &s.value;
        }
    }
    V* find(std::string_view key) { return const_cast<V*>(std::as_const(*this).find(key)); }
    // The value under `key`, made (default) where there was none.
    V& operator[](std::string_view key) {
        if (V* v = find(key)) return *v;
        return place(key, V{});
    }
    void emplace(std::string_view key, V value) {
        if (!find(key)) place(key, std::move(value));
    }

private:
    struct Slot {
        std::string_view key;
        V value{};
        bool used = false;
    };
    V& place(std::string_view key, V value) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        ++count_;
        return put(key, std::move(value));
    }
    V& put(std::string_view key, V value) {
        std::size_t i = QVTStreamNameHash{}(key) & mask_;
        while (slots_[i].used) i = (i + 1) & mask_;
        slots_[i] = Slot{key, std::move(value), true};
        return slots_[i].value;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? 16 : 2 * old.size());
        mask_ = slots_.size() - 1;
        for (auto& s : old)
            if (s.used) put(s.key, std::move(s.value));
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// One api's routes by cmd, as the catalogue lists them.
using RoutesByCmd = NameTable<const QVTStreamRoute*>;

}  // namespace

struct QVTMessageCenter::Incoming {
    const boost::json::object& message;
    std::string_view api;
    const std::optional<std::string>& sender;
    const std::string* stateUserId = nullptr;  // "userState": the message's "actorId"
    const QVTStreamRoute* flat = nullptr;      // the api's whole-message route, if it has one
    const RoutesByCmd* routes = nullptr;       // the api's routes, found with the api
    // The message's "command" or "states" object where a handler has found it already.
    const boost::json::object* command = nullptr;
    const boost::json::object* states = nullptr;

    // The api's route for `cmd`, as QVTFindStreamRoute answers it.
    const QVTStreamRoute* route(std::string_view cmd) const {
        if (!routes) return QVTFindStreamRoute(api, cmd);
        const auto* found = routes->find(cmd);
        return found ? *found : nullptr;
    }

    // Reads the route's record as QVTVisitStreamRecord does, from the object found already where
    // there is one, and hands it to `use`.
    template <class F>
    HookResult visit(const QVTStreamRoute& route, F&& use) const {
        // The message itself needs no lookup: its route's reader is called here rather than
        // through the catalogue's, which lies far from this code.
        const boost::json::object* source = route.source == QVTStreamSource::command  ? command
                                            : route.source == QVTStreamSource::states ? states
                                                                                      : &message;
        const QVTStreamRecordUse call = [](void* context, const UntypedValue& record) {
            (*static_cast<std::remove_reference_t<F>*>(context))(record);
        };
        void* context = const_cast<void*>(static_cast<const void*>(&use));
        if (!source || !route.visit) return QVTVisitStreamRecord(route, message, call, context);
        return route.visit(*source, call, context);
    }
};

struct QVTMessageCenter::Tables {
    struct Api {
        ApiHandler handler = nullptr;  // nullptr: a command word used as an api, dropped
        const QVTStreamRoute* flat = nullptr;
        RoutesByCmd routes;
    };
    // Every api of apiSet(), so one lookup tells routed, dropped and unknown apart.
    NameTable<Api> apis;
    std::array<RecordPublisher, kQVTStreamRecordCount> records{};
    // nullptr for a kind without a publisher, and for anything past the table.
    RecordPublisher publisherFor(QVTStreamRecord record) const {
        const auto i = QVTStreamRecordIndex(record);
        return i ? records[*i] : nullptr;
    }
};

template <class R, Subject<R> QVTMessageCenter::*S>
void QVTMessageCenter::publishRecord(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in) {
    const R* r = record.get<R>();
    if (!r) {
        center.logWrongRecord(in);
        return;
    }
    if (in.stateUserId) {
        if constexpr (requires(R & m) { m.userId = std::string(); }) {
            R copy = *r;
            copy.userId = *in.stateUserId;
            (center.*S).sendNext(copy);
            return;
        }
    }
    (center.*S).sendNext(*r);
}

const QVTMessageCenter::Tables& QVTMessageCenter::tables() {
    static const Tables t = [] {
        Tables t;
        for (const auto& api : QVTStreamApis())
            t.apis.emplace(api.api, Tables::Api{&QVTMessageCenter::handleFlat, QVTFindStreamRoute(api.api), {}});
        // The first route of an api and cmd wins, as in the catalogue's own lookup.
        for (const auto& route : QVTStreamRoutes()) {
            if (auto* api = t.apis.find(route.api)) api->routes.emplace(route.cmd, &route);
        }
        t.apis[kQVTLiveRoomStreamApiOnlineDoc].handler = &QVTMessageCenter::handleOnlineDoc;
        t.apis[kQVTLiveRoomStreamMessageDocStream].handler = &QVTMessageCenter::handleDocStream;
        t.apis[kQVTLiveRoomStreamMessageFloatstreamMessage].handler = &QVTMessageCenter::handleFloatStream;
        t.apis[kQVTLiveRoomStreamMessageSubCamera].handler = &QVTMessageCenter::handleSubCamera;
        t.apis[kQVTLiveRoomStreamMessageBdcommand].handler = &QVTMessageCenter::handleBdCommand;
        t.apis[kQVTLiveRoomStreamMessageUserState].handler = &QVTMessageCenter::handleUserState;
        t.apis[kQVTLiveRoomStreamMessageAllUserState].handler = &QVTMessageCenter::handleAllUserStates;
        // The rest of apiSet(): command words that peers also send as apis.
        for (const auto& api : apiSet()) t.apis.emplace(api, Tables::Api{});

        using C = QVTMessageCenter;
        using Rec = QVTStreamRecord;
        auto set = [&t](Rec r, RecordPublisher p) {
            if (const auto i = QVTStreamRecordIndex(r)) t.records[*i] = p;
        };
        // Each kind with a subject publishes its record there...
#define QVT_CATALOGUE_PUBLISHER(kind, Record, subject, ...) set(Rec::kind, &C::publishRecord<Record, &C::subject##_>);
        QVT_SIGNALLING_CATALOGUE(QVT_CATALOGUE_SKIP, QVT_CATALOGUE_PUBLISHER, QVT_CATALOGUE_SKIP, QVT_CATALOGUE_SKIP)
#undef QVT_CATALOGUE_PUBLISHER
        // ...except where the center looks at it first; these kinds publish with code of their own.
        set(Rec::removeStream, &C::publishRemoveStream);
        set(Rec::publishStream, &C::publishPublishStream);
        set(Rec::bdInfo, &C::publishBdInfo);
        set(Rec::none, &C::publishRollCallHide);
        // userState, alluserstates and their "sync" fan-outs are walked by their handlers.
        return t;
    }();
    return t;
}

QVTMessageCenter::QVTMessageCenter(QVTRoomInfo info, QVTUser user, const QVTLiveServices& services)
    : info_(std::move(info)),
      user_(std::move(user)),
      senderRules_(info_),
      messageFilter_(services.messageFilter),
      logger_(services.logger) {}

void QVTMessageCenter::useServices(const QVTLiveServices& services) {
    if (services.messageFilter) messageFilter_ = services.messageFilter;
    if (services.logger) logger_ = services.logger;
}

std::shared_ptr<QVTMessageCenter> QVTMessageCenter::initWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                                    const QVTLiveServices& services) {
    return std::make_shared<QVTMessageCenter>(std::move(info), std::move(user), services);
}

QVTMessageCenter::~QVTMessageCenter() { QVT_LOG_INFO(coreLog(), "QVTMessageCenter dealloc"); }

const std::unordered_set<std::string_view>& QVTMessageCenter::apiSet() {
    static const std::unordered_set<std::string_view> set = [] {
        std::unordered_set<std::string_view> s;
        for (const auto& api : QVTStreamApis()) s.insert(api.api);
        // Command words that peers also send as apis; known, and dropped.
        for (std::string_view word : {
                 kQVTLiveRoomStreamMessageBdcommandCmdBdinfo, kQVTLiveRoomStreamMessageBdcommandCmdBdpause,
                 kQVTLiveRoomStreamMessageBdcommandCmdBdgotoPage, kQVTLiveRoomStreamMessageBdcommandCmdBdclose,
                 kQVTLiveRoomStreamMessageBdcommandCmdBdinfoDistribute,
                 kQVTLiveRoomStreamMessageBdcommandCmdBdinfoRedistribute,
                 kQVTLiveRoomStreamMessageBdcommandCmdBdinfoJoinsync, kQVTLiveRoomStreamMessageOpenDoc,
                 kQVTLiveRoomStreamMessageRemoveDoc, kQVTLiveRoomStreamMessageMinDoc,
                 kQVTLiveRoomStreamMessageActivateDoc, kQVTLiveRoomStreamMessageGotoDocPage,
                 kQVTLiveRoomStreamMessageUpdateDocGeometry, kQVTLiveRoomStreamMessageUpdateAVDocControl,
                 kQVTLiveRoomStreamMessageRequestAVDocProgress, kQVTLiveRoomStreamMessageRequestDocSync,
                 kQVTLiveRoomStreamMessageDocSendMessage, kQVTLiveRoomStreamMessageScrollPageMessage,
                 kQVTLiveRoomStreamMessageChangePreviewToFloatMessage,
                 kQVTLiveRoomStreamMessageFloatPreviewGeometryChangedMessage,
                 kQVTLiveRoomStreamMessageChangeFloatToPreviewMessage})
            s.insert(word);
        return s;
    }();
    return set;
}

// ---- Feeding ----

void QVTMessageCenter::handleStreamTypeMessage(std::string_view message, const std::optional<std::string>& userID) {
    if (QVTIsBlankText(message)) return;
    // The message lives for this call only, so it is parsed into an arena on the stack (growing
    // onto the heap for a large one) and freed at once, not value by value. Nothing keeps a part of
    // it: records copy their fields out, and publishUnhandled copies the message.
    alignas(std::max_align_t) unsigned char buffer[kParseArenaBytes];
    boost::json::monotonic_resource arena(buffer, sizeof buffer);
    auto parsed = parseJSONText(message, nullptr, boost::json::storage_ptr(&arena));
    if (!parsed || !parsed->is_object()) return;
    handleStreamTypeMessage(parsed->get_object(), userID);
}

void QVTMessageCenter::handleStreamTypeMessage(const boost::json::object& message,
                                               const std::optional<std::string>& userID) {
    if (filterMessage(message, userID)) return;
    const auto* api = findJSONMember(message, "api");
    if (QVTIsBlankText(api)) {
        QVT_LOG_ERROR(coreLog(), "subMessage API is blank");
        return;
    }
    const auto* apiText = api->if_string();
    const std::string_view name = apiText ? std::string_view(apiText->data(), apiText->size()) : std::string_view();
    dispatch(Incoming{message, name, userID});
}

void QVTMessageCenter::handleAwardTypeMessage(const QVTMCAwardMessage& award) { awardSubject_.sendNext(award); }

bool QVTMessageCenter::filterMessage(std::string_view message, const std::optional<std::string>& userID) {
    if (QVTIsBlankText(message)) return true;
    const auto parsed = parseJSONText(message);
    if (!parsed || !parsed->is_object()) return true;
    return filterMessage(parsed->get_object(), userID);
}

bool QVTMessageCenter::filterMessage(const boost::json::object& message, const std::optional<std::string>& userID) {
    QVTIndexedMessageKeys keys;
    switch (QVTReadIndexedMessageKeys(message, keys)) {
        case QVTIndexKeys::none: return false;
        case QVTIndexKeys::partial: return true;
        case QVTIndexKeys::complete: break;
    }
    // Keyed by who the channel says sent it, so nobody can spend another sender's indexes.
    return messageFilter_->filterData(keys, userID ? *userID : keys.sender);
}

std::optional<boost::json::object> QVTMessageCenter::getCommandAndValidMsg(const boost::json::value& message,
                                                                           QVTLiveCoreLogger& logger) {
    const auto* object = message.if_object();
    const auto* command = object ? findJSONMember(*object, "command") : nullptr;
    if (!command || !command->is_object()) {
        QVT_LOG_ERROR(logger, "课件command:{} 的类型不是字典", kindName(command));
        return std::nullopt;
    }
    return command->get_object();
}

// ---- Dispatch ----

void QVTMessageCenter::dispatch(const Incoming& in) {
    const auto* entry = in.api.empty() ? nullptr : tables().apis.find(in.api);
    if (!entry) {
        unhandled(in);
        return;
    }
    // The command words used as apis: known, and dropped.
    if (!entry->handler) return;
    Incoming found = in;
    found.flat = entry->flat;
    found.routes = &entry->routes;
    (this->*(entry->handler))(found);
}

void QVTMessageCenter::logWrongRecord(const Incoming& in) const {
    QVT_LOG_ERROR(coreLog(), "{} dropped: not the record its route names", in.api);
}

void QVTMessageCenter::unhandled(const Incoming& in) {
    publishUnhandled(in.message, senderRules_.isTeacherSide(in.sender));
}

void QVTMessageCenter::publishUnhandled(const boost::json::object& message, bool teacherSide) {
    // Subscribers may keep copies, and a copy shares its source's memory: one of a message parsed
    // into the dispatcher's arena would outlive it. Such a message goes out on the default heap.
    if (message.storage() != boost::json::storage_ptr()) {
        publishUnhandled(boost::json::object(message, boost::json::storage_ptr()), teacherSide);
        return;
    }
    unhandledMessageSubject_.sendNext(message);
    // The pair holds its own copy of the message: made only for someone who listens.
    if (unhandledMessageFromSenderSubject_.hasSubscribers())
        unhandledMessageFromSenderSubject_.sendNext(QVTUnhandledMessage{message, teacherSide});
}

bool QVTMessageCenter::senderMayGive(const Incoming& in, std::string_view cmd) const {
    if (senderRules_.mayGive(in.api, cmd, in.sender)) return true;
    QVT_LOG_WARN(coreLog(), "{} {} dropped: {} is not the teacher's side", in.api, cmd, in.sender.value_or(""));
    return false;
}

bool QVTMessageCenter::senderMayGive(const Incoming& in, const QVTStreamRoute& route) const {
    if (senderRules_.mayGive(route, in.sender)) return true;
    QVT_LOG_WARN(coreLog(), "{} {} dropped: {} is not the teacher's side", in.api, route.cmd, in.sender.value_or(""));
    return false;
}

void QVTMessageCenter::publishRoute(const QVTStreamRoute& route, const Incoming& in) {
    if (!senderMayGive(in, route)) return;
    if (isPresence(route.record)) {
        publishPresence(route, in);
        return;
    }
    const RecordPublisher publish = tables().publisherFor(route.record);
    if (!publish) return;
    if (!route.read) {
        publish(*this, UntypedValue(), in);
        return;
    }
    // The record stays on the stack: publishers only look at it while they publish.
    const auto read = in.visit(route, [&](const UntypedValue& record) { publish(*this, record, in); });
    if (!read) QVT_LOG_ERROR(coreLog(), "{} dropped: {}", in.api, read.reason());
}

void QVTMessageCenter::publishPresence(const QVTStreamRoute& route, const Incoming& in) {
    const std::string actorId = QVTMessageTextValue(in.message, "actorId").value_or(std::string());
    const bool claimsTeacher = QVTActorTypeClaimsTeacher(findJSONMember(in.message, "actorType"));
    if (!senderRules_.mayAnnounce(actorId, claimsTeacher, in.sender)) {
        QVT_LOG_WARN(coreLog(), "{} about {} dropped: sent by {}", in.api, actorId, in.sender.value_or(""));
        return;
    }
    if (route.record == QVTStreamRecord::join || route.record == QVTStreamRecord::leave) {
        // A teacher who joins or leaves starts every sequence over; anyone else only their own.
        const auto& filter = messageFilter_;
        if (claimsTeacher)
            filter->clearAll();
        else if (in.sender)
            filter->clearReciverWithUid(*in.sender);
        else if (in.message.contains("actorId"))
            filter->clearReciverWithUid(actorId);
    }
    const RecordPublisher publish = tables().publisherFor(route.record);
    const auto read = in.visit(route, [&](const UntypedValue& record) {
        if (publish) publish(*this, record, in);
    });
    if (!read) QVT_LOG_ERROR(coreLog(), "{} dropped: {}", in.api, read.reason());
}

void QVTMessageCenter::handleFlat(const Incoming& in) {
    if (in.flat) publishRoute(*in.flat, in);
}

void QVTMessageCenter::handleOnlineDoc(const Incoming& in) {
    const auto* command = findJSONMember(in.message, "command");
    if (!command) {
        QVT_LOG_ERROR(coreLog(), "课件command 为空");
        return;
    }
    if (!command->is_object()) {
        QVT_LOG_ERROR(coreLog(), "课件command:{} 的类型不是字典", kindName(command));
        return;
    }
    std::string number;
    const std::string_view cmd = cmdOf(command->get_object(), number);
    if (QVTIsBlankText(cmd)) {
        QVT_LOG_ERROR(coreLog(), "课件cmd为空");
        return;
    }
    Incoming withCommand = in;
    withCommand.command = &command->get_object();
    if (const auto* route = in.route(cmd))
        publishRoute(*route, withCommand);
    else
        unhandled(in);
}

void QVTMessageCenter::handleDocStream(const Incoming& in) {
    const auto* command = findJSONMember(in.message, "command");
    if (!command || !command->is_object()) {
        QVT_LOG_ERROR(coreLog(), "课件command:{} 的类型不是字典", kindName(command));
        QVT_LOG_ERROR(coreLog(), "课件command 为空");
        return;
    }
    std::string number;
    const std::string_view cmd = cmdOf(command->get_object(), number);
    if (QVTIsBlankText(cmd)) {
        QVT_LOG_ERROR(coreLog(), "课件cmd为空");
        return;
    }
    // Other commands are the teacher's own business.
    Incoming withCommand = in;
    withCommand.command = &command->get_object();
    if (const auto* route = in.route(cmd)) publishRoute(*route, withCommand);
}

void QVTMessageCenter::handleFloatStream(const Incoming& in) {
    const auto* command = findJSONMember(in.message, "command");
    if (!command || !command->is_object()) {
        QVT_LOG_ERROR(coreLog(), "command 为空");
        return;
    }
    std::string number;
    const std::string_view cmd = cmdOf(command->get_object(), number);
    if (QVTIsBlankText(cmd)) {
        QVT_LOG_ERROR(coreLog(), "cmd为空");
        return;
    }
    Incoming withCommand = in;
    withCommand.command = &command->get_object();
    if (const auto* route = in.route(cmd)) publishRoute(*route, withCommand);
}

void QVTMessageCenter::handleSubCamera(const Incoming& in) {
    const auto* command = findJSONMember(in.message, "command");
    if (!command || !command->is_object()) return;
    std::string number;
    const std::string_view cmd = cmdOf(command->get_object(), number);
    if (cmd.empty()) return;
    Incoming withCommand = in;
    withCommand.command = &command->get_object();
    if (const auto* route = in.route(cmd)) publishRoute(*route, withCommand);
}

void QVTMessageCenter::handleBdCommand(const Incoming& in) {
    const auto* command = findJSONMember(in.message, "command");
    const auto* object = command ? command->if_object() : nullptr;
    std::string number;
    const std::string_view cmd = object ? cmdOf(*object, number) : std::string_view();
    const auto* route = cmd.empty() ? nullptr : in.route(cmd);
    if (!route) {
        unhandled(in);
        return;
    }
    Incoming withCommand = in;
    withCommand.command = object;
    publishRoute(*route, withCommand);
}

void QVTMessageCenter::handleUserState(const Incoming& in) {
    // The two fields of QVTLRUserStateMessage the handler needs, read by the same field rules, but
    // in place: the record would copy the whole "states" object.
    static const boost::json::object noStates;
    const auto* statesValue = findJSONMember(in.message, "states");
    const auto* statesObject = statesValue ? statesValue->if_object() : nullptr;
    const boost::json::object& states = statesObject ? *statesObject : noStates;
    const auto* actorId = findJSONMember(in.message, "actorId");
    const std::string userId = actorId ? records::readValue<std::string>(*actorId) : std::string();

    std::string number;
    const std::string_view cmd = cmdOf(states, number);
    if (cmd == cmdword::stateSync) {
        if (!senderMayGive(in, cmd)) return;
        publishSyncStates(QVTLRSyncStatesFromUserStates(states, userId));
        return;
    }
    const auto* route = cmd.empty() ? nullptr : in.route(cmd);
    if (!route) {
        unhandled(in);
        return;
    }
    // The route's own rule, as the api and cmd name it.
    if (!senderMayGive(in, *route)) return;
    // A raised hand or a permission answer speaks for the sender itself, unless the teacher's side
    // speaks for a student.
    if (in.sender && userId != *in.sender && !senderRules_.isTeacherSide(in.sender)) {
        QVT_LOG_WARN(coreLog(), "{} {} about {} dropped: sent by {}", in.api, cmd, userId, *in.sender);
        return;
    }
    if (route->record == QVTStreamRecord::authorize) acknowledgeAuthorize(states, userId);
    Incoming state = in;
    state.stateUserId = &userId;
    state.states = statesObject;
    publishRoute(*route, state);
}

void QVTMessageCenter::handleAllUserStates(const Incoming& in) {
    if (!senderMayGive(in, cmdword::stateSync)) return;
    auto message = readRecord<QVTLRAllUserStateMessage>(in.message);
    if (!message) {
        QVT_LOG_ERROR(coreLog(), "{} dropped: {}", in.api, message.error());
        return;
    }
    if (!message->command || message->command->cmd != cmdword::stateSync) return;
    for (const auto& element : message->command->states)
        publishSyncStates(QVTLRSyncStatesFromAllUserStatesElement(element));
}

void QVTMessageCenter::publishSyncStates(const QVTLRSyncStates& states) {
    if (states.authorize) syncAuthorizeSubject_.sendNext(*states.authorize);
    if (states.starNumber) syncStarNumberSubject_.sendNext(*states.starNumber);
    if (states.answerState) syncAnswerStateSubject_.sendNext(*states.answerState);
    if (states.handup) syncHandupStateSubject_.sendNext(*states.handup);
}

void QVTMessageCenter::acknowledgeAuthorize(const boost::json::object& states, const std::string& userId) {
    if (userId != user_.uid() || !qvt_readsAsOne(findJSONMember(states, "needAck"), QVTOneReading::number)) return;
    const auto result = integerResult(findJSONMember(states, "result"));
    if (!result) return;
    broadcastAuthorizeAckMessage(QVTLRAuthorizeAckMessage::initWithUserId(user_.uid(), *result), {});
}

void QVTMessageCenter::publishRemoveStream(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in) {
    // Large classes handle stream removal in their own screens.
    if (center.info_.roomType() == QVTCoreRoomTypeLargeClass) {
        center.unhandled(in);
        return;
    }
    publishRecord<QVTLRRemoveStreamMessage, &QVTMessageCenter::removeStreamSubject_>(center, record, in);
}

void QVTMessageCenter::publishPublishStream(QVTMessageCenter& center, const UntypedValue& record, const Incoming& in) {
    const auto* r = record.get<QVTLRPublishStreamMessage>();
    if (!r || !r->streamId.starts_with("audio_")) return;
    QVTLRPublishStreamMessage copy = *r;
    copy.actorId = in.sender.value_or(std::string());
    center.zegoPublishStreamMessageSubject_.sendNext(copy);
}

void QVTMessageCenter::publishBdInfo(QVTMessageCenter& center, const UntypedValue& record, const Incoming&) {
    const auto* info = record.get<QVTLRBdInfoMessage>();
    if (!info) return;
    if (info->subcmd == kQVTLiveRoomStreamMessageBdcommandCmdBdinfoDistribute)
        center.smartBlackBoardInfoDistributeSubject_.sendNext(QVTLRBdInfoDistributeMessage::initWithInfo(*info));
    else if (info->subcmd == kQVTLiveRoomStreamMessageBdcommandCmdBdinfoRedistribute)
        center.smartBlackBoardInfoRedistributeSubject_.sendNext(QVTLRBdInfoDistributeMessage::initWithInfo(*info));
    else if (info->subcmd == kQVTLiveRoomStreamMessageBdcommandCmdBdinfoJoinsync)
        center.smartBlackBoardInfoJoinsyncSubject_.sendNext(QVTLRBdInfoJoinsyncMessage::initWithInfo(*info));
}

void QVTMessageCenter::publishRollCallHide(QVTMessageCenter& center, const UntypedValue&, const Incoming&) {
    center.rollCallHideSubject_.sendNext(Unit{});
}

// ---- Sending: nothing here ----

void QVTMessageCenter::sendJoinMessage(const QVTLRJoinMessage&, const std::string&, QVTMessageChannelCallback) {}
void QVTMessageCenter::sendJoinACKMessage(const QVTLRJoinACKMessage&, const std::string&, QVTMessageChannelCallback) {}
void QVTMessageCenter::sendLeaveMessage(const QVTLRLeaveMessage&, const std::string&, QVTMessageChannelCallback) {}
void QVTMessageCenter::sendAddStreamMessage(const QVTLRAddStreamMessage&, const std::string&,
                                            QVTMessageChannelCallback) {}
void QVTMessageCenter::sendRemoveStreamMessage(const QVTLRRemoveStreamMessage&, const std::string&,
                                               QVTMessageChannelCallback) {}
void QVTMessageCenter::sendChangeStreamMessage(const QVTLRChangeStreamMessage&, const std::string&,
                                               QVTMessageChannelCallback) {}
void QVTMessageCenter::sendUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage&, const std::string&,
                                                     QVTMessageChannelCallback) {}
void QVTMessageCenter::sendRequestDocSyncMessage(const QVTLRRequestDocumentSyncMessage&, const std::string&,
                                                 QVTMessageChannelCallback) {}
void QVTMessageCenter::sendRequestStreamGeometryMessage(const QVTLRRequestStreamGeometry&, const std::string&,
                                                        QVTMessageChannelCallback) {}
void QVTMessageCenter::sendDocumentDocSendMessage(const UntypedValue&, const std::optional<std::string>&,
                                                  QVTMessageChannelCallback) {}
void QVTMessageCenter::sendFastApiDocumentDocSendMessage(const UntypedValue&, const std::optional<std::string>&,
                                                         QVTMessageChannelCallback) {}
void QVTMessageCenter::sendReportSubmitMessage(const QVTLRReportSubmitCommand&, const std::string&,
                                               QVTMessageChannelCallback) {}
void QVTMessageCenter::sendsyncDocumentAuthorizeMessage(const QVTMessageObject&, const std::string&,
                                                        QVTMessageChannelCallback) {}
void QVTMessageCenter::sendCommonRedEnvelopeMessage(const QVTCommonRedEnvelopeSendMessage&, const std::string&,
                                                    QVTMessageChannelCallback) {}
void QVTMessageCenter::sendStreamMessage(const QVTMessageObject&, const std::string&, QVTMessageChannelCallback) {}

void QVTMessageCenter::broadcastJoinMessage(const QVTLRJoinMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastJoinACKMessage(const QVTLRJoinACKMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastLeaveMessage(const QVTLRLeaveMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastAddStreamMessage(const QVTLRAddStreamMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastRemoveStreamMessage(const QVTLRRemoveStreamMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastChangeStreamMessage(const QVTLRChangeStreamMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastUpdateStreamStatusMessage(const QVTLRUpdateStreamStatusMessage&,
                                                          QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastHandUpMessage(const QVTLRHandUpMessage& message, QVTMessageChannelCallback callback) {
    broadcastStreamMessage(QVTMessageObject(message), std::move(callback));
}
void QVTMessageCenter::broadcastAuthorizeAckMessage(const QVTLRAuthorizeAckMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastNetQualityMessage(const QVTMCNetQualityMessage&, QVTMessageChannelCallback) {}
void QVTMessageCenter::broadcastStreamMessage(const QVTMessageObject&, QVTMessageChannelCallback) {}

}  // namespace qvt
