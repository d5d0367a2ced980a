/*
 * Loads a picture into an image view and keeps trying other addresses when that fails. A load
 * checks the address, tells the delegate it will start, and hands the address to the loader; the
 * answer either sets the image or reports the error and schedules a delayed retry with the next
 * address of the rotation. A refused address is returned to the caller at once, before any
 * delegate call. The default loader reads file URLs directly and fetches other addresses through
 * the shared URL session.
 */
#include "CourseWareSDK/ImageCourseWare/QVTImageCourseWare.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "CourseWareSDK/QVTCourseWareLog.h"

#include <boost/url/parse.hpp>

#include <fstream>
#include <iterator>

namespace qvt {

namespace {

class HTTPImageLoader final : public QVTCourseWareImageLoader {
public:
    void loadImage(const std::string& url, Completion completion) override {
        auto parsed = boost::urls::parse_uri(url);
        if (parsed && parsed->scheme() == "file") {
            std::ifstream in(std::string(parsed->path()), std::ios::binary);
            ImageData bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The iterators read the stream's buffer and leave its state flags alone, so reaching
            // the end of the file does not count as a failure; `in` is false when the open failed.
            finish(bytes, in ? std::nullopt : std::optional<QVTError>(fileError()), std::move(completion));
            return;
        }
        URLRequest request(url);
        auto task = URLSession::shared()->dataTask(
            std::move(request), nullptr, nullptr,
            [completion = std::move(completion)](const HTTPURLResponse& response, const std::string& body,
                                                 const std::optional<QVTError>& error) mutable {
                if (error) {
                    completion(nullptr, error);
                    return;
                }
                // An HTTP failure status arrives without a transport error, so it is turned into
                // one here and its body never reaches the decoder; a 404 gives an error with code
                // 404.
                if (response.statusCode >= 400) {
                    completion(nullptr, QVTError("NSURLErrorDomain", response.statusCode,
                                                 {{std::string(NSLocalizedDescriptionKey),
                                                   "HTTP " + std::to_string(response.statusCode)}}));
                    return;
                }
                finish(ImageData(body.begin(), body.end()), std::nullopt, std::move(completion));
            });
        task->resume();
    }

private:
    static QVTError fileError() {
        return QVTError("NSURLErrorDomain", -1100, {{std::string(NSLocalizedDescriptionKey), "file does not exist"}});
    }
    // Both sources end here, so a file and a download fail alike when their bytes are not a
    // picture: code -1016 with the decoder's reason.
    static void finish(const ImageData& bytes, std::optional<QVTError> error, Completion completion) {
        if (error) {
            completion(nullptr, error);
            return;
        }
        std::string reason;
        auto image = UIImage::imageWithData(bytes, 1, &reason);
        if (!image) {
            completion(nullptr, QVTError("NSURLErrorDomain", -1016, {{std::string(NSLocalizedDescriptionKey), reason}}));
            return;
        }
        completion(std::move(image), std::nullopt);
    }
};

}  // namespace

std::shared_ptr<QVTCourseWareImageLoader> QVTCourseWareDefaultImageLoader() {
    static auto loader = std::make_shared<HTTPImageLoader>();
    return loader;
}

std::shared_ptr<QVTImageCourseWare> QVTImageCourseWare::make(std::shared_ptr<QVTCourseWareImageLoader> loader) {
    return std::make_shared<QVTImageCourseWare>(Token{}, loader ? std::move(loader) : QVTCourseWareDefaultImageLoader());
}

QVTImageCourseWare::QVTImageCourseWare(Token, std::shared_ptr<QVTCourseWareImageLoader> loader)
    : loader_(std::move(loader)) {}

QVTImageCourseWare::~QVTImageCourseWare() { retryCall_.cancel(); }

const std::shared_ptr<UIImageView>& QVTImageCourseWare::imageView() {
    // Made on first need, so an answer can set its image even if nobody has asked for the view
    // yet.
    if (!imageView_) imageView_ = std::make_shared<UIImageView>();
    return imageView_;
}

UIViewPtr QVTImageCourseWare::view() { return imageView(); }

std::optional<QVTError> QVTImageCourseWare::loadImageWithURL(const std::optional<std::string>& url) {
    QVT_LOG_INFO(courseWareLog(), "打开图片:{}", url.value_or("(null)"));
    if (!url) {
        QVT_LOG_ERROR(courseWareLog(), "加载图片 url为nil");
        return QVTCourseWareErrors::imageCourseWareErrorWithErrorCode(QVTImageCourseWareErrorEmptyURL);
    }
    if (qvt_isBlankString(*url)) {
        QVT_LOG_ERROR(courseWareLog(), "加载图片 url absoluteString 为空");
        return QVTCourseWareErrors::imageCourseWareErrorWithErrorCode(QVTImageCourseWareErrorEmptyURL);
    }
    // Outside text never becomes a file read: file URLs only for the offline copy.
    if (!QVTCourseWareIsUsableURL(*url, isUsingOfflineUrl())) {
        QVT_LOG_ERROR(courseWareLog(), "加载图片 url scheme 不支持");
        return QVTCourseWareErrors::imageCourseWareErrorWithErrorCode(QVTImageCourseWareErrorEmptyURL);
    }
    // Holds the object until the call returns, since the delegate may release the last owner in
    // notifyWillLoad() or in an answer that arrives inside loadImage().
    auto keep = shared_from_this();
    notifyWillLoad();
    // Must be raised before loadImage(), because a file URL is answered inside that call and has
    // to match. If load 2 starts while load 1 is still running, answer 1 finds the counter at 2
    // and is dropped.
    const std::uint64_t generation = ++loadGeneration_;
    std::weak_ptr<QVTImageCourseWare> weak = weakSelf<QVTImageCourseWare>();
    loader_->loadImage(*url, [weak, generation, address = *url](UIImagePtr image, std::optional<QVTError> error) {
        auto self = weak.lock();
        if (!self || self->loadGeneration_ != generation) return;
        if (image) {
            QVT_LOG_INFO(courseWareLog(), "图片设置成功");
            self->imageView()->setImage(std::move(image));
            self->notifyDidLoad(std::nullopt);
            return;
        }
        // A loader that gives neither a picture nor an error still counts as failed, with code -1.
        const QVTError failure = error.value_or(QVTError("NSURLErrorDomain", -1, {}));
        QVT_LOG_INFO(courseWareLog(), "图片:{} 设置失败:{}", address, failure.localizedDescription());
        self->notifyDidLoad(QVTCourseWareErrors::imageCourseWareErrorWithNSError(failure.code(), failure.userInfo()));
        // Starting from 0, successive failures wait 0, 1, 2, 4, 6 and then 8 seconds.
        const unsigned delay = self->retryInterval();
        // Leaves at most one retry pending.
        self->retryCall_.cancel();
        self->retryCall_ = dispatchAfter(static_cast<TimeInterval>(delay), [weak, delay] {
            if (auto me = weak.lock()) me->retryAfterRetryInterval(delay);
        });
    });
    return std::nullopt;
}

void QVTImageCourseWare::retryAfterRetryInterval(unsigned delay) {
    // This also clears the offline flag, so after a failed offline copy the main URL comes next
    // and file addresses are refused.
    auto next = getBackUpUrl();
    QVT_LOG_INFO(courseWareLog(), "retryAfterRetryInterval:{} url:{}", delay, next.value_or("(null)"));
    // An unusable address ends the retries; the delegate hears why.
    if (auto error = loadImageWithURL(next)) notifyDidLoad(error);
}

}  // namespace qvt
