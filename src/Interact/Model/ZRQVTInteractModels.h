#pragma once

// The teacher's red-packet command as plain values: read from the signalling dictionary (a JSON null
// leaves a field unset, a missing key reads as empty or 0) and written back.

#include "Base/JSON/Record.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

struct ZRQVTStudentDiamondListModel {
    std::int64_t diamond = 0;
    std::optional<std::string> studentId;

    static ZRQVTStudentDiamondListModel initWithDictionary(const boost::json::object& dictionary);
    boost::json::object toDictionary() const;
};

struct ZRQVTArgModel {
    std::optional<std::string> actorId;
    std::int64_t interactionId = 0;
    std::int64_t score = 0;
    std::optional<std::vector<ZRQVTStudentDiamondListModel>> studentDiamondList;
    std::optional<std::string> studentId;
    std::optional<std::string> toast;
    std::optional<std::string> type;
    std::optional<std::string> userImg;
    std::optional<std::string> userName;
    std::int64_t userTime = 0;

    static ZRQVTArgModel initWithDictionary(const boost::json::object& dictionary);
    boost::json::object toDictionary() const;
};

struct ZRQVTCommandModel {
    std::optional<ZRQVTArgModel> args;
    std::optional<std::string> cmd;
    std::optional<std::string> targetid;
    std::int64_t mode = 0;

    static ZRQVTCommandModel initWithDictionary(const boost::json::object& dictionary);
    boost::json::object toDictionary() const;
};

struct ZRQVTMessageModel {
    std::optional<std::string> api;
    std::optional<ZRQVTCommandModel> command;
    std::optional<std::string> version;

    static ZRQVTMessageModel initWithDictionary(const boost::json::object& dictionary);
    boost::json::object toDictionary() const;
};

struct ZRQVTNormalRedPacketModel {
    std::optional<ZRQVTMessageModel> message;

    static ZRQVTNormalRedPacketModel initWithDictionary(const boost::json::object& dictionary);
    boost::json::object toDictionary() const;
};

// A voice-light interaction (mapped by the record mapper; nothing in the system runs it).
struct ZRQVTVoiceLightArgsModel {
    std::optional<std::string> content;
    std::optional<std::string> time;
};
QVT_RECORD_DECLARE(ZRQVTVoiceLightArgsModel)

struct ZRQVTVoiceLightModel {
    std::optional<std::string> cmd;
    std::optional<std::string> interactionId;  // key "id"
    std::optional<ZRQVTVoiceLightArgsModel> argsModel;  // key "args"
};
QVT_RECORD_DECLARE(ZRQVTVoiceLightModel)

// Tolerant readers the models share: a number or numeric text gives its integer value (0 otherwise); a
// text field takes a text as it is and writes other scalars as their JSON text.
std::int64_t ZRQVTIntegerValue(const boost::json::value* value);
std::optional<std::string> ZRQVTTextValue(const boost::json::value* value);

}  // namespace qvt
