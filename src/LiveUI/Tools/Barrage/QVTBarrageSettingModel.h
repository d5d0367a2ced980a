#pragma once

// The barrage settings (on or off, display area, text size, opacity), kept in one file in the app's
// documents folder. Every change rewrites the file in one atomic write; a file that is missing, does
// not parse or holds values out of range gives the defaults for those values. Main queue only.

#include "Base/Core/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

// Why a settings file's text was not read (its defaults are used instead).
inline constexpr std::string_view kQVTBarrageSettingsErrorDomain = "com.qvt.error.barragesettings";
enum QVTBarrageSettingsErrorCode : std::int64_t {
    QVTBarrageSettingsErrorTooLarge = 1,    // "file larger than the cap"
    QVTBarrageSettingsErrorNotJSON = 2,     // the parser's reason
    QVTBarrageSettingsErrorNotAnObject = 3, // "settings are no object"
};

class QVTBarrageSettingModel {
public:
    static constexpr const char* kFileName = "QVTBarrageSettingModel.data";

    struct Values {
        bool switchOn = true;
        std::int64_t type = 1;       // 1 top, 2 half screen, 3 full screen
        std::int32_t fontSize = 16;  // 12, 16 or 20 points
        double alphaSize = 100;      // opacity percent, 30 to 100
        friend bool operator==(const Values&, const Values&) = default;
    };

    // The settings of `documentsFolder` (the file is read once here and written back in range).
    static std::shared_ptr<QVTBarrageSettingModel> getData(const std::filesystem::path& documentsFolder);
    // The file's values, each checked: a value out of range or of the wrong kind gives its default.
    // An error when the text is not a settings object at all.
    static Result<Values> decode(std::string_view text);
    static std::string encode(const Values& values);

    explicit QVTBarrageSettingModel(std::filesystem::path file);
    QVTBarrageSettingModel(std::filesystem::path file, Values values);

    const std::filesystem::path& cachePath() const { return file_; }
    const Values& values() const { return values_; }
    bool switchOn() const { return values_.switchOn; }
    std::int64_t type() const { return values_.type; }
    std::int32_t fontSize() const { return values_.fontSize; }
    double alphaSize() const { return values_.alphaSize; }
    // Each setter stores the value (kept in range) and writes the file; a failed write keeps the value
    // in memory and answers false.
    bool setSwitchOn(bool on);
    bool setType(std::int64_t type);
    bool setFontSize(std::int32_t size);
    bool setAlphaSize(double alpha);
    bool saveModel() const;

private:
    std::filesystem::path file_;
    Values values_;
};

}  // namespace qvt
