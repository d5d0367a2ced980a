/*
 * Parses JSON text, narrows what a caller holds to an object, writes values in an indented layout
 * and tests whether a value counts as 1. Text and bytes given to the qvt_dictionaryWithJSON
 * overloads end up in parse and then objectFrom, which drops any result that is not an object.
 * Writing passes qvt_isValidJSONObject first, because writePretty recurses without checking depth
 * or numbers itself. No state is kept between calls.
 */
#include "Base/Core/JSONUtils.h"

#include "Base/JSON/JSONText.h"
#include "Base/JSON/RecordValue.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>

namespace qvt {

bool qvt_readsAsOne(const boost::json::value* value, QVTOneReading reading) {
    if (!value) return false;
    if (reading == QVTOneReading::number) {
        // Each accessor gives a pointer only for its own kind, so the comparison happens without
        // conversion: 1.0 passes, 1.5 does not, and a text falls through to false.
        if (const auto* i = value->if_int64()) return *i == 1;
        if (const auto* u = value->if_uint64()) return *u == 1;
        if (const auto* d = value->if_double()) return *d == 1.0;
        if (const auto* b = value->if_bool()) return *b;
        return false;
    }
    // Null, lists and objects are turned away here, so the result does not depend on how the
    // record reader treats them.
    if (!(value->is_number() || value->is_bool() || value->is_string())) return false;
    return records::readValue<std::int64_t>(*value) == 1;
}

bool qvt_readsAsOne(const boost::json::object* object, std::string_view key, QVTOneReading reading) {
    // A missing key gives a null pointer, which the other overload answers with false.
    return object && qvt_readsAsOne(object->if_contains(key), reading);
}

namespace json = boost::json;

namespace {

// Deep enough for any record the service sends, shallow enough that the recursive writer is safe.
constexpr std::size_t kMaxDepth = 256;

bool finiteThroughout(const json::value& v, std::size_t depth) {
    // The top value has depth 0, so a value 256 levels below it passes and one at 257 fails the
    // whole tree, even if it is a plain number.
    if (depth > kMaxDepth) return false;
    switch (v.kind()) {
        case json::kind::double_:
            return std::isfinite(v.get_double());
        case json::kind::array:
            for (const auto& e : v.get_array())
                if (!finiteThroughout(e, depth + 1)) return false;
            return true;
        case json::kind::object:
            for (const auto& e : v.get_object())
                if (!finiteThroughout(e.value(), depth + 1)) return false;
            return true;
        default:
            return true;
    }
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, which
// fits in 32 characters. It adds no terminator, hence the end pointer. A whole double loses its
// point: 1.0 is written as 1 and parses back as an integer.
void writeDouble(double d, std::string& out) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

// The caller has already indented the line this value starts on; indent serves the lines after it.
// For {"a":[1]} from 0, the key gets 2 blanks, the 1 gets 4 and the closing bracket 2.
void writePretty(const json::value& v, std::string& out, std::size_t indent) {
    switch (v.kind()) {
        case json::kind::object: {
            const auto& o = v.get_object();
            if (o.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& e : o) {
                // The separator goes before each entry but the first, so no comma trails the last
                // one.
                if (!first) out += ",\n";
                first = false;
                out.append(indent + 2, ' ');
                // Serializing the key as a JSON string adds the quotes and escapes any special
                // characters in it.
                out += json::serialize(json::string_view(e.key()));
                out += " : ";
                writePretty(e.value(), out, indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += '}';
            return;
        }
        case json::kind::array: {
            const auto& a = v.get_array();
            if (a.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const auto& e : a) {
                if (!first) out += ",\n";
                first = false;
                out.append(indent + 2, ' ');
                writePretty(e, out, indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += ']';
            return;
        }
        // Doubles are kept out of the default branch because Boost.JSON would write 1.5 as 1.5E0.
        case json::kind::double_:
            writeDouble(v.get_double(), out);
            return;
        default:
            out += json::serialize(v);
            return;
    }
}

std::optional<json::value> parse(std::string_view bytes) { return parseJSONText(bytes); }

std::optional<json::object> objectFrom(std::optional<json::value> v) {
    if (!v || !v->is_object()) return std::nullopt;
    // The optional is this function's own copy, so the object can be moved out of it.
    return std::move(v->get_object());
}

}  // namespace

bool qvt_isValidJSONObject(const json::value& value) {
    return (value.is_object() || value.is_array()) && finiteThroughout(value, 0);
}

std::int64_t qvt_integerFromDouble(double value) {
    return records::detail::narrow<std::int64_t>(records::detail::Number::ofDouble(value));
}

std::optional<std::string> qvt_prettyJSON(const json::value& value) {
    // Checking the whole tree first means a bad number deep inside yields no text rather than half
    // of one.
    if (!qvt_isValidJSONObject(value)) return std::nullopt;
    std::string out;
    writePretty(value, out, 0);
    return out;
}

std::optional<json::object> qvt_dictionaryWithJSON(const json::value& value) {
    if (const auto* o = value.if_object()) return *o;
    // A string value is parsed as JSON text once. If that text holds another JSON string, the
    // result is none, as it is not unwrapped again.
    if (const auto* s = value.if_string()) return qvt_dictionaryWithJSON(std::string_view(s->data(), s->size()));
    return std::nullopt;
}

std::optional<json::object> qvt_dictionaryWithJSON(const json::value* value) {
    if (value == nullptr) return std::nullopt;
    return qvt_dictionaryWithJSON(*value);
}

std::optional<json::object> qvt_dictionaryWithJSON(const json::object& object) { return object; }

std::optional<json::object> qvt_dictionaryWithJSON(const json::string& text) {
    return qvt_dictionaryWithJSON(std::string_view(text.data(), text.size()));
}

std::optional<json::object> qvt_dictionaryWithJSON(std::string_view text) { return objectFrom(parse(text)); }

std::optional<json::object> qvt_dictionaryWithJSON(const std::string& text) {
    // The explicit view selects the string_view overload; passing text itself would call this
    // function again without end.
    return qvt_dictionaryWithJSON(std::string_view(text));
}

std::optional<json::object> qvt_dictionaryWithJSON(const char* text) {
    // Building a string_view from a null pointer is undefined, so null must be answered before the
    // conversion.
    if (text == nullptr) return std::nullopt;
    return qvt_dictionaryWithJSON(std::string_view(text));
}

std::optional<json::object> qvt_dictionaryWithJSON(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return qvt_dictionaryWithJSON(std::string_view(*text));
}

std::optional<json::object> qvt_dictionaryWithJSON(std::span<const std::uint8_t> data) {
    return objectFrom(qvt_convertFromJson(data));
}

std::optional<json::object> qvt_dictionaryWithJSON(const std::vector<std::uint8_t>& data) {
    return qvt_dictionaryWithJSON(std::span<const std::uint8_t>(data));
}

std::optional<std::string> qvt_convertToJSON(const json::value& value) { return qvt_prettyJSON(value); }

std::optional<json::value> qvt_convertFromJson(std::string_view bytes) { return parse(bytes); }

std::optional<json::value> qvt_convertFromJson(std::span<const std::uint8_t> bytes) {
    // The view covers the same bytes without copying them, and its length is explicit, so the data
    // needs no terminator.
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace qvt
