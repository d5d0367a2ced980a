#pragma once

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/ResourceBundle.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/Executor.h"

#include <boost/json/fwd.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class XOLLogs;

class MBProgressHUD;
class UIView;

// What the UI toolbox needs from its creator.
struct QVTLiveUIUtilServices {
    ClockPtr clock;              // toast clean-up and quiet period
    ExecutorPtr mainExecutor;    // overlay work
    std::shared_ptr<QVTLiveRoomManager> roomManager;  // the join date of the quiet period, the language
    std::shared_ptr<QVTAudioPlayerManager> audioPlayer;  // short sounds
    ResourceBundle resources = ResourceBundle::framework();  // sound files
    BundleInfo frameworkBundle = Bundle::framework();
    BundleInfo mainBundle;  // the host app: its version and identifier
    DeviceFacts device;
    // Where a missing sound is a line (the room UI's log); none: no lines.
    std::shared_ptr<XOLLogs> logs;
    // Forces the interface orientation, where the host offers that; none: nothing happens.
    std::function<void(long)> setOrientation;
};

// The room UI's toolbox: toasts (one at a time, quiet for 5 s around entering and leaving a class),
// the full-screen mask, short sounds, versions, trace ids and device names. The stateless questions
// (JSON, digests, dates, tables) are static.
class QVTLiveUIUtil {
public:
    static constexpr TimeInterval kToastDuration = 3;
    static constexpr TimeInterval kQuietPeriod = 5;
    // Texts of this many UTF-16 units or more go to the toast's detail label.
    static constexpr std::size_t kTitleLimit = 33;

    explicit QVTLiveUIUtil(QVTLiveUIUtilServices services);
    QVTLiveUIUtil(const QVTLiveUIUtil&) = delete;
    QVTLiveUIUtil& operator=(const QVTLiveUIUtil&) = delete;

    // ---- Feedback (toasts from any thread; the rest on the main thread) ----
    // A 3 s toast; nothing before the in-class flag was ever written or within 5 s after its last write.
    void showToastWithText(std::string_view text, const std::shared_ptr<UIView>& view);
    // A toast for `delayMiss` seconds, without the quiet period.
    void showToastWithText(std::string_view text, const std::shared_ptr<UIView>& view, int delayMiss);
    // The toast on screen (main thread); none when none is up.
    std::shared_ptr<MBProgressHUD> currentToast() const { return toast_; }
    // Told of each toast as it comes up (main thread), so the room can keep it clear of its animations.
    void setToastShownHandler(std::function<void()> handler) { toastShown_ = std::move(handler); }

    void showMaskViewWithText(std::string_view text, const std::shared_ptr<UIView>& superView);
    void hideMaskView();
    std::shared_ptr<UIView> currentMask() const { return mask_; }

    // Plays "<name>.<extension>" of the framework's resources once (sounds overlap); false when there
    // is no such file or it does not play.
    bool playSound(std::string_view name, std::string_view extension);
    bool playSound(std::string_view name, std::string_view extension, std::string_view bundleName);
    // Stops the most recently started sound, whatever the name.
    void stopSound(std::string_view name, std::string_view extension);

    void interfaceOrientation(long orientation) const;
    static double getScalingRatio() { return 1.0; }

    // ---- Identity ----
    std::string getSDKVersion() const { return services_.frameworkBundle.shortVersion; }
    std::string getAppVersion() const { return services_.mainBundle.shortVersion; }
    std::string getAppIdentifier() const { return services_.mainBundle.identifier; }
    // "iOS_<SDK version>_<random unsigned 32-bit number>", new per call.
    std::string traceId() const;
    std::string getCurrentDevicePlatform() const { return devicePlatformName(services_.device.modelIdentifier); }
    std::string get_iPadUserAgent() const { return iPadUserAgentForSystemVersion(services_.device.systemVersion); }
    std::string getPreferredLanguage() const;

    // ---- Stateless ----
    static void addShadowView(const std::shared_ptr<UIView>& shadowView, const std::shared_ptr<UIView>& view);
    // The UI's own device-name table; an unknown identifier as it is, a blank one as the empty text.
    static std::string devicePlatformName(std::string_view machine);
    // The help page's user agent for a dotted system version ("12.4.1" gives "CPU OS 12_4").
    static std::string iPadUserAgentForSystemVersion(std::string_view systemVersion);
    static bool isBlankString(const std::optional<std::string>& text);
    // Pretty JSON without line breaks for an object or a list; none (silently) for anything else.
    static std::optional<std::string> jsonWithData(const boost::json::value& value);
    // The same without the up-front test: what cannot be written is logged.
    static std::optional<std::string> jsonNoInvalidWithData(const boost::json::value& value,
                                                            const std::shared_ptr<XOLLogs>& logs = nullptr);
    // The object or list a JSON text holds; none (with an error line) for text that does not parse
    // or holds a bare value, none silently for no text.
    static std::optional<boost::json::value> dictionaryWithJson(const std::optional<std::string>& text,
                                                                const std::shared_ptr<XOLLogs>& logs = nullptr);
    static std::optional<boost::json::value> dictionaryNoInvalidWithJson(const std::optional<std::string>& text) {
        return dictionaryWithJson(text);
    }
    static std::optional<std::string> getFileMD5WithPath(std::string_view path);
    // Uniform in [from, to], computed in 64 bits so no range overflows; `from` when to < from.
    static std::int64_t getRandomNumber(std::int64_t from, std::int64_t to);
    static std::string netStatusFormQuality(unsigned quality);
    static int classModeTransfromLessonType(long lessonType);
    // The moment (Unix seconds) in the device's zone and locale with `format`.
    static std::string stringDate(TimeInterval date, std::string_view format);
    // "yyyy-MM-dd HH:mm:ss" (calendar year, numeric month) in the device's zone.
    static std::string dateToString(TimeInterval date);
    // The moment a dateToString text names (read in the device's zone); none when it does not match.
    static std::optional<TimeInterval> stringToDate(std::string_view text);
    // The moment plus the device zone's offset from GMT at that moment (a "local" clock reading).
    static std::optional<TimeInterval> dateToLocalDate(std::optional<TimeInterval> date);
    static std::optional<TimeInterval> timeIntervalToLocalDate(TimeInterval seconds);

private:
    void showToastOnMain(const std::string& text, const std::shared_ptr<UIView>& view, TimeInterval duration);
    void onMain(std::function<void()> task);

    QVTLiveUIUtilServices services_;
    std::shared_ptr<MBProgressHUD> toast_;
    std::function<void()> toastShown_;
    std::shared_ptr<UIView> mask_;
    // Lets queued work find out the toolbox is gone.
    std::shared_ptr<QVTLiveUIUtil*> alive_;
};

}  // namespace qvt
