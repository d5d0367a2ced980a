#pragma once

// Declarative JSON mapping for plain record structs. See docs/records.md.
//
//   struct QVTFoo { std::string api = "foo"; std::optional<std::string> name; unsigned count = 0; };
//   QVT_RECORD(QVTFoo, QVT_FIELD(api), field(&QVTFoo::name, "command.name"),
//              field(&QVTFoo::count, "command.count"), afterRead(&checkFoo))
//
//   auto foo = qvt::readRecord<QVTFoo>(json);    // RecordResult<QVTFoo>
//   auto obj = qvt::writeRecord(*foo);           // RecordResult<boost::json::object>

#include "Base/JSON/RecordResult.h"
#include "Base/JSON/RecordValue.h"

#include "Base/JSON/JSONText.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvt {

template <class T>
class RecordMap;

namespace records {

// A type declared with QVT_RECORD (found through its namespace).
template <class V>
concept Record = std::is_class_v<V> && requires(const V* p) {
    { qvtRecordMap(p) } -> std::same_as<const RecordMap<V>&>;
};

template <Record T>
const RecordMap<T>& recordMapOf() {
    return qvtRecordMap(static_cast<const T*>(nullptr));
}

// Keys and dotted paths of one class, as a tree: each node is one JSON object, each entry one
// key of it that either a field maps to or a nested object (the next path segment) hangs from.
class KeyTree {
public:
    struct Entry {
        std::string key;
        int field = -1;           // index of the field stored under `key`, or -1
        int child = -1;           // node of the nested object under `key`, or -1
        bool sharesKey = false;   // a child whose key a field also maps to whole
    };
    struct Node {
        std::vector<Entry> entries;
    };

    KeyTree();
    // Splits `path` at "." once, here, so reading and writing never split keys.
    // Throws std::logic_error for an empty path or an empty segment.
    void add(std::string_view path, int field);
    const Node& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }

private:
    std::vector<Node> nodes_;
};

template <class T>
struct FieldAccess {
    virtual ~FieldAccess() = default;
    virtual void read(T& record, const boost::json::value& in, ReadContext& ctx) const = 0;
    virtual void write(const T& record, boost::json::object& out, std::string_view key) const = 0;
};

template <class T, class C, class M>
struct MemberField final : FieldAccess<T> {
    explicit MemberField(M C::*m) : member(m) {}
    void read(T& record, const boost::json::value& in, ReadContext& ctx) const override {
        Codec<M>::read(record.*member, in, ctx);
    }
    void write(const T& record, boost::json::object& out, std::string_view key) const override {
        const M& v = record.*member;
        if (!Codec<M>::isSet(v)) return;
        if constexpr (requires { Codec<M>::writeMember(v, out, key); }) {
            Codec<M>::writeMember(v, out, key);
        } else {
            boost::json::value item(out.storage());
            if (Codec<M>::write(v, item)) out.insert_or_assign(key, std::move(item));
        }
    }
    M C::*member;
};

// What a declaration lists: fields and hooks.
namespace declare {

template <class C, class M>
struct FieldSpec {
    M C::*member;
    std::string_view path;
};

// A field stored under `path`: a key, or a dotted path into nested objects ("command.cmd").
template <class C, class M>
constexpr FieldSpec<C, M> field(M C::*member, std::string_view path) {
    static_assert(!std::is_function_v<M>, "a record field must be a data member");
    static_assert(HasCodec<M>, "no JSON conversion for this field type; specialise qvt::records::Codec");
    return {member, path};
}

template <class F>
struct AfterReadSpec {
    F fn;
};
template <class F>
struct AfterWriteSpec {
    F fn;
};

// Called with the record and its source object once the fields are read; failing it means no
// record. Signature: HookResult-or-bool (T&, const boost::json::object&).
template <class F>
AfterReadSpec<std::decay_t<F>> afterRead(F&& fn) {
    return {std::forward<F>(fn)};
}

// Called with the record and the object built from its fields, which it may change; failing it
// means no JSON. Signature: HookResult-or-bool (const T&, boost::json::object&).
template <class F>
AfterWriteSpec<std::decay_t<F>> afterWrite(F&& fn) {
    return {std::forward<F>(fn)};
}

}  // namespace declare
}  // namespace records

// The key map of one record class, built once per class by QVT_RECORD.
template <class T>
class RecordMap {
public:
    using ReadHook = std::function<HookResult(T&, const boost::json::object&)>;
    using WriteHook = std::function<HookResult(const T&, boost::json::object&)>;

    template <class... Items>
    explicit RecordMap(std::string_view className, Items&&... items) : name_(className) {
        (add(std::forward<Items>(items)), ...);
    }
    RecordMap(const RecordMap&) = delete;
    RecordMap& operator=(const RecordMap&) = delete;

    const std::string& name() const noexcept { return name_; }
    std::size_t fieldCount() const noexcept { return fields_.size(); }

    // Reads the mapped fields of `in` into `record`, then runs the after-read hook.
    HookResult read(T& record, const boost::json::object& in, records::ReadContext& ctx) const {
        readNode(0, record, in, ctx);
        if (ctx.tooDeep) return HookResult::failure("records nested more than " +
                                                    std::to_string(records::ReadContext::kMaxDepth) + " deep");
        if (afterRead_) return afterRead_(record, in);
        return true;
    }

    // Adds the fields of `record` to `out`, then runs the after-write hook.
    HookResult write(const T& record, boost::json::object& out) const {
        writeNode(0, record, out);
        if (afterWrite_) return afterWrite_(record, out);
        return true;
    }

private:
    template <class C, class M>
    void add(const records::declare::FieldSpec<C, M>& spec) {
        static_assert(std::is_base_of_v<C, T>, "field of another class");
        keys_.add(spec.path, static_cast<int>(fields_.size()));
        fields_.push_back(std::make_unique<records::MemberField<T, C, M>>(spec.member));
    }
    template <class F>
    void add(records::declare::AfterReadSpec<F> spec) {
        if (afterRead_) throw std::logic_error(name_ + ": two after-read hooks");
        afterRead_ = ReadHook(std::move(spec.fn));
    }
    template <class F>
    void add(records::declare::AfterWriteSpec<F> spec) {
        if (afterWrite_) throw std::logic_error(name_ + ": two after-write hooks");
        afterWrite_ = WriteHook(std::move(spec.fn));
    }

    void readNode(int index, T& record, const boost::json::object& in, records::ReadContext& ctx) const {
        for (const auto& e : keys_.node(index).entries) {
            const auto it = in.find(e.key);
            if (it == in.end()) continue;
            if (e.field >= 0) {
                fields_[static_cast<std::size_t>(e.field)]->read(record, it->value(), ctx);
            } else if (const auto* nested = it->value().if_object()) {
                readNode(e.child, record, *nested, ctx);
            }
            if (ctx.tooDeep) return;
        }
    }

    void writeNode(int index, const T& record, boost::json::object& out) const {
        const auto& entries = keys_.node(index).entries;
        if (out.empty()) out.reserve(entries.size());
        for (const auto& e : entries) {
            if (e.field >= 0) {
                fields_[static_cast<std::size_t>(e.field)]->write(record, out, e.key);
                continue;
            }
            if (e.sharesKey) {
                // A whole-object field came first: members go into its object; any other value it
                // wrote stays as written.
                if (const auto it = out.find(e.key); it != out.end()) {
                    if (auto* whole = it->value().if_object()) writeNode(e.child, record, *whole);
                    continue;
                }
            }
            boost::json::value nested(boost::json::object(out.storage()));
            writeNode(e.child, record, nested.get_object());
            if (!nested.get_object().empty()) out.insert_or_assign(e.key, std::move(nested));
        }
    }

    std::string name_;
    records::KeyTree keys_;
    std::vector<std::unique_ptr<records::FieldAccess<T>>> fields_;
    ReadHook afterRead_;
    WriteHook afterWrite_;
};

namespace records {

// Builds `out` from `in`; the failure text names the class.
template <Record T>
HookResult readRecordInto(T& out, const boost::json::object& in, ReadContext& ctx) {
    const auto& map = recordMapOf<T>();
    if (++ctx.depth > ReadContext::kMaxDepth) ctx.tooDeep = true;
    HookResult r = ctx.tooDeep ? HookResult(false) : map.read(out, in, ctx);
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
        return recordMapOf<R>().write(v, out.emplace_object()).ok();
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
        const auto& name = records::recordMapOf<T>().name();
        result.fail(name + ": " + (r.reason().empty() ? "after-read check failed" : r.reason()));
    }
    return result;
}

template <records::Record T>
RecordResult<T> readRecord(const boost::json::value& json) {
    if (const auto* obj = json.if_object()) return readRecord<T>(*obj);
    return RecordResult<T>::failure(records::recordMapOf<T>().name() + ": not a JSON object (" +
                                    std::string(boost::json::to_string(json.kind())) + ")");
}

// Parses `text` once and builds a T from it.
template <records::Record T>
RecordResult<T> readRecordText(std::string_view text) {
    std::string error;
    auto json = parseJSONText(text, &error);
    if (!json) return RecordResult<T>::failure(records::recordMapOf<T>().name() + ": not JSON text (" + error + ")");
    return readRecord<T>(*json);
}

// The JSON object of `record`; fails when its after-write hook fails.
template <records::Record T>
RecordResult<boost::json::object> writeRecord(const T& record) {
    RecordResult<boost::json::object> result(std::in_place);
    const auto& map = records::recordMapOf<T>();
    HookResult r = map.write(record, *result);
    if (!r) result.fail(map.name() + ": " + (r.reason().empty() ? "after-write check failed" : r.reason()));
    return result;
}

template <records::Record T>
RecordResult<std::string> writeRecordText(const T& record) {
    auto obj = writeRecord(record);
    if (!obj) return RecordResult<std::string>::failure(obj.error());
    return serializeJSON(boost::json::value(std::move(*obj)));
}

}  // namespace qvt

// Declares the key map of `Type`, in the namespace of `Type`, right after the struct. The list
// holds field(&Type::member, "key or.dotted.path"), QVT_FIELD(member) for a field stored under
// its own name, and at most one afterRead(...) and one afterWrite(...). Inside the list `Self`
// names the type.
#define QVT_RECORD(Type, ...)                                                             \
    inline const ::qvt::RecordMap<Type>& qvtRecordMap(const Type*) {                      \
        using namespace ::qvt::records::declare;                                          \
        using Self [[maybe_unused]] = Type;                                               \
        static const ::qvt::RecordMap<Type> map(#Type, __VA_ARGS__);                      \
        return map;                                                                       \
    }

// The same split in two, to keep a large map out of a widely included header: DECLARE in the
// header, DEFINE in one source file, both in the namespace of `Type`.
#define QVT_RECORD_DECLARE(Type) const ::qvt::RecordMap<Type>& qvtRecordMap(const Type*);
#define QVT_RECORD_DEFINE(Type, ...)                                                      \
    const ::qvt::RecordMap<Type>& qvtRecordMap(const Type*) {                             \
        using namespace ::qvt::records::declare;                                          \
        using Self [[maybe_unused]] = Type;                                               \
        static const ::qvt::RecordMap<Type> map(#Type, __VA_ARGS__);                      \
        return map;                                                                       \
    }

// A field stored under its own name.
#define QVT_FIELD(member) field(&Self::member, #member)
