/*
 * Builds an action log in memory, one record per chained call, and gives it out as bytes or as a
 * file. The builder methods compose a payload from the static encoders and pass it to item, which
 * adds time, name and length and returns the writer. Records stay in call order with the times as
 * given; nothing sorts or checks them.
 */
#pragma once

// Writes small "KWZ0" action logs for the replay tests: little-endian record lengths, big-endian
// fields, UTF-16BE texts without a byte-order mark.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qvt::testing {

class ActionLogWriter {
public:
    ActionLogWriter() : bytes_("KWZ0") {}

    ActionLogWriter& start(std::uint64_t t) { return item(t, "start", ""); }
    ActionLogWriter& end(std::uint64_t t) { return item(t, "end", ""); }
    ActionLogWriter& join(std::uint64_t t, int status) {
        return item(t, "join", field(utf16(R"({"status":)" + std::to_string(status) + "}")) + field(utf16("zego")));
    }
    ActionLogWriter& message(std::uint64_t t, std::string_view json, std::string_view to = "") {
        return item(t, "message", field(utf16(to)) + field(utf16(json)));
    }
    ActionLogWriter& control(std::uint64_t t, std::int32_t type, std::string_view json) {
        return item(t, "control", be32(static_cast<std::uint32_t>(type)) + field(utf16(json)));
    }
    ActionLogWriter& scribble(std::uint64_t t, std::string_view packet) {
        return item(t, "scribble", std::string(4, '\xAA') + field(std::string(packet)));
    }
    ActionLogWriter& exit(std::uint64_t t) { return item(t, "exit", be32(0)); }

    void writeTo(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary) << bytes_;
    }
    const std::string& bytes() const { return bytes_; }

private:
    static std::string be32(std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
        return s;
    }
    static std::string be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }
    // ASCII test texts only.
    static std::string utf16(std::string_view text) {
        std::string s;
        // A zero high byte before the character makes the big-endian unit: "A" becomes 00 41.
        for (char c : text) s += std::string{'\0', c};
        return s;
    }
    // The prefix counts bytes, not characters: the name "end" is 6 bytes long, so 00 00 00 06
    // comes first.
    static std::string field(const std::string& bytes) { return be32(static_cast<std::uint32_t>(bytes.size())) + bytes; }
    ActionLogWriter& item(std::uint64_t t, std::string_view name, const std::string& payload) {
        const std::string body = be64(t) + field(utf16(name)) + payload;
        const auto n = static_cast<std::uint32_t>(body.size());
        // The length leaves out its own four bytes. An "end" record has 8 bytes of time, 4 of
        // prefix and 6 of name, 18 in all, written as 12 00 00 00.
        for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>(n >> (8 * i));
        bytes_ += body;
        return *this;
    }
    std::string bytes_;
};

}  // namespace qvt::testing
