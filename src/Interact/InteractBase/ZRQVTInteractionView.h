#pragma once

// The teacher's interactions that run as web pages over the classroom: the base view picks the page
// class from the interaction type, keeps the room and student identity, and turns load results into
// delegate calls. Every delegate call names the view that makes it.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "Interact/InteractBase/InteractUploadManager/ZRQVTInteractUploadManager.h"
#include "Interact/Model/ZRQVTInteractModels.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class ZRQVTInteractionView;

inline constexpr const char* kQVTInteractionJSFuncCloseWindow = "CloseWindow";
inline constexpr const char* kQVTInteractionJSFuncGetInteractionInfo = "getInitInfo";
inline constexpr const char* kQVTInteractionJSFuncGrabRedPacketSuccess = "grabRedPacketSuccess";
inline constexpr const char* kZRQVTNormalRedPacketModelMessage = "message";

enum ZRQVTInteractionType : std::uint64_t {
    ZRQVTInteractionTypeOnlineReading = 1,
    ZRQVTInteractionTypeGroupBattle = 2,
    ZRQVTInteractionTypeNormalRedPacket = 3,
    ZRQVTInteractionTypeClassInRedPacket = 4,
    ZRQVTInteractionTypeRandomRollCall = 5,
};

// The core's environment as the interaction module indexes its tables: 1 to 3 kept, anything else 0.
inline std::uint64_t convertLiveCoreEnvToInteractionViewEnv(std::uint64_t env) { return env >= 1 && env <= 3 ? env : 0; }

// Every operation is optional (empty default body); each names the calling view.
class ZRQVTInteractionViewDelegate {
public:
    virtual ~ZRQVTInteractionViewDelegate() = default;
    virtual void interactionLoadingSuccess(ZRQVTInteractionView& view) { (void)view; }
    virtual void interactionLoading(ZRQVTInteractionView& view, const QVTError& error) { (void)view, (void)error; }
    virtual void evaluateOralSuccess(ZRQVTInteractionView& view) { (void)view; }
    virtual void evaluateOral(ZRQVTInteractionView& view, const QVTError& error) { (void)view, (void)error; }
    virtual void interactionEnd(ZRQVTInteractionView& view, const std::optional<QVTError>& error) { (void)view, (void)error; }
    virtual void redPacketStartClick(ZRQVTInteractionView& view, const std::optional<std::string>& name,
                                     const ZRQVTCommandModel& commandModel) {
        (void)view, (void)name, (void)commandModel;
    }
    // The init info for the page; none (the default) sends none. Bearer tokens are stripped before
    // it reaches page script.
    virtual std::optional<boost::json::object> sendInteractionInfoWithParam(ZRQVTInteractionView& view,
                                                                             const boost::json::object& params) {
        (void)view, (void)params;
        return std::nullopt;
    }
    virtual void interactionCloseWithType(ZRQVTInteractionView& view, std::uint64_t type, bool isTeacher) {
        (void)view, (void)type, (void)isTeacher;
    }
    virtual void sendRandomRollCallStudentEndWithStuId(ZRQVTInteractionView& view, const std::string& rollcallId) {
        (void)view, (void)rollcallId;
    }
    virtual void requestLargeClassScore(ZRQVTInteractionView& view) { (void)view; }
};

// What the pages need from the deployment and the host.
struct ZRQVTInteractSettings {
    // Full page addresses per environment.
    ZRQVTHostTable redPackedInteractH5Host;        // normal red packet
    ZRQVTHostTable classInRedPackedInteractHost;   // in-class red packet (already has a query)
    // Origins whose main frame may post to the in-class page's handler, besides the loaded page's own.
    std::vector<std::string> allowedOrigins;
    std::shared_ptr<ZRQVTInteractUploadManager> uploadManager;
    // Whether the app language is Simplified Chinese; empty: the user default.
    std::function<bool()> isChineseEnv;
    // Engine context; empty: one of the view's own.
    std::shared_ptr<WKProcessPool> processPool;
};

// The page's web view. With canMoved, only the top-right 50 × 50 corner (the page's close control)
// takes touches; the rest go to the interaction view behind it, which drags itself.
class ZRQVTWebView : public WKWebView {
public:
    using WKWebView::WKWebView;
    bool canMoved() const { return canMoved_; }
    void setCanMoved(bool moved) { canMoved_ = moved; }
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;

private:
    bool canMoved_ = false;
};

class ZRQVTInteractionView : public UIView, public WKNavigationDelegate, public WKScriptMessageHandler {
public:
    // The page class of the type (3 normal red packet, 4 and 5 in-class page, 2 group battle, other: this).
    static std::shared_ptr<ZRQVTInteractionView> initWithFrame(const CGRect& frame, QVTRoomInfo roomInfo,
                                                               QVTUser userInfo, std::uint64_t env,
                                                               std::uint64_t interactionType,
                                                               ZRQVTInteractSettings settings);
    // Lets through what its page lets through, unless the page can be dragged (the view takes the drag).
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    explicit ZRQVTInteractionView(const CGRect& frame) : UIView(frame) {}
    ~ZRQVTInteractionView() override;

    std::uint64_t env() const { return env_; }
    std::uint64_t type() const { return type_; }
    std::shared_ptr<ZRQVTInteractionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZRQVTInteractionViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<ZRQVTWebView>& interactionWebView() const { return webView_; }
    WKWebViewConfiguration& configuration() { return configuration_; }
    const std::optional<ZRQVTCommandModel>& normalRedPacketModel() const { return normalRedPacketModel_; }
    const std::string& teacherId() const { return teacherId_; }
    const std::string& studentId() const { return studentId_; }
    const std::string& name() const { return name_; }
    const std::string& avatar() const { return avatar_; }
    const QVTRoomInfo& roomInfo() const { return roomInfo_; }
    const QVTUser& userInfo() const { return userInfo_; }
    const ZRQVTInteractSettings& settings() const { return settings_; }

    // Hooks and operations the pages override; the base does nothing.
    virtual void configurationMethedName(WKWebViewConfiguration& configuration) { (void)configuration; }
    virtual void initInteractionSDK() {}
    virtual void startInteraction() {}
    virtual void startNewInteraction() {}
    virtual void startNewPlayBackInteraction() {}
    virtual void startNewInteractionWithUrlString(const std::string& url) { (void)url; }
    virtual void endInteraction() {}
    virtual void playbackEndInteraction(const std::string& interactionId) { (void)interactionId; }
    virtual void startEvaluateOralWithInteractionParameters(const boost::json::object& p) { (void)p; }
    virtual void startNormalRedPacketWithInteractionParameters(const boost::json::object& p) { (void)p; }
    virtual void startVoiceRedPacketWithInteractionParameters(const boost::json::object& p) { (void)p; }
    virtual void endEvaluateOral() {}
    virtual void endNormalRedPacket() {}
    virtual void endVoiceRedPacket() {}
    virtual void rewardUsers() {}
    // The dictionary as compact JSON, escaped for a single-quoted script string.
    std::string dispatchMessage(const boost::json::object& message) const;
    static std::string serializeParameters(const boost::json::value& value, bool pretty);

    void userContentControllerDidReceiveScriptMessage(WKUserContentController&, const WKScriptMessage&) override {}
    void webViewDidFinishNavigation(WKWebView& webView, const WKNavigationPtr& navigation) override;
    void webViewDidFailProvisionalNavigation(WKWebView& webView, const WKNavigationPtr& navigation,
                                             const NSError& error) override;
    void webViewDidFailNavigation(WKWebView& webView, const WKNavigationPtr& navigation, const NSError& error) override;

protected:
    // Whether the app language is Simplified Chinese.
    bool isChineseEnv() const;
    // A frame may post to the page's handlers: the main frame of an allowed origin or the page's own.
    bool isAllowedFrame(const WKFrameInfo& frame) const;
    void loadPage(const std::string& url);
    std::weak_ptr<ZRQVTInteractionView> weakView() {
        return std::static_pointer_cast<ZRQVTInteractionView>(shared_from_this());
    }

    std::optional<ZRQVTCommandModel> normalRedPacketModel_;

private:
    void setupUI();
    void reportFailure(const NSError& error);

    std::uint64_t env_ = 0;
    std::weak_ptr<ZRQVTInteractionViewDelegate> delegate_;
    std::shared_ptr<ZRQVTWebView> webView_;
    WKWebViewConfiguration configuration_;
    std::string teacherId_, studentId_, name_, avatar_, token_;
    QVTRoomInfo roomInfo_;
    QVTUser userInfo_;
    std::uint64_t type_ = 0;
    ZRQVTInteractSettings settings_;
    std::optional<std::string> loadedURL_;
};

using ZRQVTInteractionViewPtr = std::shared_ptr<ZRQVTInteractionView>;

class ZRQVTGroupBattleView : public ZRQVTInteractionView {
public:
    using ZRQVTInteractionView::ZRQVTInteractionView;
    UIViewPtr contentView;
};

}  // namespace qvt
