/*
 * Answers who the library and the host program are, as small records looked up by information-list
 * key. The library's record is built from constants on each call, while the host's sits in one
 * mutex-guarded slot that setMain() replaces and resetMain() empties.
 */
#include "Platform/Foundation/Bundle.h"

#include <cerrno>
#include <mutex>

#ifndef QVT_FRAMEWORK_VERSION
// Used only when the build does not define the version itself.
#define QVT_FRAMEWORK_VERSION "0.1.0"
#endif

namespace qvt {

namespace {

std::mutex& bundleMutex() {
    static std::mutex m;
    return m;
}

// Never deleted, so it outlasts static destruction; callers hold bundleMutex().
std::optional<BundleInfo>& mainSlot() {
    static auto* slot = new std::optional<BundleInfo>();
    return *slot;
}

}  // namespace

std::optional<std::string> BundleInfo::value(std::string_view key) const {
    if (key == "CFBundleIdentifier") return identifier;
    if (key == "CFBundleName") return name;
    if (key == "CFBundleShortVersionString") return shortVersion;
    if (key == "CFBundleVersion") return version;
    return std::nullopt;
}

BundleInfo Bundle::framework() {
    return BundleInfo{"com.nimbo.QVTLiveUI", "QVTLiveUI", QVT_FRAMEWORK_VERSION, QVT_FRAMEWORK_VERSION};
}

BundleInfo Bundle::mainDefaults() {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    if (name.empty()) name = "host";
    return BundleInfo{"local." + name, name, "1.0", "1"};
}

BundleInfo Bundle::main() {
    std::lock_guard lock(bundleMutex());
    // The defaults are stored on first use and stay until setMain() or resetMain().
    if (!mainSlot()) mainSlot() = mainDefaults();
    return *mainSlot();
}

void Bundle::setMain(BundleInfo info) {
    std::lock_guard lock(bundleMutex());
    mainSlot() = std::move(info);
}

void Bundle::resetMain() {
    std::lock_guard lock(bundleMutex());
    mainSlot().reset();
}

}  // namespace qvt
