#pragma once

// Two overlays of the grouped class: the small floating window with the teacher's video (name,
// placeholder picture, screen-sharing label, close button) and the group leaderboard, a web page in a
// panel on the right edge that closes on a tap. Main thread only.

#include "LiveUI/Context/QVTUIServices.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/WebKit/WKTypes.h"

#include <memory>
#include <optional>
#include <string>

namespace qvt {

class UIButton;
class WKNavigationDelegate;
class UIImageView;
class UILabel;
class WKWebView;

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

class QVTGCLeaderboardView : public UIView {
public:
    static std::shared_ptr<QVTGCLeaderboardView> make(const QVTUIServices& services);
    ~QVTGCLeaderboardView() override;

    // The page's request: `address` with the lesson and the language as encoded query values; the
    // student's token travels in the Authorization header, never in the address. None when the
    // address does not parse.
    static std::optional<NSURLRequest> leaderboardRequest(const std::string& address, const std::string& lessonId,
                                                          const std::string& token, const std::string& lang);

    // Loads the page; nothing for a missing request.
    void loadRequest(const std::optional<NSURLRequest>& request);
    const std::optional<NSURLRequest>& lastRequest() const { return lastRequest_; }
    const std::shared_ptr<WKWebView>& leaderboardView();
    // Width of the page column.
    CGFloat pageWidth() const { return services_.byIdiom<CGFloat>(350, 600); }

    void layoutSubviews() override;

private:
    explicit QVTGCLeaderboardView(const QVTUIServices& services);
    void build();

    QVTUIServices services_;
    std::shared_ptr<WKWebView> webView_;
    std::shared_ptr<WKNavigationDelegate> navigation_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    std::optional<NSURLRequest> lastRequest_;
};

}  // namespace qvt
