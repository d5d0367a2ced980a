/*
 * Turns socket.io packet texts into packet objects and back, moving binary attachments in and out
 * of the data. Inbound, parseSocketMessage reads the header and the JSON list; a binary packet is
 * then parked with addWaitingPacket and fed by parseBinaryData, which returns it once its
 * placeholders are filled. Outbound, packetFromEmitItems swaps byte values for placeholders and
 * packetString writes the text. A decoded packet also records the memory blocks of its values;
 * that record must match data_ exactly, so code that changes the values drops it or keeps it in
 * step.
 */
#include "SocketIO/SocketPacket.h"

#include "Base/JSON/JSONPages.h"
#include "Base/JSON/JSONText.h"

#include "SocketIO/SocketLogger.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>

namespace qvt {

namespace json = boost::json;

namespace {

constexpr std::string_view kInvalidType = "invalidPacketType";
constexpr std::string_view kInvalid = "invalidPacket";

QVTError fail(std::string_view reason) {
    const auto code = reason == kInvalidType ? QVTSocketIOErrorInvalidPacketType : QVTSocketIOErrorInvalidPacket;
    return errorWithReason(kQVTSocketIOErrorDomain, code, std::string(reason));
}

bool isBinaryType(QVTSocketPacketType t) {
    return t == QVTSocketPacketType::binaryEvent || t == QVTSocketPacketType::binaryAck;
}

// A whole run of decimal digits as a non-negative number; nothing on junk or overflow.
std::optional<std::int64_t> parseCount(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops without an error at the first non-digit, so the end check is what rejects
    // "12a"; it also accepts a leading minus, which the sign check turns away.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
    return value;
}

// Only the kind of the flag counts, not its value: false, 0 and "" mark a placeholder too, while
// null, a list or an object does not.
bool isPlaceholder(const json::object& obj) {
    const auto* flag = obj.if_contains("_placeholder");
    return flag && (flag->is_bool() || flag->is_number() || flag->is_string());
}

// The attachment index of a placeholder, when it is a whole number.
std::optional<std::int64_t> placeholderNum(const json::object& obj) {
    const auto* num = obj.if_contains("num");
    if (!num) return std::nullopt;
    if (num->is_int64()) return num->get_int64();
    if (num->is_uint64()) {
        if (num->get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(num->get_uint64());
    }
    if (num->is_double()) {
        const double d = num->get_double();
        // The range test comes first because casting a double that does not fit an int64 is
        // undefined. Below 9.0e15 doubles still hold whole numbers exactly, so the round trip
        // detects fractions: 2.0 gives 2 and 1.5 gives nothing.
        if (d >= 0 && d < 9.0e15 && static_cast<double>(static_cast<std::int64_t>(d)) == d) return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (num->is_string()) return parseCount(std::string_view(num->get_string()));
    return std::nullopt;
}

// Every placeholder inside must name an attachment the packet announced.
bool placeholdersValid(const json::value& v, std::int64_t count) {
    if (v.is_array()) {
        for (const auto& e : v.get_array())
            if (!placeholdersValid(e, count)) return false;
        return true;
    }
    if (!v.is_object()) return true;
    const auto& obj = v.get_object();
    if (isPlaceholder(obj)) {
        const auto num = placeholderNum(obj);
        return num && *num >= 0 && *num < count;
    }
    for (const auto& kv : obj)
        if (!placeholdersValid(kv.value(), count)) return false;
    return true;
}

// fillJSON asks this to leave subtrees without placeholders as plain JSON; only the lists and
// objects on the way to a placeholder are rebuilt.
bool hasPlaceholder(const json::value& v) {
    if (v.is_array()) {
        for (const auto& e : v.get_array())
            if (hasPlaceholder(e)) return true;
        return false;
    }
    if (!v.is_object()) return false;
    const auto& obj = v.get_object();
    if (isPlaceholder(obj)) return true;
    for (const auto& kv : obj)
        if (hasPlaceholder(kv.value())) return true;
    return false;
}

SocketValue fillJSON(json::value&& v, const std::vector<SocketBytes>& binary) {
    if (!hasPlaceholder(v)) return SocketValue(std::move(v));
    if (v.is_array()) {
        SocketItems list;
        list.reserve(v.get_array().size());
        for (auto& e : v.get_array()) list.push_back(fillJSON(std::move(e), binary));
        return SocketValue(std::move(list));
    }
    auto& obj = v.get_object();
    if (isPlaceholder(obj)) {
        const auto num = placeholderNum(obj);
        // The bytes are copied, not moved, because two placeholders may name the same attachment.
        if (num && *num >= 0 && static_cast<std::size_t>(*num) < binary.size()) return SocketValue(binary[*num]);
        // An index past the attachments stays as it came.
        return SocketValue(std::move(v));
    }
    SocketMap map;
    map.reserve(obj.size());
    for (auto& kv : obj) map.emplace_back(std::string(kv.key()), fillJSON(std::move(kv.value()), binary));
    return SocketValue(std::move(map));
}

SocketValue fillValue(SocketValue&& v, const std::vector<SocketBytes>& binary) {
    if (v.isJSON()) return fillJSON(std::move(v.json()), binary);
    if (v.isList()) {
        for (auto& e : v.list()) e = fillValue(std::move(e), binary);
    } else if (v.isMap()) {
        for (auto& kv : v.map()) kv.second = fillValue(std::move(kv.second), binary);
    }
    return std::move(v);
}

// Sets ok to false and stops when an item holds bytes, which JSON cannot express; out then ends in
// a half-written list that the caller has to cut off.
void appendJSON(std::string& out, const SocketItems& items, bool& ok) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        if (item.isJSON()) {
            // The qualification is needed: the function of the same name in this unnamed namespace
            // would otherwise hide the one in qvt.
            qvt::appendJSON(out, item.json());
            continue;
        }
        json::value v;
        if (!item.toJSON(v)) {
            ok = false;
            return;
        }
        qvt::appendJSON(out, v);
    }
    out += ']';
}

}  // namespace

QVTSocketPacket::QVTSocketPacket(QVTSocketPacketType type, SocketItems data, std::int64_t ID, std::string nsp,
                                 std::int64_t placeholders, std::vector<SocketBytes> binary)
    : type_(type), data_(std::move(data)), id_(ID), nsp_(std::move(nsp)), placeholders_(placeholders),
      binary_(std::move(binary)) {}

// decoded_ is not copied: it records the blocks of the other packet's values, and two packets must
// not hand back the same blocks.
QVTSocketPacket::QVTSocketPacket(const QVTSocketPacket& other)
    : type_(other.type_), data_(other.data_), id_(other.id_), nsp_(other.nsp_), placeholders_(other.placeholders_),
      binary_(other.binary_) {}

QVTSocketPacket& QVTSocketPacket::operator=(const QVTSocketPacket& other) {
    if (this != &other) *this = QVTSocketPacket(other);
    return *this;
}

QVTSocketPacket& QVTSocketPacket::operator=(QVTSocketPacket&& other) noexcept {
    if (this == &other) return *this;
    // Must run while data_ still holds the old values, since it walks them together with their
    // record; decoded_ is replaced last, with the one that belongs to the new data_.
    releaseDecoded();
    type_ = other.type_;
    data_ = std::move(other.data_);
    id_ = other.id_;
    nsp_ = std::move(other.nsp_);
    placeholders_ = other.placeholders_;
    binary_ = std::move(other.binary_);
    decoded_ = std::move(other.decoded_);
    return *this;
}

QVTSocketPacket::~QVTSocketPacket() { releaseDecoded(); }

void QVTSocketPacket::releaseDecoded() noexcept {
    if (!decoded_.releasable()) return;
    // All items are checked before the first is forgotten. One that is no longer JSON, or lives in
    // other storage, means the record cannot stand for all of data_, so the values are left to
    // their own destructors.
    for (const auto& item : data_) {
        if (!item.isJSON() || item.json().storage().get() != &JSONPageResource::shared()) {
            decoded_.drop();
            return;
        }
    }
    // A burst's packets are let go by the thousand: a walk over every value, with a call per
    // block, was a sixth of the decoding thread's time.
    for (auto& item : data_) forgetJSON(item.json());
    decoded_.release();
}

std::string QVTSocketPacket::event() const { return data_.empty() ? std::string() : itemText(data_.front()); }

SocketItems QVTSocketPacket::args() const {
    if (data_.empty()) return {};
    return SocketItems(data_.begin() + 1, data_.end());
}

void QVTSocketPacket::dropEventName() {
    if (data_.empty()) return;
    if (!decoded_.releasable()) {
        data_.erase(data_.begin());
        return;
    }
    // The name's blocks leave the record as they are freed.
    JSONPageRecord::Scope scope(decoded_);
    data_.erase(data_.begin());
}

// A binaryEvent with one attachment, namespace "/chat", id 7 and the data "a" and placeholder 0
// becomes 51-/chat,7["a",{"_placeholder":true,"num":0}]. The namespace "/" and the id -1 are not
// written, and parseString fills in the same two values when they are absent.
std::string QVTSocketPacket::packetString() const {
    std::string out;
    out.reserve(64);
    out += static_cast<char>('0' + static_cast<int>(type_));
    if (isBinaryType(type_)) {
        out += std::to_string(binary_.size());
        out += '-';
    }
    if (nsp_ != "/") {
        out += nsp_;
        out += ',';
    }
    if (id_ != -1) out += std::to_string(id_);
    const std::size_t dataStart = out.size();
    bool ok = true;
    appendJSON(out, data_, ok);
    if (!ok) {
        QVTSocketLogger::error("Error creating JSON object in SocketPacket.completeMessage", "QVTSocketPacket");
        out.resize(dataStart);
        out += "[]";
    }
    return out;
}

std::string QVTSocketPacket::description() const {
    return "SocketPacket {type: " + std::to_string(static_cast<int>(type_)) + ";data: " + describeItems(data_) +
           ";id: " + std::to_string(id_) + ";placeholders: " + std::to_string(placeholders_) + ";nsp: " + nsp_ + "}";
}

bool QVTSocketPacket::addData(SocketBytes data) {
    // Also covers packets that expect nothing (placeholders_ 0 or -1): they report complete at
    // once, and the bytes are not stored.
    if (static_cast<std::int64_t>(binary_.size()) >= placeholders_) return true;
    binary_.push_back(std::move(data));
    if (static_cast<std::int64_t>(binary_.size()) == placeholders_) {
        fillInPlaceholders();
        return true;
    }
    return false;
}

void QVTSocketPacket::fillInPlaceholders() {
    // The filled values no longer match the recorded blocks, so the record has to go before the
    // first item changes.
    decoded_.drop();
    for (auto& item : data_) item = fillValue(std::move(item), binary_);
}

QVTSocketPacketType QVTSocketPacket::findTypeWithBinCount(std::size_t count, bool ack) {
    if (count == 0) return ack ? QVTSocketPacketType::ack : QVTSocketPacketType::event;
    return ack ? QVTSocketPacketType::binaryAck : QVTSocketPacketType::binaryEvent;
}

// Walks depth first and appends to one shared list, so the numbering runs on across nesting and
// items: for "up", bytes A and a map holding bytes B, A becomes num 0 and B num 1. JSON items come
// back as copies.
SocketValue QVTSocketPacket::shredData(const SocketValue& item, std::vector<SocketBytes>& binary) {
    if (item.isBytes()) {
        json::object placeholder;
        placeholder["_placeholder"] = true;
        placeholder["num"] = static_cast<std::int64_t>(binary.size());
        binary.push_back(item.bytes());
        return SocketValue(json::value(std::move(placeholder)));
    }
    if (item.isList()) {
        SocketItems list;
        list.reserve(item.list().size());
        for (const auto& e : item.list()) list.push_back(shredData(e, binary));
        return SocketValue(std::move(list));
    }
    if (item.isMap()) {
        SocketMap map;
        map.reserve(item.map().size());
        for (const auto& [k, v] : item.map()) map.emplace_back(k, shredData(v, binary));
        return SocketValue(std::move(map));
    }
    return item;
}

SocketItems QVTSocketPacket::deconstructData(const SocketItems& items, std::vector<SocketBytes>& binary) {
    SocketItems out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(shredData(item, binary));
    return out;
}

// With checkForBinary off, the type is a plain event or ack whatever the items hold. The caller
// must then be sure there are no byte values, since packetString cannot write them.
QVTSocketPacket QVTSocketPacket::packetFromEmitItems(const SocketItems& items, std::int64_t ID, std::string nsp,
                                                     bool ack, bool checkForBinary) {
    std::vector<SocketBytes> binary;
    SocketItems data = checkForBinary ? deconstructData(items, binary) : items;
    const auto type = findTypeWithBinCount(binary.size(), ack);
    // Each negative ID becomes -1 because packetString leaves out only that value; -5 would
    // otherwise be written into the header. The -1 for placeholders means that no attachments are
    // awaited.
    return QVTSocketPacket(type, std::move(data), ID < 0 ? -1 : ID, std::move(nsp), -1, std::move(binary));
}

// ---- decoding ----

Result<json::array> QVTSocketParser::parseData(std::string_view text) {
    // Received packets are handled and let go, often in bursts: page memory suits them.
    auto v = parseJSONText(text, nullptr, receivedJSONStorage());
    if (!v || !v->is_array()) return fail(kInvalid);
    return std::move(v->get_array());
}

// Reads the header left to right, each step shortening rest: 51-/chat,7["a"] gives type 5, count
// 1, namespace "/chat", id 7 and the list ["a"]. The order matters, because digits mean a count
// before the dash and an id after the namespace.
Result<QVTSocketPacket> QVTSocketParser::parseString(std::string_view text) {
    if (text.empty()) return fail(kInvalidType);
    const char typeChar = text.front();
    if (typeChar < '0' || typeChar > '6') return fail(kInvalidType);
    const auto type = static_cast<QVTSocketPacketType>(typeChar - '0');
    // The separators are ASCII, so plain byte searches read the header (no code unit counting).
    std::string_view rest = text.substr(1);
    if (rest.empty()) return QVTSocketPacket(type, {}, -1, "/", 0);

    // The text before the first `separator` and the rest after it; without one, all of it.
    const auto cut = [&rest](char separator) {
        const std::size_t at = rest.find(separator);
        const std::string_view before = rest.substr(0, at);
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
        return before;
    };

    std::int64_t placeholders = -1;
    if (isBinaryType(type)) {
        const auto count = parseCount(cut('-'));
        if (!count) return fail(kInvalid);
        placeholders = *count;
    }

    std::string nsp = "/";
    // Only a leading slash marks a namespace. Without a comma it takes up the whole rest, so
    // "0/chat" names "/chat" and carries no data.
    if (!rest.empty() && rest.front() == '/') nsp.assign(cut(','));
    if (rest.empty()) return QVTSocketPacket(type, {}, -1, std::move(nsp), placeholders);

    std::int64_t id = -1;
    std::string wrapped;
    std::string_view dataText;
    if (type == QVTSocketPacketType::error) {
        dataText = rest;
        // parseData accepts only a list, so a bare error value is wrapped: 4"boom" is read as
        // ["boom"]. No id is looked for in an error packet.
        if (dataText.empty() || (dataText.front() != '[' && dataText.back() != ']')) {
            wrapped = "[" + std::string(dataText) + "]";
            dataText = wrapped;
        }
    } else {
        // The id is optional: 212["a"] has id 12, while 2["a"] keeps -1. Digits that overflow 64
        // bits reject the packet.
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits > 0) {
            const auto parsed = parseCount(rest.substr(0, digits));
            if (!parsed) return fail(kInvalid);
            id = *parsed;
        }
        dataText = rest.substr(digits);
    }

    JSONPageRecord decoded;
    SocketItems items;
    {
        // The list's own table is freed inside the scope, so the record ends up with exactly the
        // blocks of the items.
        JSONPageRecord::Scope scope(decoded);
        auto parsed = parseData(dataText);
        if (!parsed) return *parsed.error();
        json::array& array = *parsed;
        // Checked while decoding, so that later filling finds an attachment for each placeholder.
        // Other types skip this, and an object that looks like a placeholder passes as ordinary
        // data there.
        if (isBinaryType(type)) {
            for (const auto& v : array)
                if (!placeholdersValid(v, placeholders)) return fail(kInvalid);
        }
        items.reserve(array.size());
        for (auto& v : array) items.emplace_back(std::move(v));
    }
    QVTSocketPacket packet(type, std::move(items), id, std::move(nsp), placeholders);
    packet.decoded_ = std::move(decoded);
    return packet;
}

Result<QVTSocketPacket> QVTSocketParser::parseSocketMessage(std::string_view text) {
    if (text.empty()) return fail(kInvalidType);
    auto packet = parseString(text);
    if (!packet)
        QVTSocketLogger::error(packet.error()->localizedDescription() + ": " + redactSecrets(text), "QVTSocketParser");
    return packet;
}

void QVTSocketParser::addWaitingPacket(QVTSocketPacket packet) { waiting_.push_back(std::move(packet)); }

std::optional<QVTSocketPacket> QVTSocketParser::parseBinaryData(SocketBytes data) {
    if (waiting_.empty()) {
        QVTSocketLogger::error("Got data when not remaking packet", "QVTSocketParser");
        return std::nullopt;
    }
    // The newest parked packet takes the bytes; older ones wait until it has been completed and
    // removed.
    if (!waiting_.back().addData(std::move(data))) return std::nullopt;
    QVTSocketPacket done = std::move(waiting_.back());
    waiting_.pop_back();
    return done;
}

}  // namespace qvt
