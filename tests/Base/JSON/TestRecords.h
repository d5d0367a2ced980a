#pragma once

#include "Base/JSON/RecordDefine.h"

#include <boost/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qvt::testrecords {

struct QVTTestItem {
    std::string id;
    std::int64_t count = 7;  // non-zero so tests see the initial value of a freshly built element
    bool operator==(const QVTTestItem&) const = default;
};
QVT_RECORD(QVTTestItem, QVT_FIELD(id), QVT_FIELD(count))

// An element that refuses to be built or written without an id.
struct QVTTestStrictItem {
    std::string id;
    bool operator==(const QVTTestStrictItem&) const = default;
};
QVT_RECORD(QVTTestStrictItem, QVT_FIELD(id),
           afterRead([](QVTTestStrictItem& r, const boost::json::object&) { return !r.id.empty(); }),
           afterWrite([](const QVTTestStrictItem& r, boost::json::object&) { return !r.id.empty(); }))

enum class QVTTestMode : std::int32_t { none = 0, first = 1, second = 2 };

// One field of every supported kind, initial values non-zero where a test must see them kept.
struct QVTTestAll {
    std::string text = "init";
    std::optional<std::string> maybeText;
    bool flag = false;
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 9;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    std::optional<std::int64_t> maybeNumber;
    QVTTestMode mode = QVTTestMode::none;
    boost::json::object args;
    boost::json::array list;
    boost::json::value raw;
    std::vector<QVTTestItem> items;
    std::vector<QVTTestStrictItem> strictItems;
    std::vector<std::string> names;
    std::vector<std::int64_t> ids;
    std::map<std::string, QVTTestItem> byName;
    QVTTestItem item{"init", 1};
    std::optional<QVTTestItem> maybeItem;
    QVTTestStrictItem strict{"init"};
    // Dotted paths, and a field holding the whole "command" object beside them.
    std::string cmd;
    std::int32_t page = 0;
    std::optional<std::string> docId;
    boost::json::object command;
    std::string deep;  // three levels down

    bool operator==(const QVTTestAll&) const = default;
};
QVT_RECORD(QVTTestAll, QVT_FIELD(text), field(&Self::maybeText, "maybe_text"), QVT_FIELD(flag), QVT_FIELD(i8),
           QVT_FIELD(u8), QVT_FIELD(i16), QVT_FIELD(u16), QVT_FIELD(i32), QVT_FIELD(u32), QVT_FIELD(i64),
           QVT_FIELD(u64), QVT_FIELD(f), QVT_FIELD(d), QVT_FIELD(maybeNumber), QVT_FIELD(mode), QVT_FIELD(args),
           QVT_FIELD(list), QVT_FIELD(raw), QVT_FIELD(items), QVT_FIELD(strictItems), QVT_FIELD(names),
           QVT_FIELD(ids), QVT_FIELD(byName), QVT_FIELD(item), QVT_FIELD(maybeItem), QVT_FIELD(strict),
           field(&Self::cmd, "command.cmd"), field(&Self::page, "command.page"),
           field(&Self::docId, "command.docId"), field(&Self::command, "command"),
           field(&Self::deep, "a.b.c"))

// Readable failure output: the record's JSON.
inline void PrintTo(const QVTTestAll& r, std::ostream* os) {
    auto json = writeRecordText(r);
    *os << (json ? *json : json.error());
}

}  // namespace qvt::testrecords
