#include "LiveUI/Tools/Reward/QVTRewardAnimationManager.h"

namespace qvt {

QVTRewardAnimationManager::QVTRewardAnimationManager(QVTClassRoomContextPtr context, std::shared_ptr<UIView> containerView)
    : context_(std::move(context)), containerView_(std::move(containerView)) {}
QVTRewardAnimationManager::~QVTRewardAnimationManager() = default;
void QVTRewardAnimationManager::startRewardAnimationWithPlayerViews(const std::vector<std::shared_ptr<UIView>>&, std::int64_t,
                                                                    std::int64_t, std::function<void()>) {}
void QVTRewardAnimationManager::addRewardCountAnimationWithPlayerViews(const std::vector<std::shared_ptr<UIView>>&, std::int64_t,
                                                                       std::function<void()>) {}
void QVTRewardAnimationManager::startRewardAnimationRewardCount(std::int64_t, std::int64_t, std::function<void()>) {}
bool QVTRewardAnimationManager::isAnimating() const { return false; }
std::vector<std::string> QVTRewardAnimationManager::centerFrameNames(std::int64_t) { return {}; }
std::vector<std::string> QVTRewardAnimationManager::countFrameNames(std::int64_t) { return {}; }

}  // namespace qvt
