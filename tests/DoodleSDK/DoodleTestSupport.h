/*
 * Shared helpers for the whiteboard tests: hex conversion in both directions, access to recorded
 * byte samples in a JSON file, and a factory for lines with known defaults. The samples are looked
 * up by name and turned from hex into bytes.
 */
#pragma once

#include "DoodleSDK/MessageRef/DoodleBytes.h"
#include "DoodleSDK/Model/QVTLineObject.h"

#include <boost/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace qvt::testing {

inline DoodleBytes fromHex(const std::string& hex) {
    DoodleBytes out;
    // Two digits make one byte; a single digit left at the end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string toHex(DoodleByteView bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline std::string goldenPath() { return std::string(QVT_SOURCE_DIR) + "/tests/DoodleSDK/golden/whiteboard-golden.json"; }

inline const boost::json::object& golden() {
    // The file is read and parsed on the first call and kept for the rest of the run. An
    // unreadable file yields empty text, which makes the parser throw.
    static const boost::json::object g = [] {
        std::ifstream in(goldenPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return boost::json::parse(ss.str()).as_object();
    }();
    return g;
}

inline DoodleBytes goldenBytes(const char* name) {
    return fromHex(std::string(golden().at(name).as_object().at("hex").as_string()));
}

// A pen line of user 12, document d1, page 3.
inline QVTLinePtr makeLine(std::int32_t userId, std::int32_t strokeId, std::uint8_t flag = 1,
                           const std::string& doc = "d1", std::int32_t page = 3) {
    // The line has no points yet, so callers add what they need. Its 1024 by 768 board is what
    // coordinates are scaled from, and tests override the width to get round factors.
    QVTLineObject::Fields f;
    f.userId = userId;
    f.strokeId = strokeId;
    f.pageTypeId = doc;
    f.status = 4;
    f.pageId = page;
    f.strokeColor = 0xFF0000;
    f.lineWidth = 4;
    f.drawType = 1;
    f.originSuperWidth = 1024;
    f.originSuperHeight = 768;
    f.drawFlag = flag;
    return QVTLineObject::initWith(f);
}

}  // namespace qvt::testing
