#pragma once

// A picture document in an image view, loaded over HTTP with retry over the backup addresses.

#include "CourseWareSDK/QVTCourseWare.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/UIImageView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

// Fetches a picture; exactly one of the two answers, on the main queue. The error carries the
// transport's code.
class QVTCourseWareImageLoader {
public:
    virtual ~QVTCourseWareImageLoader() = default;
    using Completion = std::function<void(UIImagePtr image, std::optional<QVTError> error)>;
    virtual void loadImage(const std::string& url, Completion completion) = 0;
};

// Over the HTTP client; a file URL reads the file.
std::shared_ptr<QVTCourseWareImageLoader> QVTCourseWareDefaultImageLoader();

class QVTImageCourseWare : public QVTCourseWare {
    struct Token {};

public:
    static std::shared_ptr<QVTImageCourseWare> make(std::shared_ptr<QVTCourseWareImageLoader> loader = nullptr);
    QVTImageCourseWare(Token, std::shared_ptr<QVTCourseWareImageLoader> loader);
    ~QVTImageCourseWare() override;

    std::optional<QVTError> loadImageWithURL(const std::optional<std::string>& url);
    UIViewPtr view() override;
    const std::shared_ptr<UIImageView>& imageView();
    bool hasPendingRetry() const { return retryCall_.isPending(); }

private:
    void retryAfterRetryInterval(unsigned delay);

    std::shared_ptr<QVTCourseWareImageLoader> loader_;
    std::shared_ptr<UIImageView> imageView_;
    DelayedCall retryCall_;
    // Answers of an earlier load that arrive after a newer one started are dropped.
    std::uint64_t loadGeneration_ = 0;
};

using QVTImageCourseWarePtr = std::shared_ptr<QVTImageCourseWare>;

}  // namespace qvt
