#pragma once

#include <string>
#include <string_view>

namespace qvt {

// The interface idiom the screens lay out for.
enum class DeviceIdiom {
    Unspecified,  // the system reports no idiom
    Phone,
    Pad,
    Other,  // an idiom that is neither phone nor pad (television, car screen, ...)
};

struct DeviceScreenSize {
    double width = 0, height = 0;
    friend bool operator==(const DeviceScreenSize&, const DeviceScreenSize&) = default;
};

struct DeviceInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const DeviceInsets&, const DeviceInsets&) = default;
};

// What the library knows of the device it runs on. On Linux nothing reports these the way a phone
// does, so the host (or a test) states them; until then defaults() describes the machine.
struct DeviceFacts {
    DeviceIdiom idiom = DeviceIdiom::Pad;
    // Hardware model identifier as a phone reports it ("iPad7,5", "iPhone10,3"); the machine's
    // architecture ("x86_64", "aarch64") by default.
    std::string modelIdentifier;
    std::string systemName;
    // Dotted version text such as "12.4.1".
    std::string systemVersion;
    // Screen size in points, in the orientation the screens are shown.
    DeviceScreenSize screenSize{1024, 768};
    double screenScale = 2;
    DeviceInsets safeAreaInsets;
    // The system's first preferred language as a language tag ("zh-Hans", "en-US"); from the locale
    // settings of the process by default ("en" when none is set).
    std::string preferredLanguage;

    friend bool operator==(const DeviceFacts&, const DeviceFacts&) = default;
};

// The process-wide device facts. Safe to read and set from any thread.
class Device {
public:
    // The Linux machine: pad idiom, a 1024 x 768 screen at scale 2 without insets, the machine's
    // architecture as model identifier, "Linux" and the kernel's numeric release as system, and the
    // language of LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the first set) as preferred language.
    static DeviceFacts defaults();
    // A locale setting as a language tag: "zh_CN.UTF-8" gives "zh-CN", "C" and "POSIX" give "en";
    // LANGUAGE's list ("zh_CN:en") gives its first entry.
    static std::string languageTagFromLocale(std::string_view locale);

    static DeviceFacts current();
    static void set(DeviceFacts facts);
    static void reset();

    static DeviceIdiom idiom();
    static bool isPad();
    static std::string modelIdentifier();
    static std::string systemVersion();
    static DeviceScreenSize screenSize();
    static DeviceInsets safeAreaInsets();
};

// Installs device facts for a scope (a test) and puts the previous ones back afterwards.
class DeviceScope {
public:
    explicit DeviceScope(DeviceFacts facts);
    ~DeviceScope();
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;

private:
    DeviceFacts previous_;
};

}  // namespace qvt
