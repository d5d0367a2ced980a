#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvt {

// Core environments, the index of every per-environment table.
enum QVTCoreEnvType : std::uint64_t {
    QVTCoreEnvProduction = 0,
    QVTCoreEnvPreRelease = 1,
    QVTCoreEnvTest = 2,
    QVTCoreEnvDevelopment = 3,
};

inline constexpr std::size_t kQVTEnvironmentCount = 4;

// The host numbers environments the other way round (0 development ... 3 production); above 3 is
// production, for the core and the UI alike, so a class never mixes environments.
constexpr std::uint64_t QVTCoreEnvFromHostEnv(std::uint64_t hostEnv) { return hostEnv > 3 ? 0 : 3 - hostEnv; }

// A per-environment table whose entries are deployment settings. The entry for an environment is
// what Settings holds under "<name>_<env>" (e.g. "APIHost_2", or the environment variable
// QVT_APIHost_2), else under "<name>" (one value for every environment), else the built-in default.
class QVTSettingTable {
public:
    constexpr QVTSettingTable(std::string_view name, std::array<std::string_view, kQVTEnvironmentCount> defaults)
        : name_(name), defaults_(defaults) {}

    // The empty text for an environment outside the table.
    std::string operator[](std::uint64_t env) const;
    constexpr std::string_view name() const { return name_; }
    constexpr std::string_view defaultValue(std::uint64_t env) const {
        return env < kQVTEnvironmentCount ? defaults_[env] : std::string_view();
    }

private:
    std::string_view name_;
    std::array<std::string_view, kQVTEnvironmentCount> defaults_;
};

// One deployment setting: what Settings holds under `name`, else the built-in default.
class QVTSettingText {
public:
    constexpr QVTSettingText(std::string_view name, std::string_view fallback) : name_(name), fallback_(fallback) {}
    std::string value() const;
    operator std::string() const { return value(); }
    constexpr std::string_view name() const { return name_; }

private:
    std::string_view name_;
    std::string_view fallback_;
};

// Base addresses (scheme and host) per core environment.
inline constexpr QVTSettingTable kQVTAPIHost{
    "APIHost",
    {"https://api.qvtlive.example", "https://pre-api.qvtlive.example", "https://test-api.qvtlive.example",
     "https://dev-api.qvtlive.example"}};
inline constexpr QVTSettingTable kQVTLeaderboardServerHost{
    "LeaderboardServerHost",
    {"https://leaderboard.qvtlive.example", "https://pre-leaderboard.qvtlive.example",
     "https://test-leaderboard.qvtlive.example", "https://dev-leaderboard.qvtlive.example"}};
// The report, second report and playback hosts are shared by production and pre-release, and by
// test and development.
inline constexpr QVTSettingTable kQVTDataReportServerHost{
    "DataReportServerHost",
    {"https://report.qvtlive.example", "https://report.qvtlive.example", "https://test-report.qvtlive.example",
     "https://test-report.qvtlive.example"}};
// A bare host name, without scheme.
inline constexpr QVTSettingTable kQVTXOLReportServerHost{
    "XOLReportServerHost",
    {"xol-report.qvtlive.example", "xol-report.qvtlive.example", "test-xol-report.qvtlive.example",
     "test-xol-report.qvtlive.example"}};
inline constexpr QVTSettingTable kQVTPlaybackServerHost{
    "PlaybackServerHost",
    {"https://playback.qvtlive.example", "https://playback.qvtlive.example", "https://test-playback.qvtlive.example",
     "https://test-playback.qvtlive.example"}};
inline constexpr QVTSettingTable kQVTQuestionServerHost{
    "QuestionServerHost",
    {"https://question.qvtlive.example", "https://pre-question.qvtlive.example",
     "https://test-question.qvtlive.example", "https://dev-question.qvtlive.example"}};

// The quiz answer page of an ended class (its address carries its own query; the page is told it
// replays) and the interaction-record service. Index 0 is production; 1 to 3 share the test deployment.
inline constexpr QVTSettingTable kZRQVTClassInQuestionInteractHost{
    "ClassInQuestionInteractHost",
    {"https://question.qvtlive.example/question/answer-new?playback=1",
     "https://test-question.qvtlive.example/question/answer-new?playback=1",
     "https://test-question.qvtlive.example/question/answer-new?playback=1",
     "https://test-question.qvtlive.example/question/answer-new?playback=1"}};
inline constexpr QVTSettingTable kZRQVTInteractUploadAPIHost{
    "InteractUploadAPIHost",
    {"https://interact.qvtlive.example", "https://test-interact.qvtlive.example",
     "https://test-interact.qvtlive.example", "https://test-interact.qvtlive.example"}};

// The app key that signs object-storage token requests (23 letters and digits, one value for every
// environment). A setting: the built-in value only serves local runs.
inline constexpr QVTSettingTable kQVTOssAppKey{
    "OssAppKey",
    {"QVTLocalDevOssAppKey000", "QVTLocalDevOssAppKey000", "QVTLocalDevOssAppKey000", "QVTLocalDevOssAppKey000"}};

// Object-storage app ids of log uploads and playback downloads.
inline constexpr std::array<std::string_view, kQVTEnvironmentCount> kQVTOssLogAppId{"2001", "2001", "2001", "2001"};
inline constexpr std::array<std::string_view, kQVTEnvironmentCount> kQVTOssPlaybackAppId{"2003", "2003", "2002",
                                                                                         "2002"};

// The request-signing secret (32 letters and digits), the same on client and service. A setting:
// the built-in value only serves local runs.
inline constexpr QVTSettingText kQVTAPISecretKey{"APISecretKey", "QVTLocalDevSigningSecret00000000"};

// API paths, appended to a base address.
inline constexpr std::string_view kQVTAPIUserInfoPath = "/service/ini/user";
inline constexpr std::string_view kQVTAPIClassInfoPath = "/service/ini/class";
inline constexpr std::string_view kQVTAPIIMInfoPath = "/service/chat";
inline constexpr std::string_view kQVTAPIUploadLogPath = "/tool/clientcontroldebug";
inline constexpr std::string_view kQVTAPIFetchPlaybackPath = "/stream/info";
inline constexpr std::string_view kQVTAPIFetchPlaybackStatusPath = "/replay/status";
inline constexpr std::string_view kQVTAPIOssTockenPath = "/tool/sts/gettoken";
inline constexpr std::string_view kQVTQuestionPath = "/question/answer";
inline constexpr std::string_view kQVTRollCallPath = "/roll/stusign";
inline constexpr std::string_view kQVTAPIRegister = "/roll/addstudent";
// No leading "/".
inline constexpr std::string_view kQVTAPIPointPath = "interaction/point";

}  // namespace qvt
