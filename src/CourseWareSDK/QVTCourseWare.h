#pragma once

// What every courseware kind shares: its addresses (main, backups, offline copy), which one is in use,
// the growing retry delay, the view that is shown, and the delegate that hears each load attempt.

#include "Base/Core/QVTError.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTCourseWare;

// Every operation is optional (empty default body).
class QVTCourseWareDelegate {
public:
    virtual ~QVTCourseWareDelegate() = default;
    // A load attempt starts (first load, retry, reload).
    virtual void courseWareWillLoad(QVTCourseWare& courseWare) { (void)courseWare; }
    // The attempt ended: no error on success.
    virtual void courseWareDidLoad(QVTCourseWare& courseWare, const std::optional<QVTError>& error) {
        (void)courseWare, (void)error;
    }
};

// Whether a text may be loaded as a courseware address: an absolute http(s) URL, or a file URL when
// `allowFile` (only the offline cache hands out file URLs).
bool QVTCourseWareIsUsableURL(std::string_view url, bool allowFile = false);

class QVTCourseWare : public std::enable_shared_from_this<QVTCourseWare> {
public:
    QVTCourseWare();
    virtual ~QVTCourseWare();
    QVTCourseWare(const QVTCourseWare&) = delete;
    QVTCourseWare& operator=(const QVTCourseWare&) = delete;

    bool isUsingOfflineUrl() const { return usingOfflineUrl_; }
    // true also clears usingMainUrl.
    void setUsingOfflineUrl(bool using_);
    bool isUsingMainUrl() const { return usingMainUrl_; }
    // true also clears usingOfflineUrl.
    void setUsingMainUrl(bool using_);

    // What is shown; a plain clear view on first read unless a kind gives its own.
    virtual UIViewPtr view();
    void setView(UIViewPtr view) { view_ = std::move(view); }

    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    const std::vector<std::string>& backUpUrls() const { return backUpUrls_; }
    void setBackUpUrls(std::vector<std::string> urls) { backUpUrls_ = std::move(urls); }
    const std::optional<std::string>& offlineUrl() const { return offlineUrl_; }
    void setOfflineUrl(std::optional<std::string> url) { offlineUrl_ = std::move(url); }
    std::size_t backUpIndex() const { return backUpIndex_; }
    void setBackUpIndex(std::size_t index) { backUpIndex_ = index; }

    std::shared_ptr<QVTCourseWareDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<QVTCourseWareDelegate> delegate) { delegate_ = std::move(delegate); }

    // The delay of the retry to schedule now, in seconds; reading it advances the stored value
    // (0, 1, 2, 4, 6, 8, 8, …). Never reset during the courseware's life.
    unsigned retryInterval();
    void setRetryInterval(unsigned seconds) { retryInterval_ = seconds; }

    // The address to try after a failure (backup 1, 2, …, then the main URL, round and round); updates
    // the flags and the index. None when the main URL is missing and no backup remains.
    std::optional<std::string> getBackUpUrl();
    // The next address that `QVTCourseWareIsUsableURL` accepts, skipping unusable ones, at most one full
    // round of the rotation; none when the round holds no usable address (the caller stops retrying).
    std::optional<std::string> nextUsableBackUpUrl();

protected:
    void notifyWillLoad();
    void notifyDidLoad(const std::optional<QVTError>& error);
    // The retry's weak handle.
    template <class T>
    std::weak_ptr<T> weakSelf() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    UIViewPtr view_;

private:
    bool usingOfflineUrl_ = false;
    bool usingMainUrl_ = true;
    std::optional<std::string> url_;
    std::vector<std::string> backUpUrls_;
    std::optional<std::string> offlineUrl_;
    std::size_t backUpIndex_ = 0;
    std::weak_ptr<QVTCourseWareDelegate> delegate_;
    unsigned retryInterval_ = 0;
};

using QVTCourseWarePtr = std::shared_ptr<QVTCourseWare>;

// The error categories of the kinds that can fail. Descriptions are empty for code 0 and codes past the
// table; errors are made for any code.
struct QVTCourseWareErrors {
    static std::string avCourseWareErrorDescriptionWithCode(std::uint64_t code);
    static std::string imageCourseWareErrorDescriptionWithCode(std::uint64_t code);
    static std::string webCourseWareErrorDescriptionWithCode(std::uint64_t code);
    static QVTError avCourseWareErrorWithErrorCode(std::uint64_t code);
    static QVTError imageCourseWareErrorWithErrorCode(std::uint64_t code);
    static QVTError webCourseWareErrorWithErrorCode(std::uint64_t code);
    // The platform error's code and user information under the kind's domain.
    static QVTError avCourseWareErrorWithNSError(std::int64_t code, boost::json::object userInfo);
    static QVTError imageCourseWareErrorWithNSError(std::int64_t code, boost::json::object userInfo);
    static QVTError webCourseWareErrorWithNSError(std::int64_t code, boost::json::object userInfo);
};

enum QVTWebCourseWareErrorCode : std::uint64_t {
    QVTWebCourseWareErrorScript = 1,
    QVTWebCourseWareErrorProcessTerminated = 2,
    QVTWebCourseWareErrorEmptyURL = 3,
    QVTWebCourseWareErrorNoScheme = 4,
    QVTWebCourseWareErrorUnknown = 5,
};
enum QVTAVCourseWareErrorCode : std::uint64_t { QVTAVCourseWareErrorEmptyURL = 1, QVTAVCourseWareErrorUnknown = 2 };
enum QVTImageCourseWareErrorCode : std::uint64_t {
    QVTImageCourseWareErrorEmptyURL = 1,
    QVTImageCourseWareErrorUnknown = 2,
};

}  // namespace qvt
