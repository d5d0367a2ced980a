/*
 * Keeps the state shared by the courseware kinds: which address is in use, where the backup
 * rotation stands and how long the next retry waits. After a failure a kind reads retryInterval()
 * for the delay and getBackUpUrl() for the address; both advance stored state, so each should be
 * called once per retry. The rest checks addresses, forwards load events to a weakly held delegate
 * and builds errors under the domain of each kind.
 */
#include "CourseWareSDK/QVTCourseWare.h"

#include "Base/Core/StringUtils.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

namespace qvt {

namespace {

// The order in these tables follows the error enums, whose codes start at 1: the third web text
// belongs to QVTWebCourseWareErrorEmptyURL, which is 3.
constexpr std::string_view kAVTexts[] = {"空音视频地址", "未知错误"};
constexpr std::string_view kImageTexts[] = {"空图片地址", "未知错误"};
constexpr std::string_view kWebTexts[] = {"JS内部错误", "webViewWebContentProcessDidTerminate", "空网页地址",
                                          "地址scheme为空", "未知错误"};
constexpr QVTErrorCategory kAVErrors{QVTErrorDomain::AVCourseWare, kAVTexts};
constexpr QVTErrorCategory kImageErrors{QVTErrorDomain::ImageCourseWare, kImageTexts};
constexpr QVTErrorCategory kWebErrors{QVTErrorDomain::WebCourseWare, kWebTexts};

std::string lower(std::string_view text) {
    std::string out(text);
    // Taking unsigned char matters, as std::tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

bool QVTCourseWareIsUsableURL(std::string_view url, bool allowFile) {
    if (qvt_isBlankString(url)) return false;
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return false;
    const std::string scheme = lower(parsed->scheme());
    if (scheme == "http" || scheme == "https") return !parsed->encoded_host().empty();
    return allowFile && scheme == "file";
}

QVTCourseWare::QVTCourseWare() = default;

QVTCourseWare::~QVTCourseWare() {
    if (view_) view_->removeFromSuperview();
}

void QVTCourseWare::setUsingOfflineUrl(bool using_) {
    usingOfflineUrl_ = using_;
    // Passing false leaves the other flag alone, so both can be false, which is also the state
    // while a backup address is in use.
    if (using_) usingMainUrl_ = false;
}

void QVTCourseWare::setUsingMainUrl(bool using_) {
    usingMainUrl_ = using_;
    if (using_) usingOfflineUrl_ = false;
}

UIViewPtr QVTCourseWare::view() {
    if (!view_) {
        view_ = std::make_shared<UIView>();
        view_->setBackgroundColor(UIColor::clearColor());
    }
    return view_;
}

unsigned QVTCourseWare::retryInterval() {
    // Returns the old value and stores the next one. A value set from outside is handed out once
    // as it is: 20 gives 20, then 8, and 7 gives 7, 9, 8.
    const unsigned value = retryInterval_;
    if (value < 2) {
        retryInterval_ = value + 1;
    } else if (value < 8) {
        retryInterval_ = value + 2;
    } else {
        retryInterval_ = 8;
    }
    return value;
}

std::optional<std::string> QVTCourseWare::getBackUpUrl() {
    // With two backups and index 0, calls give backup 1, backup 2, the main URL, then backup 1
    // again. While the offline copy is in use the backups are skipped once: the main URL comes
    // first and an index still within the list stays put.
    if (!usingOfflineUrl_ && backUpIndex_ < backUpUrls_.size()) {
        std::string next = backUpUrls_[backUpIndex_];
        ++backUpIndex_;
        usingOfflineUrl_ = false;
        usingMainUrl_ = false;
        return next;
    }
    if (backUpIndex_ >= backUpUrls_.size()) backUpIndex_ = 0;
    usingOfflineUrl_ = false;
    usingMainUrl_ = true;
    return url_;
}

std::optional<std::string> QVTCourseWare::nextUsableBackUpUrl() {
    // One full round visits every backup and the main URL once.
    const std::size_t round = backUpUrls_.size() + 1;
    // The bound ends the search when no address is usable, since the rotation itself never ends.
    for (std::size_t i = 0; i < round; ++i) {
        auto next = getBackUpUrl();
        if (next && QVTCourseWareIsUsableURL(*next)) return next;
    }
    return std::nullopt;
}

void QVTCourseWare::notifyWillLoad() {
    if (auto delegate = delegate_.lock()) delegate->courseWareWillLoad(*this);
}

void QVTCourseWare::notifyDidLoad(const std::optional<QVTError>& error) {
    // The locked pointer keeps the delegate alive during the call, even if its owner lets go
    // meanwhile.
    if (auto delegate = delegate_.lock()) delegate->courseWareDidLoad(*this, error);
}

std::string QVTCourseWareErrors::avCourseWareErrorDescriptionWithCode(std::uint64_t code) {
    return std::string(kAVErrors.errorDescription(static_cast<std::int64_t>(code)));
}
std::string QVTCourseWareErrors::imageCourseWareErrorDescriptionWithCode(std::uint64_t code) {
    return std::string(kImageErrors.errorDescription(static_cast<std::int64_t>(code)));
}
std::string QVTCourseWareErrors::webCourseWareErrorDescriptionWithCode(std::uint64_t code) {
    return std::string(kWebErrors.errorDescription(static_cast<std::int64_t>(code)));
}
QVTError QVTCourseWareErrors::avCourseWareErrorWithErrorCode(std::uint64_t code) {
    return kAVErrors.errorWithCode(static_cast<std::int64_t>(code));
}
QVTError QVTCourseWareErrors::imageCourseWareErrorWithErrorCode(std::uint64_t code) {
    return kImageErrors.errorWithCode(static_cast<std::int64_t>(code));
}
QVTError QVTCourseWareErrors::webCourseWareErrorWithErrorCode(std::uint64_t code) {
    return kWebErrors.errorWithCode(static_cast<std::int64_t>(code));
}
// Only the domain changes here, so these codes need not be in the enums: a failed picture download
// can carry 404.
QVTError QVTCourseWareErrors::avCourseWareErrorWithNSError(std::int64_t code, boost::json::object userInfo) {
    return QVTError(std::string(QVTErrorDomain::AVCourseWare), code, std::move(userInfo));
}
QVTError QVTCourseWareErrors::imageCourseWareErrorWithNSError(std::int64_t code, boost::json::object userInfo) {
    return QVTError(std::string(QVTErrorDomain::ImageCourseWare), code, std::move(userInfo));
}
QVTError QVTCourseWareErrors::webCourseWareErrorWithNSError(std::int64_t code, boost::json::object userInfo) {
    return QVTError(std::string(QVTErrorDomain::WebCourseWare), code, std::move(userInfo));
}

}  // namespace qvt
