#pragma once

#include "Base/Logging/QVTLogger.h"
#include "support/TestSupport.h"

#include <spdlog/sinks/ostream_sink.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvt::testing {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string hexOf(const std::array<unsigned char, 16>& key) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : key) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Splits an enciphered log file by its 4-byte big-endian length prefixes and deciphers each record
// with the openssl command line, as the log service would; answers the lines with their zero padding
// dropped. Fails the test on a malformed file.
inline std::vector<std::string> decipherLogFile(const std::filesystem::path& file,
                                                const std::array<unsigned char, 16>& key, const TempDir& scratch) {
    const std::string bytes = readFile(file);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    int n = 0;
    while (pos < bytes.size()) {
        EXPECT_LE(pos + 4, bytes.size()) << "truncated length prefix in " << file;
        if (pos + 4 > bytes.size()) break;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const std::size_t len = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
        pos += 4;
        EXPECT_EQ(len % 16, 0u);
        EXPECT_LE(pos + len, bytes.size()) << "truncated record in " << file;
        if (pos + len > bytes.size()) break;
        const auto in = scratch.path() / ("record" + std::to_string(n) + ".bin");
        const auto out = scratch.path() / ("record" + std::to_string(n) + ".txt");
        ++n;
        std::ofstream(in, std::ios::binary).write(bytes.data() + pos, static_cast<std::streamsize>(len));
        pos += len;
        const std::string cmd = "openssl enc -d -aes-128-ecb -nopad -K " + hexOf(key) + " -in '" + in.string() +
                                "' -out '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string plain = readFile(out);
        while (!plain.empty() && plain.back() == '\0') plain.pop_back();
        lines.push_back(plain);
    }
    return lines;
}

// All lines of all files of a set, oldest file first.
inline std::string allText(std::vector<std::string> newestFirst) {
    std::string text;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) text += readFile(*it);
    return text;
}

// A core front end over its own home folder, with a console that writes into a string.
struct FreshLogger {
    TempDir home;
    std::shared_ptr<std::ostringstream> consoleText = std::make_shared<std::ostringstream>();
    std::shared_ptr<QVTLogger> logger;

    FreshLogger() {
        QVTLogger::Options options;
        options.home = home.path();
        options.console = std::make_shared<spdlog::sinks::ostream_sink_mt>(*consoleText);
        logger = std::make_shared<QVTLogger>(options);
    }
    ~FreshLogger() { logger->flush(); }
    std::filesystem::path dir(const std::string& relative) const { return home.path() / relative; }
};

}  // namespace qvt::testing
