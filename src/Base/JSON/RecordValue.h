#pragma once

// Conversions between single JSON values and the C++ types record fields may have.
// Record.h builds whole records on top of these; hooks may use them directly for one value.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvt::records {

// State of one read, shared by the nested records it builds.
struct ReadContext {
    // Only records nest through declared fields; a recursive record type could otherwise follow
    // hostile input as deep as the input goes.
    static constexpr int kMaxDepth = 64;
    int depth = 0;
    bool tooDeep = false;
};

// What a conversion did with the JSON value it was given.
enum class Take : std::uint8_t {
    taken,    // the target holds the converted value
    cleared,  // the value held nothing usable (null, or a kind a number can't use): target emptied or zeroed
    refused,  // a kind this target can't hold: target left as it was
};

namespace detail {

// A number read from JSON or from text, before it is narrowed to the field's type.
struct Number {
    enum class Kind : std::uint8_t { integer, unsignedInteger, floating };
    Kind kind = Kind::integer;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;

    static Number ofInt(std::int64_t v) { Number n; n.i = v; return n; }
    static Number ofUnsigned(std::uint64_t v) { Number n; n.kind = Kind::unsignedInteger; n.u = v; return n; }
    static Number ofDouble(double v) { Number n; n.kind = Kind::floating; n.d = v; return n; }
};

// "true"/"yes" (any of three casings) read as 1; text holding "." as a double; other text as a
// leading integer; anything else (including "false", "no", "nil", "(null)", "<null>") as 0.
Number numberFromText(std::string_view text);

// Any JSON value as a number: numbers as they are, booleans as 0/1, text as above, the rest as 0.
Number numberFromValue(const boost::json::value& value);

// The decimal text a number or boolean reads as in a text field; nullopt for other kinds.
std::optional<std::string> textFromScalar(const boost::json::value& value);

// The double whose shortest text equals the float's, so 0.1f is written as 0.1.
double widenFloat(float f);

// Narrows to N, saturating at N's limits (NaN reads as 0) so wire values never overflow.
template <class N>
N narrow(const Number& n) {
    if constexpr (std::is_same_v<N, bool>) {
        switch (n.kind) {
            case Number::Kind::integer: return n.i != 0;
            case Number::Kind::unsignedInteger: return n.u != 0;
            case Number::Kind::floating: return n.d != 0 && !std::isnan(n.d);
        }
        return false;
    } else if constexpr (std::is_floating_point_v<N>) {
        switch (n.kind) {
            case Number::Kind::integer: return static_cast<N>(n.i);
            case Number::Kind::unsignedInteger: return static_cast<N>(n.u);
            case Number::Kind::floating:
                if constexpr (sizeof(N) < sizeof(double)) {
                    if (std::isfinite(n.d) && std::fabs(n.d) > double(std::numeric_limits<N>::max()))
                        return n.d > 0 ? std::numeric_limits<N>::infinity() : -std::numeric_limits<N>::infinity();
                }
                return static_cast<N>(n.d);
        }
        return 0;
    } else {
        static_assert(std::is_integral_v<N>);
        using L = std::numeric_limits<N>;
        switch (n.kind) {
            case Number::Kind::integer:
                if (std::cmp_less(n.i, L::min())) return L::min();
                if (std::cmp_greater(n.i, L::max())) return L::max();
                return static_cast<N>(n.i);
            case Number::Kind::unsignedInteger:
                if (std::cmp_greater(n.u, L::max())) return L::max();
                return static_cast<N>(n.u);
            case Number::Kind::floating: {
                const double d = n.d;
                if (std::isnan(d)) return 0;
                const double limit = std::ldexp(1.0, L::digits);  // 2^63 for int64, 2^64 for uint64
                if (d >= limit) return L::max();
                if constexpr (std::is_signed_v<N>) {
                    if (d <= -limit) return L::min();
                } else {
                    if (d <= -1) return 0;
                }
                return static_cast<N>(d);
            }
        }
        return 0;
    }
}

}  // namespace detail

// How one C++ type converts to and from one JSON value. Specialise it for a custom value type:
//   static Take read(V& out, const boost::json::value& in, ReadContext& ctx);
//   static bool isSet(const V& v);   // false: an unset field, left out when writing
//   static bool write(const V& v, boost::json::value& out);  // false: can't be written, left out
// and optionally, to write a set field straight into its object, under `key` and no other (the
// writer adds the keys of a fresh object without asking whether another field wrote them):
//   static void writeMember(const V& v, boost::json::object& out, std::string_view key);
template <class V>
struct Codec;

template <class V>
concept HasCodec = requires { sizeof(Codec<V>); };

// Text. A bare std::string counts as unset when empty; use std::optional<std::string> where an
// empty text must still be written.
template <>
struct Codec<std::string> {
    static Take read(std::string& out, const boost::json::value& in, ReadContext&) {
        if (const auto* s = in.if_string()) {
            // clear and append: assign takes the general replace path (aliasing, both lengths).
            out.clear();
            out.append(s->data(), s->size());
            return Take::taken;
        }
        if (in.is_null()) {
            out.clear();
            return Take::cleared;
        }
        if (auto text = detail::textFromScalar(in)) {
            out = std::move(*text);
            return Take::taken;
        }
        return Take::refused;
    }
    static bool isSet(const std::string& v) { return !v.empty(); }
    static bool write(const std::string& v, boost::json::value& out) {
        out = boost::json::string_view(v.data(), v.size());
        return true;
    }
    static void writeMember(const std::string& v, boost::json::object& out, std::string_view key) {
        out.insert_or_assign(key, boost::json::string_view(v.data(), v.size()));
    }
};

// Numbers and booleans: every kind converts (text tolerantly; null, objects and arrays as 0).
template <class N>
    requires std::is_arithmetic_v<N>
struct Codec<N> {
    static Take read(N& out, const boost::json::value& in, ReadContext&) {
        switch (in.kind()) {
            case boost::json::kind::int64: out = detail::narrow<N>(detail::Number::ofInt(in.get_int64())); return Take::taken;
            case boost::json::kind::uint64: out = detail::narrow<N>(detail::Number::ofUnsigned(in.get_uint64())); return Take::taken;
            case boost::json::kind::double_: out = detail::narrow<N>(detail::Number::ofDouble(in.get_double())); return Take::taken;
            case boost::json::kind::bool_: out = static_cast<N>(in.get_bool() ? 1 : 0); return Take::taken;
            case boost::json::kind::string: out = detail::narrow<N>(detail::numberFromText(in.get_string())); return Take::taken;
            default: out = static_cast<N>(0); return Take::cleared;
        }
    }
    static bool isSet(const N&) { return true; }
    static bool write(const N& v, boost::json::value& out) {
        if constexpr (std::is_floating_point_v<N>) {
            if (!std::isfinite(v)) return false;  // JSON has no NaN or infinity
        }
        out = wire(v);
        return true;
    }
    static void writeMember(const N& v, boost::json::object& out, std::string_view key) {
        if constexpr (std::is_floating_point_v<N>) {
            if (!std::isfinite(v)) return;
        }
        out.insert_or_assign(key, wire(v));
    }

private:
    static auto wire(N v) {
        if constexpr (std::is_same_v<N, bool>) return v;
        else if constexpr (std::is_same_v<N, float>) return detail::widenFloat(v);
        else if constexpr (std::is_floating_point_v<N>) return static_cast<double>(v);
        else if constexpr (std::is_signed_v<N>) return static_cast<std::int64_t>(v);
        else return static_cast<std::uint64_t>(v);
    }
};

// Enums travel as their number. Give them a fixed underlying type so every wire number is a value.
template <class E>
    requires std::is_enum_v<E>
struct Codec<E> {
    using U = std::underlying_type_t<E>;
    static Take read(E& out, const boost::json::value& in, ReadContext& ctx) {
        U raw{};
        const Take t = Codec<U>::read(raw, in, ctx);
        out = static_cast<E>(raw);
        return t;
    }
    static bool isSet(const E&) { return true; }
    static bool write(const E& v, boost::json::value& out) { return Codec<U>::write(static_cast<U>(v), out); }
    static void writeMember(const E& v, boost::json::object& out, std::string_view key) {
        Codec<U>::writeMember(static_cast<U>(v), out, key);
    }
};

// Raw JSON passes through; a null value counts as unset.
template <>
struct Codec<boost::json::value> {
    static Take read(boost::json::value& out, const boost::json::value& in, ReadContext&) {
        out = in;
        return in.is_null() ? Take::cleared : Take::taken;
    }
    static bool isSet(const boost::json::value& v) { return !v.is_null(); }
    static bool write(const boost::json::value& v, boost::json::value& out) {
        out = v;
        return true;
    }
};

// Free-form dictionaries and arrays: bare ones count as unset when empty.
template <>
struct Codec<boost::json::object> {
    static Take read(boost::json::object& out, const boost::json::value& in, ReadContext&) {
        if (const auto* o = in.if_object()) {
            out = *o;
            return Take::taken;
        }
        if (in.is_null()) {
            out.clear();
            return Take::cleared;
        }
        return Take::refused;
    }
    static bool isSet(const boost::json::object& v) { return !v.empty(); }
    static bool write(const boost::json::object& v, boost::json::value& out) {
        out = v;
        return true;
    }
};

template <>
struct Codec<boost::json::array> {
    static Take read(boost::json::array& out, const boost::json::value& in, ReadContext&) {
        if (const auto* a = in.if_array()) {
            out = *a;
            return Take::taken;
        }
        if (in.is_null()) {
            out.clear();
            return Take::cleared;
        }
        return Take::refused;
    }
    static bool isSet(const boost::json::array& v) { return !v.empty(); }
    static bool write(const boost::json::array& v, boost::json::value& out) {
        out = v;
        return true;
    }
};

// Optional: disengaged means unset (left out); engaged is written even when empty. A JSON null
// disengages it; a value the inner type refuses leaves it as it was.
template <class V>
struct Codec<std::optional<V>> {
    static Take read(std::optional<V>& out, const boost::json::value& in, ReadContext& ctx) {
        if (in.is_null()) {
            out.reset();
            return Take::cleared;
        }
        V v{};
        const Take t = Codec<V>::read(v, in, ctx);
        if (t == Take::taken) out = std::move(v);
        else if (t == Take::cleared) out.reset();
        return t;
    }
    static bool isSet(const std::optional<V>& v) { return v.has_value(); }
    static bool write(const std::optional<V>& v, boost::json::value& out) {
        return v.has_value() && Codec<V>::write(*v, out);
    }
    static void writeMember(const std::optional<V>& v, boost::json::object& out, std::string_view key)
        requires requires(const V& x, boost::json::object& o, std::string_view k) { Codec<V>::writeMember(x, o, k); }
    {
        if (v) Codec<V>::writeMember(*v, out, key);
    }
};

// Lists: each element converts on its own; null elements and elements the element type can't
// take (a number for a record, say) are dropped. A bare list counts as unset when empty.
template <class V, class A>
struct Codec<std::vector<V, A>> {
    static Take read(std::vector<V, A>& out, const boost::json::value& in, ReadContext& ctx) {
        const auto* arr = in.if_array();
        if (!arr) {
            if (in.is_null()) {
                out.clear();
                return Take::cleared;
            }
            return Take::refused;
        }
        std::vector<V, A> result;
        result.reserve(arr->size());
        for (const auto& element : *arr) {
            if (element.is_null()) continue;
            V v{};
            if (Codec<V>::read(v, element, ctx) == Take::taken) result.push_back(std::move(v));
            if (ctx.tooDeep) return Take::refused;
        }
        out = std::move(result);
        return Take::taken;
    }
    static bool isSet(const std::vector<V, A>& v) { return !v.empty(); }
    static bool write(const std::vector<V, A>& v, boost::json::value& out) {
        auto& arr = out.emplace_array();
        arr.reserve(v.size());
        for (const V& element : v) {
            boost::json::value item(arr.storage());
            if (Codec<V>::write(element, item)) arr.push_back(std::move(item));
        }
        return true;
    }
};

namespace detail {
template <class M>
struct TextKeyedMap {
    using Value = typename M::mapped_type;
    static Take read(M& out, const boost::json::value& in, ReadContext& ctx) {
        const auto* obj = in.if_object();
        if (!obj) {
            if (in.is_null()) {
                out.clear();
                return Take::cleared;
            }
            return Take::refused;
        }
        M result;
        for (const auto& member : *obj) {
            if (member.value().is_null()) continue;
            Value v{};
            if (Codec<Value>::read(v, member.value(), ctx) == Take::taken)
                result.insert_or_assign(std::string(member.key()), std::move(v));
            if (ctx.tooDeep) return Take::refused;
        }
        out = std::move(result);
        return Take::taken;
    }
    static bool isSet(const M& v) { return !v.empty(); }
    static bool write(const M& v, boost::json::value& out) {
        auto& obj = out.emplace_object();
        obj.reserve(v.size());
        for (const auto& [key, element] : v) {
            boost::json::value item(obj.storage());
            if (Codec<Value>::write(element, item)) obj.insert_or_assign(key, std::move(item));
        }
        return true;
    }
};
}  // namespace detail

// Dictionaries with typed values: members convert like list elements.
template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> : detail::TextKeyedMap<std::map<std::string, V, C, A>> {};
template <class V, class H, class E, class A>
struct Codec<std::unordered_map<std::string, V, H, E, A>>
    : detail::TextKeyedMap<std::unordered_map<std::string, V, H, E, A>> {};

// One value by the field rules, for hooks that read a key themselves. Gives `fallback` where a
// field would have been left as it was.
template <class V>
    requires HasCodec<V>
V readValue(const boost::json::value& in, V fallback = V{}) {
    ReadContext ctx;
    Codec<V>::read(fallback, in, ctx);
    return fallback;
}

// One value by the field rules, for hooks that write a key themselves; nullopt when a field
// would have been left out.
template <class V>
    requires HasCodec<V>
std::optional<boost::json::value> writeValue(const V& v) {
    if (!Codec<V>::isSet(v)) return std::nullopt;
    boost::json::value out;
    if (!Codec<V>::write(v, out)) return std::nullopt;
    return out;
}

}  // namespace qvt::records
