/*
 * Shows one picture over a container view, downloading it first when given an address. setup()
 * builds a collapsed black layer holding a scroll view, an image view and a spinner, and expand()
 * animates them to the container's size. A download passes the address check, the progress check
 * against the cap and QVTDecodeRemoteImage before loaded() puts it on screen. Taps and zoom
 * callbacks share currentScale_, which decides whether a single tap zooms back or closes. setup()
 * must run before the show methods, because they use the subviews it creates.
 */
#include "LiveUI/Toolkit/View/QVTImageViewer.h"

#include "Base/HTTP/URLSession.h"
#include "Base/Logging/Log.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIWindow.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qvt {

namespace {

// The length is compared first, so input shorter than the signature gives false and memcmp does
// not read past its end.
bool startsWith(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

bool looksLikeImage(std::string_view bytes) {
    using namespace std::string_view_literals;
    return startsWith(bytes, "\x89PNG\r\n\x1a\n"sv) || startsWith(bytes, "\xff\xd8\xff"sv) ||
           startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv);
}

}  // namespace

// The checks run from cheap to costly: the bytes are copied and decoded only after the size and
// signature tests pass.
Result<std::shared_ptr<UIImage>> QVTDecodeRemoteImage(std::string_view bytes, std::size_t maxBytes) {
    auto fail = [](QVTRemoteImageErrorCode code, std::string why) {
        return errorWithReason(kQVTRemoteImageErrorDomain, code, std::move(why));
    };
    if (bytes.empty()) return fail(QVTRemoteImageErrorEmpty, "empty answer");
    if (bytes.size() > maxBytes) return fail(QVTRemoteImageErrorTooLarge, "picture larger than the cap");
    if (!looksLikeImage(bytes)) return fail(QVTRemoteImageErrorNotAPicture, "not a PNG, JPEG or GIF picture");
    ImageData data(bytes.begin(), bytes.end());
    std::string why;
    auto image = UIImage::imageWithData(data, 1, &why);
    // The decoder may fail without giving a reason, so a fixed text stands in and the error is not
    // blank.
    if (!image) return fail(QVTRemoteImageErrorUndecodable, why.empty() ? std::string("the picture does not decode") : why);
    return image;
}

bool QVTIsRemoteImageURL(std::string_view url) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    };
    std::string_view rest;
    const std::string head = lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    if (head.rfind("http://", 0) == 0) rest = url.substr(7);
    else if (head.rfind("https://", 0) == 0) rest = url.substr(8);
    else return false;
    // A host must follow; no control characters or spaces anywhere.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
    // count as control characters.
    return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

QVTImageViewer::QVTImageViewer(std::shared_ptr<URLSession> session, std::size_t maxImageBytes)
    : session_(std::move(session)), maxImageBytes_(maxImageBytes) {}

// The completion handler holds the viewer only weakly, so a transfer still running here has nobody
// left to show its picture.
QVTImageViewer::~QVTImageViewer() {
    if (task_) task_->cancel();
}

std::shared_ptr<QVTImageViewer> QVTImageViewer::initWithContainerView(const std::shared_ptr<UIView>& containerView,
                                                                      std::shared_ptr<URLSession> session,
                                                                      std::size_t maxImageBytes) {
    // The viewer must already be owned by a shared_ptr when setup() calls shared_from_this(), so
    // this work cannot move into the constructor.
    auto viewer = std::make_shared<QVTImageViewer>(std::move(session), maxImageBytes);
    viewer->setup(containerView);
    return viewer;
}

void QVTImageViewer::setup(const std::shared_ptr<UIView>& containerView) {
    containerView_ = containerView;
    const CGRect c = containerView ? containerView->frame() : CGRectZero;
    // An empty frame at the centre is where the opening animation starts: a container of 300 by
    // 200 gives the origin (150, 100).
    setFrame(CGRectMake(c.size.width * 0.5, c.size.height * 0.5, 0, 0));
    setBackgroundColor(UIColor::blackColor());
    if (containerView) containerView->addSubview(shared_from_this());

    auto self = std::static_pointer_cast<QVTImageViewer>(shared_from_this());
    scrollView_ = std::make_shared<UIScrollView>();
    scrollView_->setMinimumZoomScale(1);
    scrollView_->setMaximumZoomScale(kMaximumZoomScale);
    scrollView_->setDelegate(std::static_pointer_cast<UIScrollViewDelegate>(self));
    addSubview(scrollView_);
    imgView_ = std::make_shared<UIImageView>();
    imgView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    scrollView_->addSubview(imgView_);
    indicatorView_ = std::make_shared<UIActivityIndicatorView>();
    addSubview(indicatorView_);
    currentScale_ = 1;

    auto single = std::make_shared<UITapGestureRecognizer>();
    single->numberOfTapsRequired = 1;
    auto twice = std::make_shared<UITapGestureRecognizer>();
    twice->numberOfTapsRequired = 2;
    single->addTarget(self, [](QVTImageViewer& v, UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Ended) v.singleTap();
    });
    twice->addTarget(self, [](QVTImageViewer& v, UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Ended) v.doubleTap();
    });
    // A single tap waits until a double tap is ruled out. Without this, the first tap of a double
    // tap at scale 1 would close the viewer.
    single->requireGestureRecognizerToFail(twice);
    scrollView_->addGestureRecognizer(single);
    scrollView_->addGestureRecognizer(twice);
}

void QVTImageViewer::showImageWithURLStr(const std::string& urlString) {
    // The spinner starts before the address is checked, so each way out has to stop it: the
    // refusal below does so itself, the other path through loaded().
    indicatorView_->startAnimating();
    expand();
    if (!QVTIsRemoteImageURL(urlString) || !session_) {
        if (logs) QVT_LOG_WARN(logs, "image viewer: refused a picture address that is not http(s)");
        indicatorView_->stopAnimating();
        endEditing();
        return;
    }
    std::weak_ptr<UIView> weak = shared_from_this();
    const std::size_t cap = maxImageBytes_;
    URLRequest request(urlString);
    // The progress handler is created before its task exists, so it gets a shared cell that is
    // filled in afterwards. The cell holds the task weakly, so the handler does not keep its own
    // task alive.
    auto task = std::make_shared<std::weak_ptr<URLSessionTask>>();
    task_ = session_->dataTask(
        std::move(request), nullptr,
        [cap, task](const Progress& progress) {
            // Stop a transfer as soon as it is announced or found to be too big.
            const bool tooBig = progress.completedUnitCount > static_cast<std::int64_t>(cap) ||
                                progress.totalUnitCount > static_cast<std::int64_t>(cap);
            // With a cap of 20 MB, an announced total of 30 MB cancels at the first progress
            // report. When no usable total is announced, the count of received bytes stops it once
            // it passes the cap.
            if (tooBig) {
                if (auto t = task->lock()) t->cancel();
            }
        },
        [weak, cap](const HTTPURLResponse& response, const std::string& body, const std::optional<QVTError>& error) {
            auto self = std::static_pointer_cast<QVTImageViewer>(weak.lock());
            if (!self) return;
            // The task is finished, so it is dropped here; singleTap() and the destructor then
            // have nothing to cancel.
            self->task_.reset();
            std::shared_ptr<UIImage> image;
            // The body of an answer outside 200 to 299, such as a 404 page, is not decoded. The
            // image stays null and loaded() only stops the spinner.
            if (!error && response.statusCode >= 200 && response.statusCode < 300) {
                auto decoded = QVTDecodeRemoteImage(body, cap);
                if (decoded) image = std::move(*decoded);
                else if (self->logs)
                    QVT_LOG_WARN(self->logs, "image viewer: picture refused: {}", decoded.error()->localizedDescription());
            }
            self->loaded(std::move(image));
        });
    *task = task_;
    // The cell is filled before the task starts, so the progress handler can find the task from
    // its first call.
    if (task_) task_->resume();
    endEditing();
}

// A null image means the load failed: the current picture stays, and the spinner stops either way.
void QVTImageViewer::loaded(std::shared_ptr<UIImage> image) {
    if (image) imgView_->setImage(std::move(image));
    indicatorView_->stopAnimating();
}

void QVTImageViewer::showImage(std::shared_ptr<UIImage> image) {
    if (image) imgView_->setImage(std::move(image));
    expand();
}

void QVTImageViewer::expand() {
    auto container = containerView_.lock();
    if (!container) return;
    // The order counts: the scroll view takes its size from the viewer's new bounds, and the image
    // view from the scroll view's.
    UIView::animateWithDuration(kAnimationDuration, [this, container] {
        setFrame(container->bounds());
        scrollView_->setFrame(bounds());
        imgView_->setFrame(scrollView_->bounds());
        const CGRect b = container->bounds();
        indicatorView_->setCenter({b.midX(), b.midY()});
    });
    endEditing();
}

void QVTImageViewer::endEditing() {
    // Asking the whole window closes the keyboard whichever view is being edited; a viewer in no
    // window does nothing.
    if (auto window = this->window()) window->endEditing(true);
}

// After a double tap to 4x, the first single tap returns to 1x and the next one closes.
void QVTImageViewer::singleTap() {
    if (currentScale_ != 1) {
        zoomTo(1);
        return;
    }
    indicatorView_->stopAnimating();
    // Closing gives up a load in progress, so that it does not run on behind the closing
    // animation.
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    auto super = superview();
    const CGRect s = super ? super->frame() : CGRectZero;
    std::weak_ptr<UIView> weak = shared_from_this();
    UIView::animateWithDuration(
        kAnimationDuration,
        [this, s] {
            setFrame(CGRectMake(s.size.width * 0.5, s.size.height * 0.5, 0, 0));
            scrollView_->setFrame(CGRectZero);
            imgView_->setFrame(CGRectZero);
        },
        [weak](bool) {
            // Leaving the superview waits for the end of the animation, as the shrinking would not
            // be seen otherwise.
            if (auto self = weak.lock()) self->removeFromSuperview();
        });
}

// Any scale other than 1 goes back to 1, so a pinch to 2.5 is undone rather than enlarged to 4.
void QVTImageViewer::doubleTap() { zoomTo(currentScale_ == 1 ? kMaximumZoomScale : 1); }

void QVTImageViewer::zoomTo(CGFloat scale) {
    scrollView_->setZoomScale(scale, true);
    // A zoom in code does not end with the delegate's end-of-zoom call here, so note the scale now.
    currentScale_ = scrollView_->zoomScale();
}

std::shared_ptr<UIView> QVTImageViewer::viewForZoomingInScrollView(UIScrollView& scrollView) {
    (void)scrollView;
    return imgView_;
}

// Centres a picture smaller than the scroll view: 200 wide in 300 gives x = 50. At 600 wide the
// result would be -150, so 0 is used and the left edge stays within reach of scrolling.
void QVTImageViewer::scrollViewDidZoom(UIScrollView& scrollView) {
    const CGSize s = scrollView.frame().size;
    CGRect image = imgView_->frame();
    const CGFloat x = (s.width - image.size.width) / 2, y = (s.height - image.size.height) / 2;
    image.origin = {x > 0 ? x : 0, y > 0 ? y : 0};
    imgView_->setFrame(image);
    scrollView.setContentSize({image.size.width + 30, image.size.height + 30});
}

// Records where a pinch ended, since the next tap chooses its action by this scale.
void QVTImageViewer::scrollViewDidEndZooming(UIScrollView& scrollView, UIView* view, CGFloat scale) {
    (void)scrollView, (void)view;
    currentScale_ = scale;
}

}  // namespace qvt
