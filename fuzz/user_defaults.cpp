// The user-defaults file: whatever the file holds loads without harm, and after our own write it
// always loads whole again.

#include "FuzzSupport.h"
#include "Platform/Foundation/UserDefaults.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        UserDefaults::setProblemHandler([](const std::string&) {});
        auto d = fs::temp_directory_path() / ("qvt-fuzz-defaults-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Gone after every input, so a run that ends (the seeds' replay, a fuzzing run) leaves no folder.
    struct RemoveAfter {
        const fs::path& dir;
        ~RemoveAfter() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } removeAfter{dir};
    const fs::path file = dir / "suite.json";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        UserDefaults defaults(file);
        (void)defaults.objectForKey("qvt_openProtectionEye");
        (void)defaults.doubleForKey("resume");
        (void)defaults.stringForKey("language");
        if (!defaults.setInteger(1, "qvt_fuzz")) return 0;  // a file we may not write stays as it is
    }
    UserDefaults again(file);
    if (again.setAsidePath() || again.integerForKey("qvt_fuzz") != 1) __builtin_trap();
    return 0;
}
