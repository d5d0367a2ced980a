// qvt-log-reader: prints the lines of the library's enciphered log files.
//
// The key is the text the logs were written with: QVT_LogCipherKey in the environment (the same
// setting the library reads, refused as the library refuses it when it is not 16 bytes), or the first
// line of --key-file FILE (read as given, for files written before that rule); without either, the
// library's built-in default. It is never taken on the command line, where other users of the machine see it.

#include "Base/Logging/QVTLogLineCipher.h"
#include "Base/Logging/QVTLogReader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: qvt-log-reader [--key-file FILE] LOG...\n"
               "Prints each line of the enciphered log files. The key comes from QVT_LogCipherKey, or the first\n"
               "line of --key-file, else the library's default. Exits 65 when a file is damaged (the lines\n"
               "before the damage are printed) and 66 when one cannot be read.\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    // The library's rule for the setting: a value that is not 16 bytes is refused and the default serves.
    std::string key = qvt::QVTLogLineCipher::keyTextFromSettings();
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--key-file") {
            if (i + 1 >= argc) {
                std::fputs("qvt-log-reader: --key-file wants a file\n", stderr);
                return 64;
            }
            std::ifstream in(argv[++i]);
            if (!in || !std::getline(in, key)) {
                std::fprintf(stderr, "qvt-log-reader: cannot read the key file %s\n", argv[i]);
                return 66;
            }
            continue;
        }
        if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "qvt-log-reader: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 64;
        }
        files.push_back(arg);
    }
    if (files.empty()) {
        usage(stderr);
        return 64;
    }
    int status = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qvt-log-reader: cannot open %s\n", file.c_str());
            status = 66;
            continue;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto result = qvt::readEncipheredLog(bytes, key);
        for (const auto& line : result.value.lines) std::cout << line << '\n';
        if (result.error) {
            std::fprintf(stderr, "qvt-log-reader: %s: %s\n", file.c_str(), result.error->localizedDescription().c_str());
            if (status == 0) status = 65;
        }
    }
    return status;
}
