/*
 * Gathers the room's UI helpers: toasts, a dimming mask, sounds, and conversions for dates, JSON,
 * device names and status values. The stateful helpers reach the outside through the services
 * given at construction, and sounds and orientation do nothing when their service is absent. Toast
 * requests are passed to the main executor, and a liveness token lets queued work notice that the
 * object is gone. The conversions in the second half use no member state; random numbers and
 * report dates share per-thread objects instead.
 */
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"

#include "Base/Core/JSONUtils.h"
#include "Base/Core/QVTFileTool.h"
#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Graphics/Utf8.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIBezierPath.h"
#include "Platform/UIKit/UILabel.h"

#include <array>
#include <charconv>
#include <ctime>
#include <random>
#include <utility>

namespace qvt {
namespace {

// One engine per thread, seeded on its first use there, so draws need no lock.
std::mt19937_64& randomEngine() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

struct DeviceName {
    std::string_view machine;
    std::string_view name;
};

// Searched from the top for an exact match. The identifiers follow no rule that could replace the
// table: "iPhone7,2" is the iPhone6 and "iPhone7,1" the iPhone6Plus.
constexpr DeviceName kDeviceNames[] = {
    {"iPhone1,1", "iPhone2G"},     {"iPhone1,2", "iPhone3G"},       {"iPhone2,1", "iPhone3GS"},
    {"iPhone3,1", "iPhone4"},      {"iPhone3,2", "iPhone4"},        {"iPhone3,3", "iPhone4"},
    {"iPhone4,1", "iPhone4S"},     {"iPhone5,1", "iPhone5"},        {"iPhone5,2", "iPhone5"},
    {"iPhone5,3", "iPhone5c"},     {"iPhone5,4", "iPhone5c"},       {"iPhone6,1", "iPhone5s"},
    {"iPhone6,2", "iPhone5s"},     {"iPhone7,2", "iPhone6"},        {"iPhone7,1", "iPhone6Plus"},
    {"iPhone8,1", "iPhone6s"},     {"iPhone8,2", "iPhone6sPlus"},   {"iPhone8,3", "iPhoneSE"},
    {"iPhone8,4", "iPhoneSE"},     {"iPhone9,1", "iPhone7"},        {"iPhone9,2", "iPhone7Plus"},
    {"iPhone10,1", "iPhone8"},     {"iPhone10,4", "iPhone8"},       {"iPhone10,2", "iPhone8Plus"},
    {"iPhone10,5", "iPhone8Plus"}, {"iPhone10,3", "iPhoneX"},       {"iPhone10,6", "iPhoneX"},
    {"iPad1,1", "iPad"},           {"iPad2,1", "iPad2"},            {"iPad2,2", "iPad2"},
    {"iPad2,3", "iPad2"},          {"iPad2,4", "iPad2"},            {"iPad3,1", "iPad3"},
    {"iPad3,2", "iPad3"},          {"iPad3,3", "iPad3"},            {"iPad3,4", "iPad4"},
    {"iPad3,5", "iPad4"},          {"iPad3,6", "iPad4"},            {"iPad4,1", "iPadAir"},
    {"iPad4,2", "iPadAir"},        {"iPad4,3", "iPadAir"},          {"iPad5,3", "iPadAir2"},
    {"iPad5,4", "iPadAir2"},       {"iPad2,5", "iPadmini1G"},       {"iPad2,6", "iPadmini1G"},
    {"iPad2,7", "iPadmini1G"},     {"iPad4,4", "iPadmini2"},        {"iPad4,5", "iPadmini2"},
    {"iPad4,6", "iPadmini2"},      {"iPad4,7", "iPadmini3"},        {"iPad4,8", "iPadmini3"},
    {"iPad4,9", "iPadmini3"},      {"iPad5,1", "iPadmini4"},        {"iPad5,2", "iPadmini4"},
    {"iPad6,3", "iPadPro97"},      {"iPad6,4", "iPadPro97"},        {"iPad6,11", "iPadPro97"},
    {"iPad6,12", "iPadPro97"},     {"iPad6,7", "iPadPro129"},       {"iPad6,8", "iPadPro129"},
    {"iPad7,1", "iPadPro1292"},    {"iPad7,2", "iPadPro1292"},      {"iPad7,3", "iPadPro105"},
    {"iPad8,1", "iPadPro113"},     {"iPad8,2", "iPadPro113"},       {"iPad8,3", "iPadPro113"},
    {"iPad8,4", "iPadPro113"},     {"iPad8,5", "iPadPro1293"},      {"iPad8,6", "iPadPro1293"},
    {"iPad8,7", "iPadPro1293"},    {"iPad8,8", "iPadPro1293"},      {"i386", "iPhoneSimulator"},
    {"x86_64", "iPhoneSimulator"},
};

// One fixed pattern for the report dates: the calendar year ("yyyy", not the week-year "YYYY") with
// numeric months, so the text never depends on the device's language.
constexpr std::string_view kReportDatePattern = "yyyy-MM-dd HH:mm:ss";

// Built on a thread's first call and reused afterwards; no two threads share a formatter.
DateFormatter& reportDateFormatter() {
    thread_local std::unique_ptr<DateFormatter> formatter;
    if (!formatter) {
        formatter = std::make_unique<DateFormatter>();
        // The fixed locale belongs to the fixed pattern: under a user's locale, the region's
        // calendar or a 12-hour setting could change the text.
        formatter->setLocaleIdentifier("en_US_POSIX");
        formatter->setDateFormat(std::string(kReportDatePattern));
    }
    return *formatter;
}

// Seconds east of UTC at that date, not today, so daylight saving counts as it stood then. UTC+8
// gives 28800; a date that cannot be converted gives 0, as if the device were on UTC.
long gmtOffsetAt(TimeInterval date) {
    const auto t = static_cast<std::time_t>(date);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

// The token holds a plain pointer to this object and dies with it. Delayed work keeps only a weak
// reference to the token, so the object itself need not be owned by a shared_ptr.
QVTLiveUIUtil::QVTLiveUIUtil(QVTLiveUIUtilServices services)
    : services_(std::move(services)), alive_(std::make_shared<QVTLiveUIUtil*>(this)) {}

// Runs the task before returning when already on the main executor, otherwise queues it; a caller
// elsewhere cannot count on the effect being visible on return.
void QVTLiveUIUtil::onMain(std::function<void()> task) {
    if (services_.mainExecutor->isCurrent()) {
        task();
        return;
    }
    services_.mainExecutor->post([alive = std::weak_ptr<QVTLiveUIUtil*>(alive_), task = std::move(task)] {
        // Tested when the task runs, not when it is queued, because the task captures a raw this
        // that may have been destroyed in between.
        if (alive.lock()) task();
    });
}

void QVTLiveUIUtil::showToastWithText(std::string_view text, const std::shared_ptr<UIView>& view) {
    // Without a joinDate the toast is dropped, and so is one that comes less than kQuietPeriod
    // after it. Leaving a class also rewrites joinDate and so starts a new quiet period.
    const auto joinDate = services_.roomManager ? services_.roomManager->joinDate() : std::nullopt;
    if (!joinDate || services_.clock->now() < *joinDate + kQuietPeriod) return;
    onMain([this, text = std::string(text), view] { showToastOnMain(text, view, kToastDuration); });
}

void QVTLiveUIUtil::showToastWithText(std::string_view text, const std::shared_ptr<UIView>& view, int delayMiss) {
    // This overload skips the quiet period. delayMiss is the time the toast stays up, not a wait
    // before it appears. The text is copied because the caller's view may not outlive the queue.
    onMain([this, text = std::string(text), view, delayMiss] { showToastOnMain(text, view, delayMiss); });
}

void QVTLiveUIUtil::showToastOnMain(const std::string& text, const std::shared_ptr<UIView>& view,
                                    TimeInterval duration) {
    // Returns before the old toast is touched, so a call without a view leaves the current one on
    // screen.
    if (!view) return;
    // Only one toast shows at a time; the old one goes without a fade so that the two do not
    // overlap.
    if (toast_) toast_->hideAnimated(false);
    auto hud = MBProgressHUD::showHUDAddedTo(view, true);
    hud->setMode(MBProgressHUDMode::Text);
    hud->setContentColor(UIColor::whiteColor());
    hud->bezelView()->setBackgroundColor(UIColor::blackColor());
    // Touches pass through to the room while the toast is up.
    hud->setUserInteractionEnabled(false);
    // Without this the hidden HUD would stay in the view's hierarchy, one more for each toast.
    hud->removeFromSuperViewOnHide = true;
    hud->minShowTime = 0.5;
    // Cleaned before it is measured, so the length test sees the text that is really shown.
    const std::string shown = utf8::sanitize(text);
    // Text below the limit goes into the title label; from the limit on it goes into the details
    // label, which can wrap over several lines. The count is in UTF-16 units, so most emoji count
    // as two.
    if (utf8::utf16Length(shown) < kTitleLimit) {
        hud->label()->setText(shown);
    } else {
        hud->label()->setText(std::string());
        hud->detailsLabel()->setText(shown);
    }
    hud->setAlpha(0.8);
    hud->hideAnimated(true, duration);
    toast_ = hud;
    if (toastShown_) toastShown_();
    // Forget it when its time is up, unless a newer toast has taken its place.
    services_.clock->schedule(services_.clock->now() + duration, services_.mainExecutor,
                              [alive = std::weak_ptr<QVTLiveUIUtil*>(alive_), shown = std::weak_ptr<MBProgressHUD>(hud)] {
                                  auto self = alive.lock();
                                  if (!self) return;
                                  auto& toast = (*self)->toast_;
                                  // If toast A is due to end at 12 and B replaces it at 11, A's
                                  // timer finds B here and leaves it; B's own timer clears it
                                  // later.
                                  if (toast && toast == shown.lock()) toast.reset();
                              });
}

void QVTLiveUIUtil::showMaskViewWithText(std::string_view text, const std::shared_ptr<UIView>& superView) {
    // Runs before the check of superView, so at most one mask exists and a call with a null view
    // simply hides the old one.
    hideMaskView();
    if (!superView) return;
    const CGRect bounds = superView->bounds();
    auto mask = std::make_shared<UIView>(bounds);
    mask->setBackgroundColor(UIColor::blackColor());
    mask->setAlpha(0.5);
    // It dims the room while the media reconnect but takes no touches: a reconnect that never ends
    // (no media service) must not leave the student without the back button.
    mask->setUserInteractionEnabled(false);
    const CGFloat w = bounds.size.width, h = bounds.size.height;
    // A strip 40 high across the full width, centred vertically: a height of 320 puts its top at
    // 140. It is computed once from the current bounds and does not follow a later resize.
    auto label = std::make_shared<UILabel>(CGRectMake(0, (h - 40) / 2, w, 40));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFont(UIFont::systemFontOfSize(24));
    label->setText(std::string(text));
    mask->addSubview(label);
    superView->addSubview(mask);
    mask_ = mask;
}

void QVTLiveUIUtil::hideMaskView() {
    if (!mask_) return;
    mask_->removeFromSuperview();
    mask_.reset();
}

// False covers every failure alike: no player, no such file, or a sound that does not start.
bool QVTLiveUIUtil::playSound(std::string_view name, std::string_view extension) {
    if (!services_.audioPlayer) return false;
    const auto path = services_.resources.pathForResource(name, extension);
    if (!path) {
        if (services_.logs) QVT_LOG_ERROR(services_.logs, "sound {}.{} not found", name, extension);
        return false;
    }
    return services_.audioPlayer->playShortAudio(*path);
}

bool QVTLiveUIUtil::playSound(std::string_view name, std::string_view extension, std::string_view bundleName) {
    if (!services_.audioPlayer) return false;
    const auto bundle = services_.resources.subBundle(bundleName);
    // A missing bundle and a missing file both end as an empty path, so one log line serves both.
    const auto path = bundle ? bundle->pathForResource(name, extension) : std::nullopt;
    if (!path) {
        if (services_.logs) QVT_LOG_ERROR(services_.logs, "sound {}.{} not found in {}", name, extension, bundleName);
        return false;
    }
    return services_.audioPlayer->playShortAudio(*path);
}

void QVTLiveUIUtil::stopSound(std::string_view name, std::string_view extension) {
    if (!services_.audioPlayer) return;
    // The name does not select a sound: stopShortAudio ignores the path and stops the newest one.
    services_.audioPlayer->stopShortAudio(std::string(name) + "." + std::string(extension));
}

void QVTLiveUIUtil::interfaceOrientation(long orientation) const {
    if (services_.setOrientation) services_.setOrientation(orientation);
}

std::string QVTLiveUIUtil::traceId() const {
    // Keeps the low 32 bits of the draw, so the suffix lies between 0 and 4294967295.
    const auto r = static_cast<std::uint32_t>(randomEngine()());
    return "iOS_" + getSDKVersion() + "_" + std::to_string(r);
}

std::string QVTLiveUIUtil::getPreferredLanguage() const {
    return services_.roomManager ? services_.roomManager->getLanguageString()
                                 : std::string(QVTLiveRoomManager::kDefaultLanguage);
}

void QVTLiveUIUtil::addShadowView(const std::shared_ptr<UIView>& shadowView, const std::shared_ptr<UIView>& view) {
    if (!shadowView || !view) return;
    // A view of zero width hides its shadow, and a later call with a real width shows it again.
    // The path below is built from the bounds at the time of the call, so a change of size needs
    // another call.
    shadowView->setHidden(view->frame().size.width == 0);
    auto& layer = *shadowView->layer();
    layer.setShadowColor(UIColor::colorWithHex(0x5A5A5A));
    layer.setShadowOffset({2, 3});
    layer.setShadowOpacity(0.3);
    layer.setShadowRadius(view->layer()->cornerRadius());
    const CGRect b = view->bounds();
    const auto X = static_cast<float>(b.origin.x), Y = static_cast<float>(b.origin.y);
    const auto W = static_cast<float>(b.size.width), H = static_cast<float>(b.size.height);
    const CGPoint start = shadowView->bounds().origin;
    UIBezierPath path;
    path.moveToPoint(start);
    // Each side bows outward: its control point lies 10 outside the middle, and a quadratic curve
    // reaches half of that. For a 100 by 50 view with both origins at zero, the top runs from
    // (0,0) to (100,0) through (50,-5).
    path.addQuadCurveToPoint({X + W, Y}, {X + W / 2, Y - 10});
    path.addQuadCurveToPoint({X + W, Y + H}, {X + W + 10, Y + H / 2});
    path.addQuadCurveToPoint({X, Y + H}, {X + W / 2, Y + H + 10});
    path.addQuadCurveToPoint(start, {X - 10, Y + H / 2});
    layer.setShadowPath(path);
}

std::string QVTLiveUIUtil::devicePlatformName(std::string_view machine) {
    if (qvt_isBlankString(machine)) return {};
    for (const auto& row : kDeviceNames)
        if (row.machine == machine) return std::string(row.name);
    // An identifier the table lacks is returned as it is, so newer devices still report something
    // usable.
    return std::string(machine);
}

std::string QVTLiveUIUtil::iPadUserAgentForSystemVersion(std::string_view version) {
    // Major and minor from the dotted parts themselves: reading the text as a double turns "13.7" into
    // 13.6999... and its tenths into 6.
    auto part = [&](std::size_t index) {
        // Skips one dot per index and reads digits up to the next non-digit. "13.7.1" gives 13 and
        // 7; "13" has no second part and gives 0, which makes "13_0".
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            const auto dot = version.find('.', start);
            if (dot == std::string_view::npos) return 0;
            start = dot + 1;
        }
        int value = 0;
        std::from_chars(version.data() + start, version.data() + version.size(), value);
        return value;
    };
    return "Mozilla/5.0 (iPad; CPU OS " + std::to_string(part(0)) + "_" + std::to_string(part(1)) +
           " like Mac OS X) AppleWebKit/604.1.34 (KHTML, like Gecko) Version/" + std::string(version) +
           " Mobile/15A5341f Safari/604.1";
}

bool QVTLiveUIUtil::isBlankString(const std::optional<std::string>& text) { return qvt_isBlankString(text); }

std::optional<std::string> QVTLiveUIUtil::jsonWithData(const boost::json::value& value) {
    // Checks the value first and returns none without a log line; jsonNoInvalidWithData leaves the
    // refusal to the conversion and can log it.
    if (!qvt_isValidJSONObject(value)) return std::nullopt;
    return jsonNoInvalidWithData(value);
}

std::optional<std::string> QVTLiveUIUtil::jsonNoInvalidWithData(const boost::json::value& value,
                                                                const std::shared_ptr<XOLLogs>& logs) {
    auto text = qvt_jsonWithDictionary(value);
    if (!text && logs) QVT_LOG_INFO(logs, "QVTUtil DataToJsonString, error={}", "not an object or a list of JSON values");
    return text;
}

std::optional<boost::json::value> QVTLiveUIUtil::dictionaryWithJson(const std::optional<std::string>& text,
                                                                    const std::shared_ptr<XOLLogs>& logs) {
    if (!text) return std::nullopt;
    auto value = qvt_convertFromJson(*text);
    // Accepts only an object or a list at the top level; a bare number or string is refused even
    // though it is valid JSON.
    if (!value || !(value->is_object() || value->is_array())) {
        if (logs) QVT_LOG_ERROR(logs, "{}", value ? "JSON text holds no object or list" : "JSON text does not parse");
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> QVTLiveUIUtil::getFileMD5WithPath(std::string_view path) {
    return QVTFileTool::getFileMD5WithPath(path);
}

std::int64_t QVTLiveUIUtil::getRandomNumber(std::int64_t from, std::int64_t to) {
    // The distribution requires its lower bound not to exceed the upper one, so an empty or
    // reversed range returns from. Otherwise both ends are possible: 1 and 6 give 1 to 6.
    if (to <= from) return from;
    std::uniform_int_distribution<std::int64_t> range(from, to);
    return range(randomEngine());
}

std::string QVTLiveUIUtil::netStatusFormQuality(unsigned quality) {
    static constexpr std::array<std::string_view, 7> kNames{"未知", "优", "良", "中", "差", "很差", "无"};
    // Values 0 to 6 pick their own name; from 7 on the answer is the same as for 2.
    return std::string(quality < kNames.size() ? kNames[quality] : "良");
}

// Lesson types 3 and 4 share one mode, and types not listed give 0.
int QVTLiveUIUtil::classModeTransfromLessonType(long lessonType) {
    switch (lessonType) {
        case 2: return 7;
        case 3:
        case 4: return 2;
        default: return 0;
    }
}

std::string QVTLiveUIUtil::stringDate(TimeInterval date, std::string_view format) {
    // A new formatter per call, since the format varies. No locale is set, unlike in
    // reportDateFormatter.
    DateFormatter formatter;
    formatter.setDateFormat(std::string(format));
    return formatter.stringFromDate(date);
}

// The pattern ends at whole seconds, so a fraction is lost when the text is read back with
// stringToDate.
std::string QVTLiveUIUtil::dateToString(TimeInterval date) { return reportDateFormatter().stringFromDate(date); }

std::optional<TimeInterval> QVTLiveUIUtil::stringToDate(std::string_view text) {
    // The formatter already reads the text in the device's zone: no second shift.
    return reportDateFormatter().dateFromString(text);
}

std::optional<TimeInterval> QVTLiveUIUtil::dateToLocalDate(std::optional<TimeInterval> date) {
    if (!date) return std::nullopt;
    // The result is a shifted value, not the same moment: read as UTC it shows the local clock
    // time. At UTC+8, 1000 becomes 29800. Passing it to dateToString would apply the zone twice.
    return *date + static_cast<TimeInterval>(gmtOffsetAt(*date));
}

std::optional<TimeInterval> QVTLiveUIUtil::timeIntervalToLocalDate(TimeInterval seconds) {
    // Zero stands for "no time" here, so it gives none rather than the start of the epoch.
    if (seconds == 0) return std::nullopt;
    return dateToLocalDate(seconds);
}

}  // namespace qvt
