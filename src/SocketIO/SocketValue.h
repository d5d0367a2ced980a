#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qvt {

using SocketBytes = std::vector<std::uint8_t>;
class SocketValue;
// The items of an event or acknowledgement: JSON values and, where attachments are allowed, byte
// buffers at any depth.
using SocketItems = std::vector<SocketValue>;
// A map that may hold byte buffers; keeps its keys in insertion order.
using SocketMap = std::vector<std::pair<std::string, SocketValue>>;

// One item: a JSON value, a byte buffer, or a list or map whose members may be byte buffers.
// Received text-only data stays plain JSON (no copy into lists and maps of our own).
class SocketValue {
public:
    SocketValue() = default;
    // Built in place: a decoded packet's items are moved in by the thousand.
    SocketValue(const boost::json::value& v) : v_(std::in_place_index<0>, v) {}
    SocketValue(boost::json::value&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    SocketValue(SocketBytes bytes) : v_(std::move(bytes)) {}
    SocketValue(SocketItems list) : v_(std::move(list)) {}
    SocketValue(SocketMap map) : v_(std::move(map)) {}
    SocketValue(const char* s) : v_(boost::json::value(boost::json::string_view(s))) {}
    SocketValue(const std::string& s) : v_(boost::json::value(boost::json::string_view(s))) {}
    SocketValue(std::string_view s) : v_(boost::json::value(boost::json::string_view(s.data(), s.size()))) {}
    SocketValue(bool b) : v_(boost::json::value(b)) {}
    SocketValue(int i) : v_(boost::json::value(static_cast<std::int64_t>(i))) {}
    SocketValue(std::int64_t i) : v_(boost::json::value(i)) {}
    SocketValue(double d) : v_(boost::json::value(d)) {}
    SocketValue(std::nullptr_t) : v_(boost::json::value(nullptr)) {}

    bool isJSON() const { return v_.index() == 0; }
    bool isBytes() const { return v_.index() == 1; }
    bool isList() const { return v_.index() == 2; }
    bool isMap() const { return v_.index() == 3; }

    const boost::json::value& json() const { return std::get<0>(v_); }
    boost::json::value& json() { return std::get<0>(v_); }
    const SocketBytes& bytes() const { return std::get<1>(v_); }
    const SocketItems& list() const { return std::get<2>(v_); }
    SocketItems& list() { return std::get<2>(v_); }
    const SocketMap& map() const { return std::get<3>(v_); }
    SocketMap& map() { return std::get<3>(v_); }

    // Whether a byte buffer sits anywhere inside.
    bool containsBytes() const;
    // The JSON form; false when a byte buffer is inside (JSON has no place for it).
    bool toJSON(boost::json::value& out) const;
    // JSON text for logs: byte buffers show as "<N bytes>".
    std::string description() const;

    // Same content, whatever the representation (a JSON array equals a list of equal items).
    friend bool operator==(const SocketValue& a, const SocketValue& b);

private:
    std::variant<boost::json::value, SocketBytes, SocketItems, SocketMap> v_;
};

// Items as one JSON array; false when a byte buffer is inside.
bool itemsToJSON(const SocketItems& items, boost::json::array& out);
// JSON text for logs, with byte buffers shown by size.
std::string describeItems(const SocketItems& items);
// The text form of an item as event names use it: a string as itself, anything else as JSON.
std::string itemText(const SocketValue& item);
// A service's refusal in an acknowledgement: the non-zero "code" (a number, or text holding one) of
// the first item when that is an object; none when there is no such code or it is 0.
std::optional<std::int64_t> ackRefusalCode(const SocketItems& items);

}  // namespace qvt
