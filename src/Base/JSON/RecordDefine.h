#pragma once

// The key maps of records: include this in the source file that defines them
// (QVT_RECORD_DEFINE), or where a record is declared and defined at once (QVT_RECORD).
// Users of records include only "Base/JSON/Record.h". See docs/records.md.

#include "Base/Core/StringUtils.h"
#include "Base/JSON/Record.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvt {
namespace records {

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
    // A key as its length and two words, its first and last eight bytes (shorter keys packed
    // alike): keys of up to sixteen bytes are equal exactly when these are, so a probe compares
    // them in place, without going to the entry's text.
    struct KeyWords {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
    };
    static KeyWords keyWords(const char* p, std::size_t n) {
        KeyWords w;
        if (n >= 8) {
            std::memcpy(&w.head, p, 8);
            std::memcpy(&w.tail, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t a = 0;
            std::uint32_t b = 0;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            w.head = a | (std::uint64_t{b} << 32);
        } else if (n > 0) {
            w.head = std::uint64_t{static_cast<unsigned char>(p[0])} |
                     (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                     (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
        return w;
    }
    static std::size_t hashWords(const KeyWords& w, std::size_t n) {
        return static_cast<std::size_t>(((w.head ^ (w.tail >> 7) ^ n) * 0x9E3779B97F4A7C15ull) >> 40);
    }

    struct Slot {
        KeyWords words;
        std::size_t size = 0;
        int entry = -1;  // the first entry with the key, or -1 for an empty slot
    };
    struct Node {
        std::vector<Entry> entries;
        // A hash table over the entries' keys, so one walk over an object finds every entry's
        // value.
        std::vector<Slot> slots;
        std::vector<int> sameKey;  // per entry: the next entry with its key, or -1
        std::size_t mask = 0;

        // The first entry under `key`, or -1.
        int find(std::string_view key) const {
            if (slots.empty()) return -1;
            const std::size_t n = key.size();
            const KeyWords w = keyWords(key.data(), n);
            for (std::size_t i = hashWords(w, n) & mask;; i = (i + 1) & mask) {
                const Slot& s = slots[i];
                if (s.entry < 0) return -1;
                if (s.size != n || s.words.head != w.head || s.words.tail != w.tail) continue;
                if (n <= 16) return s.entry;
                // Longer keys: the bytes between the two words.
                const std::string& k = entries[static_cast<std::size_t>(s.entry)].key;
                if (qvt_sameShortBytes(k.data() + 8, key.data() + 8, n - 16)) return s.entry;
            }
        }
    };

    KeyTree();
    // Splits `path` at "." once, here, so reading and writing never split keys.
    // Throws std::logic_error for an empty path or an empty segment.
    void add(std::string_view path, int field);
    // Builds the nodes' key tables; called once all paths are added.
    void seal();
    const Node& node(int index) const { return nodes_[static_cast<std::size_t>(index)]; }

private:
    std::vector<Node> nodes_;
};

// Reads one field of a record seen as untyped memory: the field's place in the record and the
// conversion of its type. The key walk and each type's conversion then exist once, shared by every
// record class, rather than once per class (a class's message runs less code).
struct FieldReader {
    void (*read)(void* field, const boost::json::value& in, ReadContext& ctx) = nullptr;
    std::size_t offset = 0;
};

template <class M>
void readFieldAt(void* field, const boost::json::value& in, ReadContext& ctx) {
    Codec<M>::read(*static_cast<M*>(field), in, ctx);
}

// The readers of the common field types, made once beside the key walk (Record.cpp) rather than
// in whichever record's file the linker keeps: a message's fields are read from one place.
extern template void readFieldAt<std::string>(void*, const boost::json::value&, ReadContext&);
extern template void readFieldAt<bool>(void*, const boost::json::value&, ReadContext&);
extern template void readFieldAt<int>(void*, const boost::json::value&, ReadContext&);
extern template void readFieldAt<std::int64_t>(void*, const boost::json::value&, ReadContext&);
extern template void readFieldAt<std::uint64_t>(void*, const boost::json::value&, ReadContext&);
extern template void readFieldAt<double>(void*, const boost::json::value&, ReadContext&);
extern template void readFieldAt<std::optional<std::string>>(void*, const boost::json::value&, ReadContext&);

// Reads the fields of `in` mapped under `node` of `keys` into `record`; `fields[i]` reads field i.
void readKeyNode(const KeyTree& keys, const FieldReader* fields, int node, void* record,
                 const boost::json::object& in, ReadContext& ctx);

// The failure of a read that nested deeper than ReadContext::kMaxDepth.
HookResult tooDeepFailure();

// Writes one field of a record seen as untyped memory under its key, when it is set; shared by
// every record class like FieldReader. Texts, the most common kind, are written without the call.
enum class WriteKind : std::uint8_t { call, text, optionalText, nested };

struct FieldWriter {
    void (*write)(const void* field, boost::json::object& out, std::string_view key) = nullptr;
    std::size_t offset = 0;
    WriteKind kind = WriteKind::call;
};

template <class M>
constexpr WriteKind writeKindOf() {
    if constexpr (std::is_same_v<M, std::string>) return WriteKind::text;
    else if constexpr (std::is_same_v<M, std::optional<std::string>>) return WriteKind::optionalText;
    else return WriteKind::call;
}

template <class M>
void writeFieldAt(const void* field, boost::json::object& out, std::string_view key) {
    const M& v = *static_cast<const M*>(field);
    if (!Codec<M>::isSet(v)) return;
    if constexpr (requires { Codec<M>::writeMember(v, out, key); }) {
        Codec<M>::writeMember(v, out, key);
    } else {
        boost::json::value item(out.storage());
        if (Codec<M>::write(v, item)) out.insert_or_assign(key, std::move(item));
    }
}

// The keys of a record class in the order they are written, built once from its key tree: each
// JSON object's steps lie together, a nested object's after its parent's, so writing is one walk
// over plain entries shared by every record class.
class WritePlan {
public:
    void build(const KeyTree& keys, const FieldWriter* fields);
    // Adds the fields of `record` to `out`.
    void write(const void* record, boost::json::object& out) const {
        writeRange(0, rootSize_, record, out);
    }

private:
    struct Step {
        std::string key;
        void (*write)(const void* field, boost::json::object& out, std::string_view key) = nullptr;
        std::size_t offset = 0;  // a field's place in the record
        std::uint32_t first = 0;  // a nested object's steps
        std::uint32_t last = 0;
        WriteKind kind = WriteKind::call;
        bool sharesKey = false;  // a nested object a whole-object field may have written first
        bool unique = false;     // no other step of its object has its key
    };
    void writeRange(std::uint32_t first, std::uint32_t last, const void* record, boost::json::object& out) const;
    void writeNested(const Step& step, bool fresh, const void* record, boost::json::object& out) const;

    std::vector<Step> steps_;
    std::uint32_t rootSize_ = 0;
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
        const T probe{};
        probe_ = &probe;
        (add(std::forward<Items>(items)), ...);
        probe_ = nullptr;
        keys_.seal();
        plan_.build(keys_, fields_.data());
    }
    RecordMap(const RecordMap&) = delete;
    RecordMap& operator=(const RecordMap&) = delete;

    const std::string& name() const noexcept { return name_; }
    std::size_t fieldCount() const noexcept { return fields_.size(); }

    // Reads the mapped fields of `in` into `record`, then runs the after-read hook.
    HookResult read(T& record, const boost::json::object& in, records::ReadContext& ctx) const {
        records::readKeyNode(keys_, readers_.data(), 0, &record, in, ctx);
        if (ctx.tooDeep) return records::tooDeepFailure();
        if (afterRead_) return afterRead_(record, in);
        return true;
    }

    // Adds the fields of `record` to `out`, then runs the after-write hook.
    HookResult write(const T& record, boost::json::object& out) const {
        plan_.write(&record, out);
        if (afterWrite_) return afterWrite_(record, out);
        return true;
    }

private:
    template <class C, class M>
    void add(const records::declare::FieldSpec<C, M>& spec) {
        static_assert(std::is_base_of_v<C, T>, "field of another class");
        keys_.add(spec.path, static_cast<int>(fields_.size()));
        // The member's place, taken from one record of the class: records are plain structs
        // without virtual bases, so it is the same in every record of it.
        const auto* base = reinterpret_cast<const unsigned char*>(probe_);
        const auto* at = reinterpret_cast<const unsigned char*>(&(probe_->*spec.member));
        readers_.push_back(records::FieldReader{&records::readFieldAt<M>, static_cast<std::size_t>(at - base)});
        fields_.push_back(records::FieldWriter{&records::writeFieldAt<M>, readers_.back().offset,
                                               records::writeKindOf<M>()});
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

    std::string name_;
    records::KeyTree keys_;
    std::vector<records::FieldWriter> fields_;   // per field, for the write plan
    records::WritePlan plan_;
    std::vector<records::FieldReader> readers_;  // the same fields, for the shared key walk
    const T* probe_ = nullptr;                    // while the map is made: a record to find fields in
    ReadHook afterRead_;
    WriteHook afterWrite_;
};

}  // namespace qvt

// Records local to one source file may leave a reader or writer unused.
#define QVT_RECORD_DETAIL_BODY(Specifier, Type, ...)                                              \
    [[maybe_unused]] Specifier const ::qvt::RecordMap<Type>& qvtRecordMap(const Type*) {                           \
        using namespace ::qvt::records::declare;                                                  \
        using Self [[maybe_unused]] = Type;                                                       \
        static const ::qvt::RecordMap<Type> map(#Type, __VA_ARGS__);                              \
        return map;                                                                               \
    }                                                                                             \
    [[maybe_unused]] Specifier const ::std::string& qvtRecordName(const Type* p) { return qvtRecordMap(p).name(); } \
    [[maybe_unused]] Specifier ::qvt::HookResult qvtRecordRead(Type& record, const ::boost::json::object& in,      \
                                              ::qvt::records::ReadContext& ctx) {                 \
        return qvtRecordMap(static_cast<const Type*>(nullptr)).read(record, in, ctx);             \
    }                                                                                             \
    [[maybe_unused]] Specifier ::qvt::HookResult qvtRecordWrite(const Type& record, ::boost::json::object& out) {  \
        return qvtRecordMap(static_cast<const Type*>(nullptr)).write(record, out);                \
    }

// Declares and defines the key map of `Type` at once, in the namespace of `Type`, right after the
// struct. The list holds field(&Type::member, "key or.dotted.path"), QVT_FIELD(member) for a field
// stored under its own name, and at most one afterRead(...) and one afterWrite(...). Inside the
// list `Self` names the type. Use it in source files and tests; in a header, declare the record
// with QVT_RECORD_DECLARE and define it in one source file.
#undef QVT_RECORD
#define QVT_RECORD(Type, ...) QVT_RECORD_DETAIL_BODY(inline, Type, __VA_ARGS__)

// The definition that goes with QVT_RECORD_DECLARE(Type), in one source file, in the namespace
// of `Type`; same list as QVT_RECORD.
#undef QVT_RECORD_DEFINE
#define QVT_RECORD_DEFINE(Type, ...) QVT_RECORD_DETAIL_BODY(, Type, __VA_ARGS__)

// A field stored under its own name.
#define QVT_FIELD(member) field(&Self::member, #member)
