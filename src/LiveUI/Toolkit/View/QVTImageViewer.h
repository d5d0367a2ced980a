#pragma once

#include "Base/Core/Result.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIScrollView.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class XOLLogs;

class URLSession;
class URLSessionTask;

// What a refused picture's error says.
inline constexpr std::string_view kQVTRemoteImageErrorDomain = "com.qvt.error.remoteimage";
enum QVTRemoteImageErrorCode : std::int64_t {
    QVTRemoteImageErrorEmpty = 1,       // "empty answer"
    QVTRemoteImageErrorTooLarge = 2,    // "picture larger than the cap"
    QVTRemoteImageErrorNotAPicture = 3, // "not a PNG, JPEG or GIF picture"
    QVTRemoteImageErrorUndecodable = 4, // the decoder's reason
};

// A picture that arrived from outside, checked before it is decoded: at most `maxBytes`, and PNG, JPEG
// or GIF by its first bytes. The error says why for anything else.
Result<std::shared_ptr<UIImage>> QVTDecodeRemoteImage(std::string_view bytes, std::size_t maxBytes);

// Whether `url` may be fetched for a picture: an absolute http or https address with a host.
bool QVTIsRemoteImageURL(std::string_view url);

// One picture full screen over a container view: a black layer that grows out of the container's
// centre, a zoomable picture (1x to 4x), a spinner while a remote picture loads, double tap to zoom,
// single tap to zoom back or close. Each opening makes a new viewer; the container alone keeps it, and
// a closed viewer leaves it.
//
// Pictures named by a page or a peer load only over http(s), up to a size cap, and are decoded only
// after their first bytes say PNG, JPEG or GIF.
class QVTImageViewer : public UIView, public UIScrollViewDelegate {
public:
    static constexpr CGFloat kMaximumZoomScale = 4;
    static constexpr TimeInterval kAnimationDuration = 0.25;
    static constexpr std::size_t kDefaultMaxImageBytes = 20 * 1024 * 1024;

    // Builds the viewer collapsed at the container's centre and adds it there. `session` fetches remote
    // pictures; `maxImageBytes` caps what it may download.
    static std::shared_ptr<QVTImageViewer> initWithContainerView(const std::shared_ptr<UIView>& containerView,
                                                                 std::shared_ptr<URLSession> session,
                                                                 std::size_t maxImageBytes = kDefaultMaxImageBytes);
    ~QVTImageViewer() override;

    // Expands and loads the picture; a refused address or a failed load leaves the viewer open and black.
    void showImageWithURLStr(const std::string& urlString);
    // Expands with `image` (or none).
    void showImage(std::shared_ptr<UIImage> image);

    std::shared_ptr<UIView> containerView() const { return containerView_.lock(); }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UIImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<UIActivityIndicatorView>& indicatorView() const { return indicatorView_; }
    CGFloat currentScale() const { return currentScale_; }

    // UIScrollViewDelegate
    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView& scrollView) override;
    void scrollViewDidZoom(UIScrollView& scrollView) override;
    void scrollViewDidEndZooming(UIScrollView& scrollView, UIView* view, CGFloat scale) override;

    QVTImageViewer(std::shared_ptr<URLSession> session, std::size_t maxImageBytes);  // use initWithContainerView

    // Where the refusals' lines go (the room UI's log); none: no lines.
    std::shared_ptr<XOLLogs> logs;

private:
    void setup(const std::shared_ptr<UIView>& containerView);
    void expand();
    void singleTap();
    void doubleTap();
    void zoomTo(CGFloat scale);
    void endEditing();
    void loaded(std::shared_ptr<UIImage> image);

    std::weak_ptr<UIView> containerView_;
    std::shared_ptr<URLSession> session_;
    std::size_t maxImageBytes_;
    std::shared_ptr<URLSessionTask> task_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIImageView> imgView_;
    std::shared_ptr<UIActivityIndicatorView> indicatorView_;
    CGFloat currentScale_ = 1;
};

using QVTImageViewerPtr = std::shared_ptr<QVTImageViewer>;

}  // namespace qvt
