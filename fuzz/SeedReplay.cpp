// fuzz_seeds NAME PATH...: feeds target NAME the empty input and then every file under each PATH
// (a folder is read whole, in name order), as libFuzzer does when it replays a corpus. A finding
// aborts under the sanitizers or traps; a missing target or an unreadable path is an error.

#include "SeedReplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET PATH...\n", argv[0]);
        return 2;
    }
    const qvt::fuzz::SeedTarget* target = qvt::fuzz::seedTargets;
    while (target->name && std::strcmp(target->name, argv[1]) != 0) ++target;
    if (!target->name) {
        std::fprintf(stderr, "fuzz_seeds: no target named %s\n", argv[1]);
        return 2;
    }

    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        std::error_code ec;
        const fs::path path = argv[i];
        if (fs::is_directory(path, ec)) {
            for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec)) inputs.push_back(it->path());
        } else if (fs::is_regular_file(path, ec)) {
            inputs.push_back(path);
        }
        if (ec || (!fs::is_directory(path) && !fs::is_regular_file(path))) {
            std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());

    static const std::uint8_t none = 0;
    target->run(&none, 0);
    for (const auto& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", input.c_str());
            return 2;
        }
        std::fprintf(stderr, "fuzz_seeds: %s %s\n", target->name, input.filename().c_str());
        // A copy of exactly the input's size, so reading past it is caught as it is under libFuzzer.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        target->run(data.empty() ? &none : data.data(), data.size());
    }
    std::printf("fuzz_seeds: %s: %zu inputs replayed without a finding\n", target->name, inputs.size() + 1);
    return 0;
}
