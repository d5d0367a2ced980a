#pragma once

// The grouped class's own small views: the round-button column over the room (teacher preview,
// leaderboard, chat, document full screen and the press-and-hold hand-up), the group's name tile at
// the head of the video strip, and the reminder shown while the student is placed in a group.
// Plain views, main thread only; their timers run on the clock the services hand in.

#include "LiveUI/Context/QVTUIServices.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvt {

class UIButton;

class QVTGGGroupToolViewDelegate {
public:
    virtual ~QVTGGGroupToolViewDelegate() = default;
    virtual void handUpButtonHandUpAction(UIButton& button) = 0;
    virtual void handUpButtonHandOffAction(UIButton& button) = 0;
    virtual void chatButtonClick(UIButton& button) = 0;
    virtual void handerTearchClickAction(UIButton& button) = 0;
    virtual void buttonPressedLeaderboardClickAction(UIButton& button) = 0;
    virtual void fullscreenButtonClickAction(UIButton& button, bool fullscreen) = 0;
};

// A transparent overlay as large as the room; touches pass through everywhere but its buttons.
class QVTGCGroupToolView : public UIView {
public:
    static constexpr TimeInterval kTipDuration = 2;

    static std::shared_ptr<QVTGCGroupToolView> make(const CGRect& frame, const QVTUIServices& services);
    ~QVTGCGroupToolView() override;

    const std::shared_ptr<UIButton>& tearchButton() const { return tearchButton_; }
    const std::shared_ptr<UIView>& tearchTipsView() const { return tearchTipsView_; }
    const std::shared_ptr<UILabel>& tearchTipsLabel() const { return tearchTipsLabel_; }
    const std::shared_ptr<UIButton>& leaderboardButton() const { return leaderboardButton_; }
    const std::shared_ptr<UIButton>& chatButton() const { return chatButton_; }
    const std::shared_ptr<UIButton>& fullscreenButton() const { return fullscreenButton_; }
    const std::shared_ptr<UIButton>& handupButton() const { return handupButton_; }
    const std::shared_ptr<UIView>& handUpTipsView() const { return handUpTipsView_; }
    const std::shared_ptr<UILabel>& handUpTipsLabel() const { return handUpTipsLabel_; }
    // Seconds left of the release countdown; the room screen runs it.
    std::int64_t handUpTipsCountDownTime = 0;

    std::weak_ptr<QVTGGGroupToolViewDelegate> delegate;

    bool fullscreenOn() const { return fullscreenOn_; }
    void setFullscreenOn(bool on);
    bool shouldShowHandUp() const { return shouldShowHandUp_; }
    void setShouldShowHandUp(bool show);
    // Shows a tip beside the teacher button for two seconds; an empty text changes nothing.
    void setTeatchTipsMessage(const std::string& text);
    // The bar itself stays up: outside full screen the whole column shows; in full screen the teacher
    // button is gone and the leaderboard and chat buttons follow `hidden`.
    void setHidden(bool hidden) override;

    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    void layoutSubviews() override;

private:
    explicit QVTGCGroupToolView(const QVTUIServices& services);
    void build();
    std::shared_ptr<UIView> tipBubble(std::shared_ptr<UILabel>& label, const std::string& text);

    QVTUIServices services_;
    std::shared_ptr<UIButton> tearchButton_, leaderboardButton_, chatButton_, fullscreenButton_, handupButton_;
    std::shared_ptr<UIView> tearchTipsView_, handUpTipsView_;
    std::shared_ptr<UILabel> tearchTipsLabel_, handUpTipsLabel_;
    bool fullscreenOn_ = false;
    bool shouldShowHandUp_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The first tile of the strip: the group's name over its award total.
class QVTGCGroupNameView : public UIView {
public:
    QVTGCGroupNameView();

    std::string groupName() const;
    void setGroupName(const std::string& name);
    std::int64_t awards() const { return awards_; }
    // Ignores a negative total and one equal to the current.
    void setAwards(std::int64_t awards);

    const std::shared_ptr<UILabel>& groupNameLabel() const { return groupNameLabel_; }
    const std::shared_ptr<UIImageView>& awardImageView() const { return awardImageView_; }
    const std::shared_ptr<UILabel>& awardsLabel() const { return awardsLabel_; }

    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> groupNameLabel_, awardsLabel_;
    std::shared_ptr<UIImageView> awardImageView_;
    std::int64_t awards_ = 0;
};

class QVTGCGroupReminderViewDelegate {
public:
    virtual ~QVTGCGroupReminderViewDelegate() = default;
    virtual void reminderViewCloseAction() {}
    // The countdown ran out and the reminder hid itself. Optional.
    virtual void reminderHideAction() {}
    virtual bool implementsReminderHideAction() const { return false; }
};

// The overlay while the student is placed in a group: a search state counting down from 30 s, then
// the joined (or late) text naming the group for 2 s, after which it hides itself.
class QVTGCGroupReminderView : public UIView {
public:
    enum Mode : std::uint64_t { Searching = 0, Joined = 1, JoinedLate = 2 };
    static constexpr std::uint64_t kSearchPeriod = 30;
    static constexpr std::uint64_t kJoinedPeriod = 2;

    static std::shared_ptr<QVTGCGroupReminderView> initWithView(const UIView& view, const QVTUIServices& services);
    static std::shared_ptr<QVTGCGroupReminderView> make(const CGRect& frame, const QVTUIServices& services);
    ~QVTGCGroupReminderView() override;

    std::uint64_t mode() const { return mode_; }
    void setMode(std::uint64_t mode);
    std::uint64_t graceTime() const { return graceTime_; }
    void setGraceTime(std::uint64_t seconds);
    const std::string& groupName() const { return groupName_; }
    void setGroupName(const std::string& name);
    // The countdown's period of this reminder (30 while searching, 2 once placed).
    std::uint64_t period() const { return period_; }
    bool isCounting() const { return graceTimer_ != 0; }

    std::weak_ptr<QVTGCGroupReminderViewDelegate> delegate;
    // Called once the reminder has left the screen, however it was hidden.
    std::function<void()> didLeaveScreen;

    void showAnimated(bool animated);
    void hideAnimated(bool animated);

    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UIImageView>& searchImageView() const { return searchImageView_; }
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    const std::shared_ptr<UILabel>& subTextLabel() const { return subTextLabel_; }
    const std::shared_ptr<UILabel>& numberLabel() const { return numberLabel_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }

    void layoutSubviews() override;

private:
    explicit QVTGCGroupReminderView(const QVTUIServices& services);
    void build();
    void updateSubviews();
    void restartCountdown();
    void scheduleTick();
    void stopCountdown();
    void tick();
    std::string text(std::string_view key) const;

    QVTUIServices services_;
    std::uint64_t mode_ = Searching;
    std::uint64_t graceTime_ = 0;
    std::uint64_t period_ = kSearchPeriod;
    std::string groupName_;
    Clock::TimerId graceTimer_ = 0;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIImageView> searchImageView_;
    std::shared_ptr<UILabel> textLabel_, subTextLabel_, numberLabel_;
    std::shared_ptr<UIButton> closeButton_;
};

}  // namespace qvt
