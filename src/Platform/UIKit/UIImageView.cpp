/*
 * Shows a still image, plain or highlighted, or a running image sequence in the view's layer. The
 * image setters store their value and call showCurrent, which passes the right still to the layer,
 * or to the sequence while that is animating. The sequence is created by the first animation
 * setter or start; until then the animation getters return empty or zero values.
 */
#include "Platform/UIKit/UIImageView.h"

#include "Platform/Runtime/MainQueueCheck.h"
#include "Platform/UIKit/ViewRenderer.h"

namespace qvt {

namespace {
const std::vector<std::shared_ptr<UIImage>> kNoImages;
}  // namespace

UIImageView::UIImageView(const CGRect& frame) : UIView(frame) { setUserInteractionEnabled(false); }

// The base class reads the image's size before the body moves the pointer away; a null image gives
// an empty frame.
UIImageView::UIImageView(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlightedImage)
    : UIView(CGRect{CGPointZero, image ? image->size() : CGSizeZero}) {
    setUserInteractionEnabled(false);
    image_ = std::move(image);
    highlightedImage_ = std::move(highlightedImage);
    showCurrent();
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
    // A highlighted view without a highlighted image falls back to the plain one.
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

void UIImageView::showCurrent() {
    if (sequence_ && sequence_->isAnimating()) {
        sequence_->setRestingContents(displayedImage());
    } else {
        layer()->setContents(displayedImage());
    }
    setNeedsDisplay();
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    QVT_ASSERT_MAIN_QUEUE();
    // {-1, -1} stands for no image, so going from none to a zero-sized image still counts as a
    // change. Swapping one 20x20 image for another leaves the intrinsic size alone.
    const CGSize before = image_ ? image_->size() : CGSize{-1, -1};
    image_ = std::move(image);
    showCurrent();
    if (!(before == (image_ ? image_->size() : CGSize{-1, -1}))) invalidateIntrinsicContentSize();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
    QVT_ASSERT_MAIN_QUEUE();
    highlightedImage_ = std::move(image);
    showCurrent();
}

void UIImageView::setHighlighted(bool highlighted) {
    QVT_ASSERT_MAIN_QUEUE();
    highlighted_ = highlighted;
    showCurrent();
}

UIImageSequenceAnimation& UIImageView::sequence() {
    if (!sequence_) sequence_ = std::make_shared<UIImageSequenceAnimation>(layer());
    return *sequence_;
}

const std::vector<std::shared_ptr<UIImage>>& UIImageView::animationImages() const {
    return sequence_ ? sequence_->animationImages : kNoImages;
}

void UIImageView::setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
    QVT_ASSERT_MAIN_QUEUE();
    sequence().animationImages = std::move(images);
}

TimeInterval UIImageView::animationDuration() const { return sequence_ ? sequence_->animationDuration : 0; }
void UIImageView::setAnimationDuration(TimeInterval duration) { QVT_ASSERT_MAIN_QUEUE(); sequence().animationDuration = duration; }
int UIImageView::animationRepeatCount() const { return sequence_ ? sequence_->animationRepeatCount : 0; }
void UIImageView::setAnimationRepeatCount(int count) { QVT_ASSERT_MAIN_QUEUE(); sequence().animationRepeatCount = count; }

void UIImageView::startAnimating() {
    auto& s = sequence();
    // showCurrent passes the still to the sequence only while it animates, so one set earlier has
    // to be handed over here.
    s.setRestingContents(displayedImage());
    s.startAnimating();
}

void UIImageView::stopAnimating() {
    if (sequence_) sequence_->stopAnimating();
}

bool UIImageView::isAnimating() const { return sequence_ && sequence_->isAnimating(); }

CGRect UIImageView::imageRect() const {
    // Measures what the layer holds, which may be the highlighted image, rather than image_.
    const auto& shown = layer()->contents();
    if (!shown || shown->isEmpty()) return CGRectZero;
    return contentsRectForGravity(layer()->contentsGravity(), shown->size(), bounds());
}

CGSize UIImageView::intrinsicContentSize() {
    // Only image_ counts here, never the highlighted image. Without it there is no intrinsic
    // metric, whereas sizeThatFits returns zero.
    if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
    return image_->size();
}

CGSize UIImageView::sizeThatFits(CGSize size) {
    (void)size;
    return image_ ? image_->size() : CGSizeZero;
}

}  // namespace qvt
