#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// The facts a bundle's information list carries.
struct BundleInfo {
    std::string identifier;    // "CFBundleIdentifier"
    std::string name;          // "CFBundleName"
    std::string shortVersion;  // "CFBundleShortVersionString"
    std::string version;       // "CFBundleVersion" (the build)

    // The entry stored under an information-list key, or none for a key it does not carry.
    std::optional<std::string> value(std::string_view key) const;

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
};

// The library's own bundle and the host program's main bundle. Safe from any thread.
class Bundle {
public:
    // The library: "com.nimbo.QVTLiveUI", "QVTLiveUI" and the project version.
    static BundleInfo framework();

    // The host program as it described itself with setMain(); until then mainDefaults().
    static BundleInfo main();
    static void setMain(BundleInfo info);
    static void resetMain();
    // The running program's name (also as identifier "local.<name>"), version "1.0", build "1".
    static BundleInfo mainDefaults();
};

}  // namespace qvt
