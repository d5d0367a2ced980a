/*
 * Converts the red-packet command between boost JSON dictionaries and nested value structs. Scalar
 * fields are looked up with find and the result, possibly a null pointer, goes to
 * ZRQVTIntegerValue or ZRQVTTextValue, so an unsuitable type gives a default instead of an
 * exception. Nested models are built from the outside in: message, command, args, then the diamond
 * entries. toDictionary takes the same path back, leaving unset optionals out and writing integers
 * even when they are 0.
 */
#include "Interact/Model/ZRQVTInteractModels.h"

#include "Base/JSON/RecordDefine.h"

#include "Base/JSON/JSONText.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qvt {

namespace {

// The pointer refers into the object itself, so it holds only while that object lives and is not
// changed. Null means the key is missing, which is not the same as a key holding a JSON null.
const boost::json::value* find(const boost::json::object& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->value();
}

// False for a missing key: only a key that is present and holds null counts. The nested readers
// below depend on that difference.
bool isNull(const boost::json::value* value) { return value && value->is_null(); }

// A missing key or a value of another type reads as an object without keys. The empty object is
// static because a reference to it leaves the function.
const boost::json::object& objectOrEmpty(const boost::json::value* value) {
    static const boost::json::object empty;
    return value && value->is_object() ? value->get_object() : empty;
}

void putText(boost::json::object& out, std::string_view key, const std::optional<std::string>& text) {
    if (text) out[key] = *text;
}

}  // namespace

// Integers and finite doubles out of range clamp to the int64 limits; NaN, infinity, null, arrays
// and objects give 0.
std::int64_t ZRQVTIntegerValue(const boost::json::value* value) {
    if (!value) return 0;
    if (value->is_int64()) return value->get_int64();
    if (value->is_uint64()) {
        const auto v = value->get_uint64();
        return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v);
    }
    if (value->is_double()) {
        const double d = value->get_double();
        if (!std::isfinite(d)) return 0;
        // The limit sits a little below 2^63 (about 9.223e18), so the cast below gets no value
        // outside int64, which would be undefined behaviour. The cast drops the fraction: 3.9
        // gives 3 and -3.9 gives -3.
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (value->is_bool()) return value->get_bool() ? 1 : 0;
    if (value->is_string()) {
        const std::string text(value->get_string());
        // strtoll sets errno only on failure, so an older ERANGE has to be cleared first. Leading
        // digits are enough: "12abc" gives 12 and "abc" gives 0. Text beyond the int64 range gives
        // 0, unlike numbers, which clamp.
        errno = 0;
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        return errno == ERANGE ? 0 : v;
    }
    return 0;
}

std::optional<std::string> ZRQVTTextValue(const boost::json::value* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return std::string(value->get_string());
    // Structured values count as unset, so a nested object does not end up as JSON text in a plain
    // field.
    if (value->is_object() || value->is_array()) return std::nullopt;
    return serializeJSON(*value);
}

ZRQVTStudentDiamondListModel ZRQVTStudentDiamondListModel::initWithDictionary(const boost::json::object& d) {
    ZRQVTStudentDiamondListModel m;
    if (!isNull(find(d, "diamond"))) m.diamond = ZRQVTIntegerValue(find(d, "diamond"));
    m.studentId = ZRQVTTextValue(find(d, "studentId"));
    return m;
}

boost::json::object ZRQVTStudentDiamondListModel::toDictionary() const {
    boost::json::object out;
    out["diamond"] = diamond;
    putText(out, "studentId", studentId);
    return out;
}

ZRQVTArgModel ZRQVTArgModel::initWithDictionary(const boost::json::object& d) {
    ZRQVTArgModel m;
    m.actorId = ZRQVTTextValue(find(d, "actorId"));
    m.interactionId = ZRQVTIntegerValue(find(d, "interactionId"));
    m.score = ZRQVTIntegerValue(find(d, "score"));
    // A missing key or a value that is no array leaves the list unset, while an empty array gives
    // a set, empty list. toDictionary keeps the two apart.
    if (const auto* list = find(d, "studentDiamondList"); list && list->is_array()) {
        std::vector<ZRQVTStudentDiamondListModel> entries;
        // An element that is no object still adds an entry, with diamond 0 and no studentId, so
        // the list keeps the length of the array.
        for (const auto& e : list->get_array())
            entries.push_back(ZRQVTStudentDiamondListModel::initWithDictionary(objectOrEmpty(&e)));
        m.studentDiamondList = std::move(entries);
    }
    m.studentId = ZRQVTTextValue(find(d, "studentId"));
    m.toast = ZRQVTTextValue(find(d, "toast"));
    m.type = ZRQVTTextValue(find(d, "type"));
    m.userImg = ZRQVTTextValue(find(d, "userImg"));
    m.userName = ZRQVTTextValue(find(d, "userName"));
    m.userTime = ZRQVTIntegerValue(find(d, "userTime"));
    return m;
}

boost::json::object ZRQVTArgModel::toDictionary() const {
    boost::json::object out;
    putText(out, "actorId", actorId);
    out["interactionId"] = interactionId;
    out["score"] = score;
    if (studentDiamondList) {
        boost::json::array list;
        for (const auto& e : *studentDiamondList) list.push_back(e.toDictionary());
        out["studentDiamondList"] = std::move(list);
    }
    putText(out, "studentId", studentId);
    putText(out, "toast", toast);
    putText(out, "type", type);
    putText(out, "userImg", userImg);
    putText(out, "userName", userName);
    out["userTime"] = userTime;
    return out;
}

ZRQVTCommandModel ZRQVTCommandModel::initWithDictionary(const boost::json::object& d) {
    ZRQVTCommandModel m;
    // Only an explicit null leaves args unset. A missing key or a non-object gives a set model
    // with default fields: {"cmd":"x"} has args with score 0, {"args":null} has none.
    if (!isNull(find(d, "args"))) m.args = ZRQVTArgModel::initWithDictionary(objectOrEmpty(find(d, "args")));
    m.cmd = ZRQVTTextValue(find(d, "cmd"));
    m.targetid = ZRQVTTextValue(find(d, "targetid"));
    m.mode = ZRQVTIntegerValue(find(d, "mode"));
    return m;
}

boost::json::object ZRQVTCommandModel::toDictionary() const {
    boost::json::object out;
    if (args) out["args"] = args->toDictionary();
    putText(out, "cmd", cmd);
    putText(out, "targetid", targetid);
    out["mode"] = mode;
    return out;
}

ZRQVTMessageModel ZRQVTMessageModel::initWithDictionary(const boost::json::object& d) {
    ZRQVTMessageModel m;
    m.api = ZRQVTTextValue(find(d, "api"));
    if (!isNull(find(d, "command"))) m.command = ZRQVTCommandModel::initWithDictionary(objectOrEmpty(find(d, "command")));
    m.version = ZRQVTTextValue(find(d, "version"));
    return m;
}

boost::json::object ZRQVTMessageModel::toDictionary() const {
    boost::json::object out;
    putText(out, "api", api);
    if (command) out["command"] = command->toDictionary();
    putText(out, "version", version);
    return out;
}

ZRQVTNormalRedPacketModel ZRQVTNormalRedPacketModel::initWithDictionary(const boost::json::object& d) {
    ZRQVTNormalRedPacketModel m;
    // An empty dictionary still gives a set message, and in turn a set command and args, with
    // defaults all the way down.
    if (!isNull(find(d, "message"))) m.message = ZRQVTMessageModel::initWithDictionary(objectOrEmpty(find(d, "message")));
    return m;
}

boost::json::object ZRQVTNormalRedPacketModel::toDictionary() const {
    boost::json::object out;
    if (message) out["message"] = message->toDictionary();
    return out;
}

QVT_RECORD_DEFINE(ZRQVTVoiceLightArgsModel, QVT_FIELD(content), QVT_FIELD(time))
QVT_RECORD_DEFINE(ZRQVTVoiceLightModel, QVT_FIELD(cmd), field(&Self::interactionId, "id"),
                  field(&Self::argsModel, "args"))

}  // namespace qvt
