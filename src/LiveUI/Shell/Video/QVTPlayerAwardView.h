#pragma once

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvt {

class QVTLiveUISkinManager;

// A seat's award badge: the award picture and the count beside it. The owning tile sets the count's
// text and gives the badge the width caculateAwardViewWidth answers.
class QVTPlayerAwardView : public UIView {
public:
    enum Type : std::uint64_t {
        Inline = 0,  // icon on the badge's left edge, count up to 2 points inside the right edge
        Corner = 1,  // icon inset from the top left corner, count after it
    };

    static constexpr CGFloat kIconSide = 14;
    static constexpr CGFloat kEmptyWidth = 28;
    static constexpr CGFloat kTextPadding = 18;
    static constexpr CGFloat kMeasureHeight = 16;

    // `skin` gives the award picture (the video context's, else the bundled "playerView_award");
    // `isPad` picks the pad's font and insets.
    static std::shared_ptr<QVTPlayerAwardView> initWithType(std::uint64_t type, bool isPad,
                                                            const QVTLiveUISkinManager& skin);
    QVTPlayerAwardView(std::uint64_t type, bool isPad, const QVTLiveUISkinManager& skin);
    ~QVTPlayerAwardView() override;

    std::uint64_t awardViewType() const { return type_; }
    const std::shared_ptr<UIImageView>& awardIcon() const { return awardIcon_; }
    const std::shared_ptr<UILabel>& awardLabel() const { return awardLabel_; }

    // 28 without any text; otherwise the text's one-line width in the label's font plus 18.
    CGFloat caculateAwardViewWidth() const;

private:
    const std::uint64_t type_;
    std::shared_ptr<UIImageView> awardIcon_;
    std::shared_ptr<UILabel> awardLabel_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

}  // namespace qvt
