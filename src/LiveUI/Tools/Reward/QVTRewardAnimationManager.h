#pragma once

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// Plays the award celebration: over a dimmed container a centre animation of numbered frames with the
// reward sound, then a small "+N" animation over each awarded seat. Frames missing from the bundle are
// skipped; an animation without any frame plays nothing. Every step runs on the context's clock.
// Main queue only.
class QVTRewardAnimationManager {
public:
    static constexpr double kCenterFrameDuration = 0.04;
    static constexpr double kCountFrameDuration = 0.033;

    QVTRewardAnimationManager(QVTClassRoomContextPtr context, std::shared_ptr<UIView> containerView);
    ~QVTRewardAnimationManager();
    QVTRewardAnimationManager(const QVTRewardAnimationManager&) = delete;
    QVTRewardAnimationManager& operator=(const QVTRewardAnimationManager&) = delete;

    // Centre animation of the type, then the count animation over each seat; `complete` runs once per
    // seat after its count animation. Both starts answer whether the centre animation plays (false when
    // the bundle has none of its frames).
    bool startRewardAnimationWithPlayerViews(const std::vector<std::shared_ptr<UIView>>& playerViews, std::int64_t rewardCount,
                                             std::int64_t centerRewardType, std::function<void()> complete);
    // The count animation over each seat only.
    void addRewardCountAnimationWithPlayerViews(const std::vector<std::shared_ptr<UIView>>& playerViews, std::int64_t rewardCount,
                                                std::function<void()> complete);
    // The centre animation only; the count and the completion are not used.
    bool startRewardAnimationRewardCount(std::int64_t rewardCount, std::int64_t centerRewardType, std::function<void()> complete);

    // Whether any overlay or animation of this manager is still on screen.
    bool isAnimating() const;
    // How many animations' frames were looked up in the bundle (each kind once).
    std::size_t frameLookups() const;

    using Frames = std::vector<std::shared_ptr<UIImage>>;
    struct FrameCache;

    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    std::int64_t centerRewardType() const { return centerRewardType_; }
    const std::shared_ptr<UIImageView>& centerRewardImageView() const { return centerRewardImageView_; }

    // The frame names of an animation, in order (before looking them up).
    static std::vector<std::string> centerFrameNames(std::int64_t type);
    static std::vector<std::string> countFrameNames(std::int64_t rewardCount);

private:
    bool playCenter(std::function<void()> after);
    std::shared_ptr<UIImageView> buildCenterRewardImageView();

    QVTClassRoomContextPtr context_;
    std::shared_ptr<UIView> containerView_;
    std::int64_t centerRewardType_ = 0;
    std::shared_ptr<UIImageView> centerRewardImageView_;
    std::shared_ptr<int> running_;
    std::shared_ptr<FrameCache> frames_;
};

}  // namespace qvt
