#pragma once

// The teacher's race to answer: "start" (with "id" and "timeout" seconds) shows a round button that
// counts 3, 2, 1 and then takes one press, which is sent to the teacher; "result" (with "winuserid"
// and "winusername") announces the winner; "close" and the time-out end the race. Every delay runs on
// the context's clock. Main queue only.

#include "LiveUI/Tools/QVTToolViewModel.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveRoom;
class QVTResponderViewModel;
class QVTSCResponderView;

class QVTSCResponderViewDelegate {
public:
    virtual ~QVTSCResponderViewDelegate() = default;
    virtual void responderButtonClickedWithResponderView(QVTSCResponderView& view) { (void)view; }
};

class QVTSCResponderView : public UIView {
public:
    static constexpr CGFloat kSide = 110;
    // Make it with std::make_shared.
    explicit QVTSCResponderView(QVTClassRoomContextPtr context);
    ~QVTSCResponderView() override;

    std::weak_ptr<QVTSCResponderViewDelegate> delegate;

    // Restarts the 3-2-1 countdown; the button takes presses once it has run.
    void startResponderAnimation();
    void responderButtonClicked();
    const std::shared_ptr<UIButton>& responderButton() const { return responderButton_; }
    void layoutSubviews() override;

private:
    void after(TimeInterval delay, std::function<void(QVTSCResponderView&)> step);
    void cancelSteps();

    QVTClassRoomContextPtr context_;
    std::shared_ptr<UIButton> responderButton_;
    std::vector<Clock::TimerId> steps_;
    bool wired_ = false;
};

class QVTResponderViewModelDelegate {
public:
    virtual ~QVTResponderViewModelDelegate() = default;
    virtual void responderViewModelAttachResponderView(QVTResponderViewModel& vm,
                                                       const std::shared_ptr<QVTSCResponderView>& view) = 0;
    virtual void responderViewModelResponderButtonClicked(QVTResponderViewModel& vm, QVTSCResponderView& view) {
        (void)vm;
        (void)view;
    }
    // `view` is none when the race had already closed.
    virtual void responderViewModelResponderTimeOut(QVTResponderViewModel& vm, QVTSCResponderView* view) {
        (void)vm;
        (void)view;
    }
    virtual void responderViewModelResponderResult(QVTResponderViewModel& vm, const std::string& userId,
                                                   const std::string& userName) {
        (void)vm;
        (void)userId;
        (void)userName;
    }
    virtual void responderCloseWithResponderViewModel(QVTResponderViewModel& vm) { (void)vm; }
};

class QVTResponderViewModel : public QVTToolViewModel,
                              public QVTSCResponderViewDelegate,
                              public std::enable_shared_from_this<QVTResponderViewModel> {
public:
    // Make it with std::make_shared.
    QVTResponderViewModel(QVTClassRoomContextPtr context, std::weak_ptr<QVTLiveRoom> liveRoom);
    ~QVTResponderViewModel() override;

    std::weak_ptr<QVTResponderViewModelDelegate> delegate;

    void onToolMessage(const boost::json::object& command) override;
    void close() override;
    void responderButtonClickedWithResponderView(QVTSCResponderView& view) override;

    const std::optional<std::string>& responderID() const { return responderID_; }
    const std::shared_ptr<QVTSCResponderView>& responderView() const { return responderView_; }

    // The answer the student sends to the teacher; none when the user, their name or the room is unknown.
    static std::optional<std::string> answerMessage(const std::string& raceId, const std::string& userId,
                                                    const std::string& userName, const std::string& roomId);

private:
    void start(const boost::json::object& command);
    void responderTimeout();
    void closeResponderView();
    void result(const boost::json::object& command);
    void cancelTimeout();

    std::weak_ptr<QVTLiveRoom> liveRoom_;
    std::optional<std::string> responderID_;
    std::shared_ptr<QVTSCResponderView> responderView_;
    std::optional<Clock::TimerId> timeout_;
};

}  // namespace qvt
