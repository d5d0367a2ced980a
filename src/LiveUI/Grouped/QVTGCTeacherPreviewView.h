#pragma once

// The grouped class's small floating window with the teacher's video (name, placeholder picture,
// screen-sharing label, close button). The group leaderboard panel it used to hold is shared with the
// small class and lives in the shell. Main thread only.

#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/Shell/View/QVTGCLeaderboardView.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <optional>
#include <string>

namespace qvt {

class UIButton;
class UIImageView;
class UILabel;

class QVTGCTeacherPreviewViewDelegate {
public:
    virtual ~QVTGCTeacherPreviewViewDelegate() = default;
    virtual void teacherPreviewViewDidTapClose() = 0;
};

class QVTGCTeacherPreviewView : public UIView {
public:
    static constexpr std::size_t kNameLimit = 10;

    // `previewView`: the teacher's render target, shown beneath everything else.
    static std::shared_ptr<QVTGCTeacherPreviewView> initWithPreviewView(std::shared_ptr<UIView> previewView,
                                                                        const QVTUIServices& services);

    std::weak_ptr<QVTGCTeacherPreviewViewDelegate> delegate;
    const std::shared_ptr<UIView>& previewView() const { return previewView_; }
    const std::shared_ptr<UIImageView>& placeHolderImgView() const { return placeHolderImgView_; }
    const std::shared_ptr<UILabel>& teacherNameLabel() const { return teacherNameLabel_; }
    const std::shared_ptr<UILabel>& screenSharingLabel() const { return screenSharingLabel_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }

    // No name shows "老师"; a name over ten characters shows its first ten and "...".
    void updateTeacherName(const std::optional<std::string>& name);
    void showPlaceHolderImgState(bool show);
    void showScreenSharing(bool show);
    void closeButtonAction();

    // The name as the label shows it.
    static std::string displayName(const std::optional<std::string>& name);

    void layoutSubviews() override;

private:
    QVTGCTeacherPreviewView(std::shared_ptr<UIView> previewView, const QVTUIServices& services);
    void setupUI();

    QVTUIServices services_;
    std::shared_ptr<UIView> previewView_;
    std::shared_ptr<UIImageView> placeHolderImgView_;
    std::shared_ptr<UILabel> teacherNameLabel_, screenSharingLabel_;
    std::shared_ptr<UIButton> closeButton_;
};


}  // namespace qvt
