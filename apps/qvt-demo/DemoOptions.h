#pragma once

// The options both demo programs take (the host demo and the core-level one): the class and student,
// the local service's scenario and pace, the time limit, pictures. Each program adds its own flags.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvt::demo {

struct DemoOptions {
    std::string scenario = "sample-class";
    std::optional<std::string> speed;
    std::optional<std::string> classFile;
    double timeout = 120;
    std::optional<std::string> service;
    std::string classId = "20001";
    std::string appId = "1001";
    std::string userId = "s-1001";
    std::string userName = "Student Wang";
    std::string token = "local-student-token";
    std::string teacherId = "t-9001";
    std::string root;
    std::string snapshots;
    bool showService = false;
};

// What a program adds: its own flags and valued options (each answers whether it took the argument),
// its help text, and how it knows a scenario.
struct DemoOptionHooks {
    std::function<bool(const std::string& flag)> flag;
    std::function<bool(const std::string& option, const std::string& value)> value;
    // The options `value` takes, so a missing value and an unknown option are told apart.
    std::vector<std::string> valueOptions;
    std::function<void()> usage;
    std::function<bool(const std::string& scenario)> scenarioExists;
};

// The local service's scenarios: the files in its folder, by name.
inline std::filesystem::path scenarioFolder() { return std::filesystem::path(QVT_SOURCE_DIR) / "tools/classroom/scenarios"; }

// The local service's classes: a file, or a plain name of one in its classes folder.
inline std::filesystem::path classFolder() { return std::filesystem::path(QVT_SOURCE_DIR) / "tools/classroom/service/classes"; }

inline bool classFileExists(const std::string& nameOrPath) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(nameOrPath, ec)) return true;
    const bool plainName = !nameOrPath.empty() && nameOrPath.find('/') == std::string::npos && nameOrPath[0] != '.';
    return plainName && std::filesystem::is_regular_file(classFolder() / (nameOrPath + ".json"), ec);
}

inline std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(scenarioFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json") names.push_back(it->path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scenario given as a file path, or the file of a named one.
inline std::filesystem::path scenarioFile(const std::string& scenario) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(scenario, ec)) return scenario;
    return scenarioFolder() / (scenario + ".json");
}

inline bool scenarioExists(const std::string& scenario) {
    std::error_code ec;
    return std::filesystem::is_regular_file(scenarioFile(scenario), ec);
}

// The help text's last line.
inline void printScenarioNames(std::FILE* out) {
    std::fputs("Scenarios (--scenario NAME, or the path of a scenario file):", out);
    for (const auto& name : scenarioNames()) std::fprintf(out, " %s", name.c_str());
    std::fputs("\n", out);
}

inline bool positiveNumber(const std::string& text, double& out) {
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && out > 0;
    } catch (...) {
        return false;
    }
}

// The options, or none after printing why on stderr; --help prints the help and exits.
inline std::optional<DemoOptions> parseDemoOptions(int argc, char** argv, const char* program, const DemoOptionHooks& hooks) {
    DemoOptions o;
    bool tokenGiven = false;
    bool scenarioGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            if (hooks.usage) hooks.usage();
            std::exit(0);
        }
        if (arg == "--show-service") {
            o.showService = true;
            continue;
        }
        if (hooks.flag && hooks.flag(arg)) continue;
        if (i + 1 >= argc) {
            static const char* const known[] = {"--speed", "--timeout", "--scenario", "--class-file", "--service",
                                                "--class", "--app", "--user", "--name", "--token", "--teacher",
                                                "--snapshots", "--root"};
            const bool takesValue = std::find(std::begin(known), std::end(known), arg) != std::end(known) ||
                                    std::find(hooks.valueOptions.begin(), hooks.valueOptions.end(), arg) !=
                                        hooks.valueOptions.end();
            if (takesValue) {
                std::fprintf(stderr, "%s: %s needs a value\n", program, arg.c_str());
            } else {
                std::fprintf(stderr, "%s: unknown option %s\n", program, arg.c_str());
            }
            return std::nullopt;
        }
        const std::string value = argv[++i];
        double number = 0;
        if (arg == "--speed") {
            // The local teacher's range: slower or faster gives no class anyone could follow.
            if (!positiveNumber(value, number) || number < 0.001 || number > 1000) {
                std::fprintf(stderr, "%s: --speed wants a number from 0.001 to 1000\n", program);
                return std::nullopt;
            }
            o.speed = value;
        } else if (arg == "--timeout") {
            if (!positiveNumber(value, number)) {
                std::fprintf(stderr, "%s: --timeout wants a positive number of seconds\n", program);
                return std::nullopt;
            }
            o.timeout = number;
        } else if (arg == "--scenario") {
            o.scenario = value;
            scenarioGiven = true;
        } else if (arg == "--class-file") {
            o.classFile = value;
        } else if (arg == "--service") {
            o.service = value;
        } else if (arg == "--class") {
            o.classId = value;
        } else if (arg == "--app") {
            o.appId = value;
        } else if (arg == "--user") {
            o.userId = value;
        } else if (arg == "--name") {
            o.userName = value;
        } else if (arg == "--token") {
            o.token = value;
            tokenGiven = true;
        } else if (arg == "--teacher") {
            o.teacherId = value;
        } else if (arg == "--snapshots") {
            o.snapshots = value;
        } else if (arg == "--root") {
            o.root = value;
        } else if (!hooks.value || !hooks.value(arg, value)) {
            std::fprintf(stderr, "%s: unknown option %s\n", program, arg.c_str());
            return std::nullopt;
        }
    }
    if (o.service) {
        // These shape the local classroom service, which a run against another service does not start.
        if (o.speed) std::fprintf(stderr, "%s: --speed applies only to the local classroom service; ignored with --service\n", program);
        if (o.classFile)
            std::fprintf(stderr, "%s: --class-file applies only to the local classroom service; ignored with --service\n", program);
        if (scenarioGiven)
            std::fprintf(stderr, "%s: --scenario applies only to the local classroom service; ignored with --service\n", program);
    } else if (o.classFile && !classFileExists(*o.classFile)) {
        std::fprintf(stderr, "%s: --class-file %s: no such file (nor a class of %s)\n", program, o.classFile->c_str(),
                     classFolder().c_str());
        return std::nullopt;
    } else if (hooks.scenarioExists && !hooks.scenarioExists(o.scenario)) {
        std::fprintf(stderr, "%s: unknown scenario \"%s\" (neither a file nor one of the scenarios below)\n", program,
                     o.scenario.c_str());
        return std::nullopt;
    }
    // A token in the environment stays out of the process list.
    if (!tokenGiven) {
        if (const char* token = std::getenv("QVT_DEMO_TOKEN"); token && *token) o.token = token;
    }
    return o;
}

}  // namespace qvt::demo
