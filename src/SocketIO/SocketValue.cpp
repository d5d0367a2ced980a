/*
 * Converts, prints and compares values that are plain JSON, raw bytes, or lists and maps that may
 * hold bytes at any depth. Lists and maps are handled by recursion, while JSON parts go to
 * Boost.JSON whole. Bytes have no JSON form, so conversions report failure on meeting them and
 * descriptions show only their size.
 */
#include "SocketIO/SocketValue.h"

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace qvt {

namespace json = boost::json;

bool SocketValue::containsBytes() const {
    // The cases are the positions of the alternatives in v_: 0 JSON, 1 bytes, 2 list, 3 map.
    // Reordering the alternatives would break this switch and the one in toJSON.
    switch (v_.index()) {
    case 1:
        return true;
    case 2:
        return std::any_of(list().begin(), list().end(), [](const SocketValue& v) { return v.containsBytes(); });
    case 3:
        return std::any_of(map().begin(), map().end(), [](const auto& kv) { return kv.second.containsBytes(); });
    default:
        return false;
    }
}

// Each container is built in a local and stored only when complete, so out keeps its old value on
// failure.
bool SocketValue::toJSON(json::value& out) const {
    switch (v_.index()) {
    case 0:
        out = json();
        return true;
    case 1:
        return false;
    case 2: {
        json::array arr;
        arr.reserve(list().size());
        for (const auto& item : list()) {
            json::value v;
            if (!item.toJSON(v)) return false;
            arr.push_back(std::move(v));
        }
        out = std::move(arr);
        return true;
    }
    default: {
        json::object obj;
        for (const auto& [k, item] : map()) {
            json::value v;
            if (!item.toJSON(v)) return false;
            // Should a key occur twice, the later value wins.
            obj[k] = std::move(v);
        }
        out = std::move(obj);
        return true;
    }
    }
}

namespace {

void describeInto(const SocketValue& v, std::string& out) {
    if (v.isJSON()) {
        out += json::serialize(v.json());
    } else if (v.isBytes()) {
        out += "\"<" + std::to_string(v.bytes().size()) + " bytes>\"";
    } else if (v.isList()) {
        out += '[';
        bool first = true;
        for (const auto& item : v.list()) {
            if (!first) out += ',';
            first = false;
            describeInto(item, out);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        for (const auto& [k, item] : v.map()) {
            if (!first) out += ',';
            first = false;
            // Serialized as JSON so that quotes and control characters in the key are escaped.
            out += json::serialize(json::value(json::string_view(k)));
            out += ':';
            describeInto(item, out);
        }
        out += '}';
    }
}

// Views any representation as a list or a map for comparison.
bool listView(const SocketValue& v, std::vector<SocketValue>& out) {
    if (v.isList()) {
        out = v.list();
        return true;
    }
    if (v.isJSON() && v.json().is_array()) {
        for (const auto& e : v.json().as_array()) out.emplace_back(e);
        return true;
    }
    return false;
}

// Unwraps one level only; nested JSON stays JSON and is unwrapped in turn when operator== reaches
// it.
bool mapView(const SocketValue& v, SocketMap& out) {
    if (v.isMap()) {
        out = v.map();
        return true;
    }
    if (v.isJSON() && v.json().is_object()) {
        for (const auto& kv : v.json().as_object()) out.emplace_back(std::string(kv.key()), SocketValue(kv.value()));
        return true;
    }
    return false;
}

}  // namespace

std::string SocketValue::description() const {
    std::string out;
    describeInto(*this, out);
    return out;
}

// The two forms of a container compare equal: a list holding 1 equals the JSON [1]. Bytes equal
// only the same bytes.
bool operator==(const SocketValue& a, const SocketValue& b) {
    if (a.isJSON() && b.isJSON()) return a.json() == b.json();
    if (a.isBytes() || b.isBytes()) return a.isBytes() && b.isBytes() && a.bytes() == b.bytes();
    std::vector<SocketValue> la, lb;
    if (listView(a, la)) return listView(b, lb) && la == lb;
    SocketMap ma, mb;
    if (mapView(a, ma) && mapView(b, mb)) {
        if (ma.size() != mb.size()) return false;
        // Entries are matched by key, so their order does not matter.
        for (const auto& entry : ma) {
            auto it = std::find_if(mb.begin(), mb.end(), [&](const auto& kv) { return kv.first == entry.first; });
            if (it == mb.end() || !(it->second == entry.second)) return false;
        }
        return true;
    }
    return false;
}

// On failure out keeps the items converted so far: for "a" followed by bytes it holds ["a"].
bool itemsToJSON(const SocketItems& items, json::array& out) {
    out.clear();
    out.reserve(items.size());
    for (const auto& item : items) {
        json::value v;
        if (!item.toJSON(v)) return false;
        out.push_back(std::move(v));
    }
    return true;
}

std::string describeItems(const SocketItems& items) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        describeInto(item, out);
    }
    out += ']';
    return out;
}

// A JSON string comes without its quotes, which description would keep; the number 5 gives 5
// either way.
std::string itemText(const SocketValue& item) {
    if (item.isJSON() && item.json().is_string()) return std::string(item.json().get_string());
    return item.description();
}

std::optional<std::int64_t> ackRefusalCode(const SocketItems& items) {
    if (items.empty() || !items.front().isJSON()) return std::nullopt;
    const auto* object = items.front().json().if_object();
    const auto* code = object ? object->if_contains("code") : nullptr;
    if (!code) return std::nullopt;
    std::int64_t value = 0;
    if (code->is_int64()) {
        value = code->as_int64();
    } else if (code->is_uint64()) {
        value = static_cast<std::int64_t>(std::min<std::uint64_t>(code->as_uint64(), INT64_MAX));
    } else if (code->is_double()) {
        const double d = code->as_double();
        // Any code but 0 refuses; a fraction or a huge number still counts as one.
        if (std::isnan(d) || d == 0) return std::nullopt;
        // 0.5 truncates to 0 and is raised to 1, -0.5 becomes -1, and 1e30 is cut to 9.0e18, which
        // still fits an int64, so the cast is defined.
        value = d > 0 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(d, 9.0e18)))
                      : std::min<std::int64_t>(-1, static_cast<std::int64_t>(std::max(d, -9.0e18)));
    } else if (code->is_string()) {
        const std::string text(code->as_string());
        char* end = nullptr;
        // strtoll sets errno on overflow but never clears it, so an old value has to be removed
        // first. It reads leading digits only: "12x" gives 12, and "abc" gives nothing.
        errno = 0;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str()) return std::nullopt;
        // A number too long for 64 bits is a code, as a huge number is: it refuses.
        if (errno != 0 && errno != ERANGE) return std::nullopt;
        value = n;
    }
    // A code of another kind, such as true or null, also arrives here as 0 and counts as no
    // refusal.
    if (value == 0) return std::nullopt;
    return value;
}

}  // namespace qvt
