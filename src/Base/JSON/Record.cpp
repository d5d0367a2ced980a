#include "Base/JSON/RecordDefine.h"

#include "Base/JSON/JSONText.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace qvt::records {

namespace {

void readEntry(const KeyTree& keys, const FieldReader* fields, const KeyTree::Entry& e, void* record,
               const boost::json::value& v, ReadContext& ctx) {
    if (e.field >= 0) {
        const FieldReader& f = fields[e.field];
        f.read(static_cast<unsigned char*>(record) + f.offset, v, ctx);
    } else if (const auto* nested = v.if_object()) {
        readKeyNode(keys, fields, e.child, record, *nested, ctx);
    }
}

}  // namespace

void readKeyNode(const KeyTree& keys, const FieldReader* fields, int index, void* record,
                 const boost::json::object& in, ReadContext& ctx) {
    const auto& node = keys.node(index);
    const auto& entries = node.entries;
    // One walk over the object fills each entry's value; the entries are then read in their
    // own order, as a lookup per entry would. For a node of a few keys, past the small
    // buffer, or for an object much larger than the node (Boost.JSON hashes those), a lookup
    // per entry costs less.
    constexpr std::size_t kSmall = 32;
    if (entries.size() < 4 || entries.size() > kSmall || in.size() > 2 * entries.size() + 8 || node.slots.empty()) {
        for (const auto& e : entries) {
            const auto* v = findJSONMember(in, e.key);
            if (!v) continue;
            readEntry(keys, fields, e, record, *v, ctx);
            if (ctx.tooDeep) return;
        }
        return;
    }
    // Which entries were found, as bits: clearing the whole buffer first cost more than the walk.
    static_assert(kSmall <= 32);
    const boost::json::value* values[kSmall];
    std::uint32_t found = 0;
    for (const auto& member : in) {
        int e = node.find(std::string_view(member.key().data(), member.key().size()));
        for (; e >= 0; e = node.sameKey[static_cast<std::size_t>(e)]) {
            values[e] = &member.value();
            found |= std::uint32_t{1} << e;
        }
    }
    while (found != 0) {
        const int i = std::countr_zero(found);
        found &= found - 1;
        readEntry(keys, fields, entries[static_cast<std::size_t>(i)], record, *values[i], ctx);
        if (ctx.tooDeep) return;
    }
}

void WritePlan::build(const KeyTree& keys, const FieldWriter* fields) {
    steps_.assign(keys.node(0).entries.size(), Step{});
    rootSize_ = static_cast<std::uint32_t>(steps_.size());
    struct Laid {
        int node;
        std::uint32_t first;
    };
    std::vector<Laid> nodes{{0, 0}};
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const auto [node, first] = nodes[n];
        const auto& entries = keys.node(node).entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            Step step;
            step.key = e.key;
            step.sharesKey = e.sharesKey;
            if (e.field >= 0) {
                const FieldWriter& f = fields[e.field];
                step.kind = f.kind;
                step.write = f.write;
                step.offset = f.offset;
            } else {
                step.kind = WriteKind::nested;
                step.first = static_cast<std::uint32_t>(steps_.size());
                step.last = step.first + static_cast<std::uint32_t>(keys.node(e.child).entries.size());
                steps_.resize(step.last);
                nodes.push_back({e.child, step.first});
            }
            step.unique = std::count_if(entries.begin(), entries.end(),
                                        [&](const KeyTree::Entry& other) { return other.key == e.key; }) == 1;
            steps_[first + i] = std::move(step);
        }
    }
}

void WritePlan::writeRange(std::uint32_t first, std::uint32_t last, const void* record,
                           boost::json::object& out) const {
    // Into an object this walk starts, a key no other step writes can't be there yet: it is
    // added without replacing.
    const bool fresh = out.empty();
    if (fresh) out.reserve(last - first);
    const auto* base = static_cast<const unsigned char*>(record);
    const Step* const end = steps_.data() + last;
    for (const Step* s = steps_.data() + first; s != end; ++s) {
        const std::string* text = nullptr;
        switch (s->kind) {
            case WriteKind::text: {
                const auto& t = *reinterpret_cast<const std::string*>(base + s->offset);
                if (!Codec<std::string>::isSet(t)) continue;
                text = &t;
                break;
            }
            case WriteKind::optionalText: {
                const auto& t = *reinterpret_cast<const std::optional<std::string>*>(base + s->offset);
                if (!t) continue;
                text = &*t;
                break;
            }
            case WriteKind::call: s->write(base + s->offset, out, s->key); continue;
            case WriteKind::nested: writeNested(*s, fresh, record, out); continue;
        }
        if (fresh && s->unique) {
            // An empty string filled in place: one call into Boost.JSON rather than the three
            // its constructor from a view takes.
            auto& added = out.emplace(s->key, boost::json::string_kind).first->value().get_string();
            added.assign(text->data(), text->data() + text->size());
        } else {
            Codec<std::string>::writeMember(*text, out, s->key);
        }
    }
}

void WritePlan::writeNested(const Step& step, bool fresh, const void* record, boost::json::object& out) const {
    if (fresh && step.unique) {
        // Made in its place, and taken out again when none of its fields is set.
        const auto at = out.emplace(step.key, boost::json::object_kind).first;
        auto& nested = at->value().get_object();
        writeRange(step.first, step.last, record, nested);
        if (nested.empty()) out.erase(at);
        return;
    }
    if (step.sharesKey) {
        // A whole-object field came first: members go into its object; any other value it wrote
        // stays as written.
        if (const auto it = out.find(step.key); it != out.end()) {
            if (auto* whole = it->value().if_object()) writeRange(step.first, step.last, record, *whole);
            return;
        }
    }
    boost::json::object nested(out.storage());
    writeRange(step.first, step.last, record, nested);
    if (!nested.empty()) out.insert_or_assign(step.key, std::move(nested));
}

template void readFieldAt<std::string>(void*, const boost::json::value&, ReadContext&);
template void readFieldAt<bool>(void*, const boost::json::value&, ReadContext&);
template void readFieldAt<int>(void*, const boost::json::value&, ReadContext&);
template void readFieldAt<std::int64_t>(void*, const boost::json::value&, ReadContext&);
template void readFieldAt<std::uint64_t>(void*, const boost::json::value&, ReadContext&);
template void readFieldAt<double>(void*, const boost::json::value&, ReadContext&);
template void readFieldAt<std::optional<std::string>>(void*, const boost::json::value&, ReadContext&);

HookResult tooDeepFailure() {
    return HookResult::failure("records nested more than " + std::to_string(ReadContext::kMaxDepth) + " deep");
}

KeyTree::KeyTree() : nodes_(1) {}

void KeyTree::add(std::string_view path, int field) {
    if (path.empty()) throw std::logic_error("record key map: empty key");
    int node = 0;
    for (;;) {
        const auto dot = path.find('.');
        const std::string_view segment = path.substr(0, dot);
        if (segment.empty()) throw std::logic_error("record key map: empty segment in a dotted key");
        auto& entries = nodes_[static_cast<std::size_t>(node)].entries;

        if (dot == std::string_view::npos) {
            // A field holding a whole nested object goes before that object's members, so
            // writing puts the members into it rather than having it overwrite them.
            auto at = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->child >= 0 && it->key == segment) {
                    it->sharesKey = true;
                    at = it;
                    break;
                }
            }
            Entry leaf;
            leaf.key = std::string(segment);
            leaf.field = field;
            entries.insert(at, std::move(leaf));
            return;
        }

        int child = -1;
        bool sharesKey = false;
        for (const auto& e : entries) {
            if (e.key != segment) continue;
            if (e.child >= 0) child = e.child;
            else sharesKey = true;
        }
        if (child < 0) {
            child = static_cast<int>(nodes_.size());
            Entry branch;
            branch.key = std::string(segment);
            branch.child = child;
            branch.sharesKey = sharesKey;
            entries.push_back(std::move(branch));
            nodes_.emplace_back();  // may move `entries`, which is not used after this
        }
        node = child;
        path.remove_prefix(dot + 1);
        if (path.empty()) throw std::logic_error("record key map: dotted key ends with \".\"");
    }
}

void KeyTree::seal() {
    for (auto& node : nodes_) {
        const std::size_t n = node.entries.size();
        node.slots.clear();
        node.sameKey.assign(n, -1);
        node.mask = 0;
        if (n == 0) continue;
        std::size_t size = 4;
        while (size < 2 * n) size *= 2;
        node.slots.assign(size, Slot{});
        node.mask = size - 1;
        for (std::size_t e = 0; e < n; ++e) {
            const std::string_view key = node.entries[e].key;
            const int first = node.find(key);
            if (first >= 0) {
                // Chain it after the last entry already under this key, keeping the entries' order.
                std::size_t last = static_cast<std::size_t>(first);
                while (node.sameKey[last] >= 0) last = static_cast<std::size_t>(node.sameKey[last]);
                node.sameKey[last] = static_cast<int>(e);
                continue;
            }
            const KeyWords words = keyWords(key.data(), key.size());
            std::size_t i = hashWords(words, key.size()) & node.mask;
            while (node.slots[i].entry >= 0) i = (i + 1) & node.mask;
            node.slots[i] = Slot{words, key.size(), static_cast<int>(e)};
        }
    }
}

}  // namespace qvt::records
