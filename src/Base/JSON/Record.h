#pragma once

// Declarative JSON mapping for plain record structs. See docs/records.md.
//
// This header is what users of records include: reading, writing, and QVT_RECORD_DECLARE for a
// record's header. The key maps themselves (QVT_RECORD_DEFINE, QVT_RECORD) need
// "Base/JSON/RecordDefine.h", included in the one source file that defines them, so the mapping
// machinery and Boost.JSON's parser and serializer stay out of widely included headers.
//
//   // QVTFoo.h
//   struct QVTFoo { std::string api = "foo"; std::optional<std::string> name; unsigned count = 0; };
//   QVT_RECORD_DECLARE(QVTFoo)
//   // QVTFoo.cpp
//   QVT_RECORD_DEFINE(QVTFoo, QVT_FIELD(api), field(&QVTFoo::name, "command.name"),
//                     field(&QVTFoo::count, "command.count"), afterRead(&checkFoo))
//
//   auto foo = qvt::readRecord<QVTFoo>(json);    // RecordResult<QVTFoo>
//   auto obj = qvt::writeRecord(*foo);           // RecordResult<boost::json::object>

#include "Base/JSON/RecordResult.h"
#include "Base/JSON/RecordValue.h"

#include "Base/JSON/JSONText.h"

#include <boost/json/kind.hpp>

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qvt {

template <class T>
class RecordMap;

namespace records {

// A type declared with QVT_RECORD_DECLARE / QVT_RECORD_DEFINE or QVT_RECORD (found through its
// namespace). Each of them provides, for the type:
//   qvtRecordMap(const T*)    the key map (complete only where RecordDefine.h is included)
//   qvtRecordName(const T*)   the class name used in error texts
//   qvtRecordRead(T&, const boost::json::object&, ReadContext&)   fields, then the after-read hook
//   qvtRecordWrite(const T&, boost::json::object&)                fields, then the after-write hook
template <class V>
concept Record = std::is_class_v<V> && requires(const V* p) {
    { qvtRecordMap(p) } -> std::same_as<const RecordMap<V>&>;
};

template <Record T>
const RecordMap<T>& recordMapOf() {
    return qvtRecordMap(static_cast<const T*>(nullptr));
}

template <Record T>
const std::string& recordNameOf() {
    return qvtRecordName(static_cast<const T*>(nullptr));
}

// Builds `out` from `in`; the failure text names the class.
template <Record T>
HookResult readRecordInto(T& out, const boost::json::object& in, ReadContext& ctx) {
    if (++ctx.depth > ReadContext::kMaxDepth) ctx.tooDeep = true;
    HookResult r = ctx.tooDeep ? HookResult(false) : qvtRecordRead(out, in, ctx);
    --ctx.depth;
    return r;
}

// Nested records: an object builds a fresh record (the class's initial values first); a record
// that fails its after-read hook, or a null, empties the field; other kinds leave it.
template <Record R>
struct Codec<R> {
    static Take read(R& out, const boost::json::value& in, ReadContext& ctx) {
        const auto* obj = in.if_object();
        if (!obj) {
            if (in.is_null()) {
                out = R{};
                return Take::cleared;
            }
            return Take::refused;
        }
        R built{};
        if (!readRecordInto(built, *obj, ctx) || ctx.tooDeep) {
            out = R{};
            return Take::cleared;
        }
        out = std::move(built);
        return Take::taken;
    }
    static bool isSet(const R&) { return true; }
    // A nested record whose after-write hook fails is left out.
    static bool write(const R& v, boost::json::value& out) {
        return qvtRecordWrite(v, out.emplace_object()).ok();
    }
};

// An optional nested record is read straight into its place: an object builds a fresh record (the
// class's initial values first), and one that fails its after-read hook, or a null, leaves none;
// other kinds leave the field as it was.
template <Record R>
struct Codec<std::optional<R>> {
    static Take read(std::optional<R>& out, const boost::json::value& in, ReadContext& ctx) {
        const auto* obj = in.if_object();
        if (!obj) {
            if (in.is_null()) {
                out.reset();
                return Take::cleared;
            }
            return Take::refused;
        }
        if (out)
            *out = R{};
        else
            out.emplace();
        if (!readRecordInto(*out, *obj, ctx) || ctx.tooDeep) {
            out.reset();
            return Take::cleared;
        }
        return Take::taken;
    }
    static bool isSet(const std::optional<R>& v) { return v.has_value(); }
    static bool write(const std::optional<R>& v, boost::json::value& out) {
        return v.has_value() && Codec<R>::write(*v, out);
    }
};

template <class T>
inline constexpr char typeTag = 0;

}  // namespace records

// A field of no fixed type: a record of any declared class, or raw JSON. Written in the held
// value's own form (a record as its object); never read from JSON.
class UntypedValue {
public:
    UntypedValue() = default;
    UntypedValue(boost::json::value raw)  // NOLINT: implicit, like assigning any value
        : held_(std::make_shared<const boost::json::value>(std::move(raw))),
          type_(&records::typeTag<boost::json::value>),
          write_(&writeHeld<boost::json::value>) {}
    template <class R>
        requires records::Record<std::decay_t<R>>
    UntypedValue(R&& record)  // NOLINT: implicit, like assigning any value
        : held_(std::make_shared<const std::decay_t<R>>(std::forward<R>(record))),
          type_(&records::typeTag<std::decay_t<R>>),
          write_(&writeHeld<std::decay_t<R>>) {}

    // A view of `record`, which stays where it is and must outlive the view and its copies: for
    // handing a record on within one call without moving it to the heap.
    template <records::Record R>
    static UntypedValue view(const R& record) noexcept {
        UntypedValue v;
        // Aliasing an empty owner: no control block, nothing counted.
        v.held_ = std::shared_ptr<const void>(std::shared_ptr<const void>(), &record);
        v.type_ = &records::typeTag<R>;
        v.write_ = &writeHeld<R>;
        return v;
    }

    bool has_value() const noexcept { return held_ != nullptr; }
    void reset() noexcept { *this = UntypedValue(); }

    // The held record when it is an R, else nullptr.
    template <class R>
    const R* get() const noexcept {
        return type_ == &records::typeTag<R> ? static_cast<const R*>(held_.get()) : nullptr;
    }

    // False when nothing is held or the held record's after-write hook fails.
    bool write(boost::json::value& out) const { return held_ && write_(held_.get(), out); }

private:
    template <class V>
    static bool writeHeld(const void* p, boost::json::value& out) {
        return records::Codec<V>::write(*static_cast<const V*>(p), out);
    }

    std::shared_ptr<const void> held_;
    const char* type_ = nullptr;
    bool (*write_)(const void*, boost::json::value&) = nullptr;
};

namespace records {
template <>
struct Codec<UntypedValue> {
    static Take read(UntypedValue&, const boost::json::value&, ReadContext&) { return Take::refused; }
    static bool isSet(const UntypedValue& v) { return v.has_value(); }
    static bool write(const UntypedValue& v, boost::json::value& out) { return v.write(out); }
};
}  // namespace records

// Builds a T from a JSON object. Fails when the value is not an object, when T's after-read hook
// fails, or when records nest deeper than any real message does.
template <records::Record T>
RecordResult<T> readRecord(const boost::json::object& json) {
    RecordResult<T> result(std::in_place);
    records::ReadContext ctx;
    HookResult r = records::readRecordInto(*result, json, ctx);
    if (!r) {
        const auto& name = records::recordNameOf<T>();
        result.fail(name + ": " + (r.reason().empty() ? "after-read check failed" : r.reason()));
    }
    return result;
}

template <records::Record T>
RecordResult<T> readRecord(const boost::json::value& json) {
    if (const auto* obj = json.if_object()) return readRecord<T>(*obj);
    return RecordResult<T>::failure(records::recordNameOf<T>() + ": not a JSON object (" +
                                    std::string(boost::json::to_string(json.kind())) + ")");
}

// Parses `text` once and builds a T from it.
template <records::Record T>
RecordResult<T> readRecordText(std::string_view text) {
    std::string error;
    auto json = parseJSONText(text, &error);
    if (!json) return RecordResult<T>::failure(records::recordNameOf<T>() + ": not JSON text (" + error + ")");
    return readRecord<T>(*json);
}

// The JSON object of `record`; fails when its after-write hook fails.
template <records::Record T>
RecordResult<boost::json::object> writeRecord(const T& record) {
    RecordResult<boost::json::object> result(std::in_place);
    HookResult r = qvtRecordWrite(record, *result);
    if (!r) {
        const auto& name = records::recordNameOf<T>();
        result.fail(name + ": " + (r.reason().empty() ? "after-write check failed" : r.reason()));
    }
    return result;
}

template <records::Record T>
RecordResult<std::string> writeRecordText(const T& record) {
    auto obj = writeRecord(record);
    if (!obj) return RecordResult<std::string>::failure(obj.error());
    return serializeJSON(boost::json::value(std::move(*obj)));
}

}  // namespace qvt

// Declares the key map of `Type` in a header, in the namespace of `Type`, right after the struct;
// QVT_RECORD_DEFINE in one source file gives the map.
#define QVT_RECORD_DECLARE(Type)                                                                  \
    const ::qvt::RecordMap<Type>& qvtRecordMap(const Type*);                                      \
    const ::std::string& qvtRecordName(const Type*);                                              \
    ::qvt::HookResult qvtRecordRead(Type&, const ::boost::json::object&, ::qvt::records::ReadContext&); \
    ::qvt::HookResult qvtRecordWrite(const Type&, ::boost::json::object&);

// The key maps are made where RecordDefine.h is included; without it these fail with a hint.
#ifndef QVT_RECORD_DEFINE
#define QVT_RECORD_DEFINE(Type, ...) \
    static_assert(false, "QVT_RECORD_DEFINE needs #include \"Base/JSON/RecordDefine.h\"");
#endif
#ifndef QVT_RECORD
#define QVT_RECORD(Type, ...) static_assert(false, "QVT_RECORD needs #include \"Base/JSON/RecordDefine.h\"");
#endif
