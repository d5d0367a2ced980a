#pragma once

// The group leaderboard: a clear panel over the whole room with the leaderboard page on its right edge
// (350 wide on a phone, 600 on a pad). The page is drawn at alpha 0.9 over an opaque ground of the
// room's colour, so nothing of the room (its buttons, seats or text) shows through the page's column.
// A tap on the panel outside the page removes the panel, so the room under it takes touches again.
// Shared by the grouped and the small class. Main thread only.

#include "LiveUI/Context/QVTUIServices.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UIView.h"
#include "Platform/WebKit/WKTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class WKNavigationDelegate;
class WKWebView;

class QVTGCLeaderboardView : public UIView {
public:
    static std::shared_ptr<QVTGCLeaderboardView> make(const QVTUIServices& services);
    ~QVTGCLeaderboardView() override;

    // The page's request: `address` with the lesson, the device name (when given) and the language as
    // encoded query values; the student's token travels in the Authorization header, never in the
    // address. None when the address does not parse.
    static std::optional<NSURLRequest> leaderboardRequest(const std::string& address, const std::string& lessonId,
                                                          const std::string& token, const std::string& lang,
                                                          const std::optional<std::string>& deviceName = std::nullopt);

    // Loads the page; nothing for a missing request.
    void loadRequest(const std::optional<NSURLRequest>& request);
    const std::optional<NSURLRequest>& lastRequest() const { return lastRequest_; }
    const std::shared_ptr<WKWebView>& leaderboardView();
    // The room's ground colour, under the page.
    static constexpr std::uint32_t kPageGroundColor = 0x2A2D3B;
    // Width of the page column.
    CGFloat pageWidth() const { return services_.byIdiom<CGFloat>(350, 600); }

    void layoutSubviews() override;

private:
    explicit QVTGCLeaderboardView(const QVTUIServices& services);
    void build();

    QVTUIServices services_;
    std::shared_ptr<WKWebView> webView_;
    // The opaque ground under the page's column.
    std::shared_ptr<UIView> pageGround_;
    std::shared_ptr<WKNavigationDelegate> navigation_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    std::optional<NSURLRequest> lastRequest_;
};

}  // namespace qvt
