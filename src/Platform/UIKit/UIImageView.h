#pragma once

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/SequenceAnimation.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <vector>

namespace qvt {

// A view that shows a picture as its layer's contents, placed by the content mode (scale to fill by
// default). Its natural size is the picture's size. It takes no touches unless told to. While a frame
// animation runs, its frames replace the picture; the picture shows again when it stops.
class UIImageView : public UIView {
public:
    explicit UIImageView(const CGRect& frame = CGRectZero);
    // A view the size of `image`.
    explicit UIImageView(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlightedImage = nullptr);

    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The picture on show now (the highlighted one while highlighted, when there is one).
    std::shared_ptr<UIImage> displayedImage() const;

    // ---- Frame animation ----
    const std::vector<std::shared_ptr<UIImage>>& animationImages() const;
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images);
    TimeInterval animationDuration() const;
    void setAnimationDuration(TimeInterval duration);
    int animationRepeatCount() const;
    void setAnimationRepeatCount(int count);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    // Where the picture on show is drawn within the bounds.
    CGRect imageRect() const;

    CGSize intrinsicContentSize() override;
    CGSize sizeThatFits(CGSize size) override;

private:
    UIImageSequenceAnimation& sequence();
    void showCurrent();

    std::shared_ptr<UIImage> image_;
    std::shared_ptr<UIImage> highlightedImage_;
    bool highlighted_ = false;
    std::shared_ptr<UIImageSequenceAnimation> sequence_;
};

using UIImageViewPtr = std::shared_ptr<UIImageView>;

}  // namespace qvt
