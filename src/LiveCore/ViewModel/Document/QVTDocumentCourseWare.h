#pragma once

// The courseware of an open document, as the document view model drives it, and the calls a
// courseware makes back. The courseware kinds (web page, picture, blank board, audio/video) and
// the quiz and interaction pages are built over the web view elsewhere; the view model reaches
// them only through these interfaces and the factory the room hands in.

#include "Base/Core/QVTError.h"
#include "CourseWareSDK/AVCourseWare/QVTAVCourseWare.h"
#include "Platform/Graphics/Geometry.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UIView;
class UIColor;
class QVTDocumentCourseWare;

enum class QVTCourseWareKind { web, image, view, av };

// What every courseware kind tells the document view model.
class QVTDocumentCourseWareDelegate {
public:
    virtual ~QVTDocumentCourseWareDelegate() = default;
    // Every load attempt begins and ends with these; a failed attempt is retried by the courseware.
    virtual void courseWareWillLoad(QVTDocumentCourseWare& courseWare) = 0;
    virtual void courseWareDidLoad(QVTDocumentCourseWare& courseWare, const std::optional<QVTError>& error) = 0;
    // Web pages.
    virtual void webCourseWareDidScroll(QVTDocumentCourseWare& courseWare, CGPoint offset) = 0;
    virtual void webCourseWareHeightDidChange(QVTDocumentCourseWare& courseWare, double height) = 0;
    virtual void webCourseWareSizeDidChange(QVTDocumentCourseWare& courseWare, CGSize size) = 0;
    virtual void webCourseWarePageIndexChanged(QVTDocumentCourseWare& courseWare, std::uint64_t page,
                                               std::uint64_t total) = 0;
    virtual boost::json::object webCourseWareSetUpDocumentMessageDictionary(QVTDocumentCourseWare& courseWare) = 0;
    virtual void webCourseWareReceiveMessage(QVTDocumentCourseWare& courseWare, const std::string& name,
                                             const boost::json::object& message) = 0;
    // A page's message to other users; `completion` (may be empty) receives the reply's content.
    virtual void webCourseWareSendDocMessage(QVTDocumentCourseWare& courseWare, const std::string& name,
                                             const boost::json::value& body, const std::optional<std::string>& targetId,
                                             bool isTeacher,
                                             std::function<void(const boost::json::object& reply)> completion) = 0;
    // Blank board.
    virtual void viewCourseWareSizeDidChange(QVTDocumentCourseWare& courseWare, CGSize size) = 0;
    // Audio and video.
    virtual void avCourseWareStatusChange(QVTDocumentCourseWare& courseWare, std::uint64_t status) = 0;
};

// One interface over the four kinds; an operation a kind does not have does nothing.
class QVTDocumentCourseWare {
public:
    virtual ~QVTDocumentCourseWare() = default;
    virtual QVTCourseWareKind kind() const = 0;
    bool isWebCourseWare() const { return kind() == QVTCourseWareKind::web; }
    bool isAVCourseWare() const { return kind() == QVTCourseWareKind::av; }
    bool isViewCourseWare() const { return kind() == QVTCourseWareKind::view; }
    virtual std::shared_ptr<UIView> view() { return nullptr; }

    std::weak_ptr<QVTDocumentCourseWareDelegate> delegate;
    std::optional<std::string> url;
    std::optional<std::string> offlineUrl;
    std::vector<std::string> backUpUrls;
    std::uint64_t backUpIndex = 0;
    bool usingMainUrl = true;
    bool usingOfflineUrl = false;
    void setUsingOfflineUrl(bool offline) {
        usingOfflineUrl = offline;
        usingMainUrl = !offline;
    }

    // Starts loading what `url`/`offlineUrl` name (web, picture); `avType` 1 video, 0 sound only.
    // An error, and no delegate call, for a missing address.
    virtual std::optional<QVTError> load(std::uint64_t avType) = 0;

    // ---- Web pages ----
    virtual void goToPage(std::int64_t page, std::int64_t step) { (void)page, (void)step; }
    virtual void pageScrollToRate(std::int64_t page, double rate) { (void)page, (void)rate; }
    virtual void mouseClick(CGRect rect) { (void)rect; }
    virtual void excuteJSWithStr(const std::string& script) { (void)script; }
    virtual void sendMessageExecJSForVantor(bool show) { (void)show; }
    virtual void sendMessage(const std::string& name, const boost::json::value& body,
                             std::function<void(const boost::json::value&)> completion) {
        (void)name, (void)body, (void)completion;
    }
    virtual void sendMessageExecJSForKPH(const std::string& arrayText, std::int64_t pageIndex) {
        (void)arrayText, (void)pageIndex;
    }
    virtual void registerMessage(const std::string& name) { (void)name; }
    virtual void unregisterMessage(const std::string& name) { (void)name; }
    virtual void unregisterAllMessages() {}
    virtual std::vector<std::string> allRegisterMessages() const { return {}; }
    virtual void setUserScrollEnable(bool enable) { (void)enable; }
    virtual void setDocumentOpaque(bool opaque) { (void)opaque; }
    virtual double documentHeight() const { return 0; }

    // ---- Blank board ----
    virtual void createView(const UIColor& color) { (void)color; }
    virtual void setColor(const UIColor& color) { (void)color; }

    // ---- Audio and video ----
    virtual void play() {}
    virtual void pause() {}
    virtual void seekToTime(double milliseconds) { (void)milliseconds; }
    virtual void setRate(float rate) { (void)rate; }
    virtual std::uint64_t status() const { return 0; }
    virtual double currentTime() const { return 0; }
    virtual double totalTime() const { return 0; }
    virtual double bufferDuration() const { return 0; }
    virtual std::optional<QVTError> error() const { return std::nullopt; }
};

// The quiz page.
class QVTDocumentQuestionBankDelegate;
class QVTDocumentQuestionBank {
public:
    virtual ~QVTDocumentQuestionBank() = default;
    std::weak_ptr<QVTDocumentQuestionBankDelegate> delegate;
    bool isAfterClass = false;
    virtual std::shared_ptr<UIView> view() { return nullptr; }
    virtual std::optional<QVTError> loadQuestionWithUrl(const std::string& url, const boost::json::object& args) = 0;
    virtual void addExtraTime(std::int64_t seconds) = 0;
    virtual void stopQuestionWithArgs(const boost::json::object& args) = 0;
    virtual void reload() = 0;
    virtual void destroy() = 0;
};

class QVTDocumentQuestionBankDelegate {
public:
    virtual ~QVTDocumentQuestionBankDelegate() = default;
    virtual void questionBankWillLoad(QVTDocumentQuestionBank& page) = 0;
    virtual void questionBankDidLoad(QVTDocumentQuestionBank& page, const std::optional<QVTError>& error) = 0;
    virtual void questionBankSubmitQuestion(QVTDocumentQuestionBank& page, const boost::json::object& answer) = 0;
    virtual void questionBankChangeFrame(QVTDocumentQuestionBank& page, const boost::json::object& size) = 0;
    virtual void questionBankShowWindow(QVTDocumentQuestionBank& page, const boost::json::object& window) = 0;
    virtual void questionBankAddScore(QVTDocumentQuestionBank& page, std::int64_t score) = 0;
    virtual void questionBankUrlString(QVTDocumentQuestionBank& page, const std::string& url) = 0;
};

// An interaction page (red packets, roll call, online reading).
class QVTDocumentInteractionViewDelegate;
class QVTDocumentInteractionView {
public:
    virtual ~QVTDocumentInteractionView() = default;
    std::weak_ptr<QVTDocumentInteractionViewDelegate> delegate;
    virtual std::uint64_t interactionType() const = 0;
    virtual std::shared_ptr<UIView> view() { return nullptr; }
    virtual void setCanMoved(bool canMoved) { (void)canMoved; }
    // The window rectangle a movable page may be dragged in (zero: its superview's bounds).
    virtual void setMovingRange(CGRect range) { movingRange_ = range; }
    virtual CGRect movingRange() const { return movingRange_; }
    virtual void startInteraction() {}
    virtual void startNewInteraction() {}
    virtual void startNewInteractionWithUrlString(const std::string& url) { (void)url; }
    virtual void startNewPlayBackInteraction() {}
    virtual void endInteraction() {}
    virtual void playbackEndInteraction(const boost::json::value& id) { (void)id; }
    virtual void startEvaluateOralWithInteractionParameters(const boost::json::object& parameters) { (void)parameters; }
    virtual void startNormalRedPacketWithInteractionParameters(const boost::json::object& parameters) {
        (void)parameters;
    }
    virtual void endEvaluateOral() {}

private:
    CGRect movingRange_{};
};

// What an interaction page asks of the document view model. Each call names the page that makes
// it, so an answer never lands in another page.
class QVTDocumentInteractionViewDelegate {
public:
    virtual ~QVTDocumentInteractionViewDelegate() = default;
    virtual void interactionLoadingSuccess(QVTDocumentInteractionView& view) = 0;
    virtual void interactionEnd(QVTDocumentInteractionView& view) = 0;
    virtual void redPacketStartClick(QVTDocumentInteractionView& view, const std::string& name,
                                     const boost::json::object& commandModel) = 0;
    virtual boost::json::object sendInteractionInfoWithParam(QVTDocumentInteractionView& view,
                                                             const boost::json::object& parameters) = 0;
    virtual void interactionCloseWithType(QVTDocumentInteractionView& view, std::uint64_t type, bool isTeacher) = 0;
    virtual void sendRandomRollCallStudentEndWithStuId(QVTDocumentInteractionView& view,
                                                       const boost::json::value& studentId) = 0;
    virtual void requestLargeClassScore(QVTDocumentInteractionView& view) = 0;
};

// Makes the pages; the room hands one in (tests hand in fakes).
class QVTDocumentCourseWareFactory {
public:
    virtual ~QVTDocumentCourseWareFactory() = default;
    virtual std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind kind) = 0;
    virtual std::shared_ptr<QVTDocumentQuestionBank> makeQuestionBank() { return nullptr; }
    // Kinds: 1 online reading, 3 red envelope, 4 in-class red packet, 5 roll call.
    virtual std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) {
        (void)kind;
        return nullptr;
    }
};

// The offline copies of courseware.
class QVTDocumentResourceFetcher {
public:
    virtual ~QVTDocumentResourceFetcher() = default;
    // The local address of a cached copy of `url`, or none.
    virtual std::optional<std::string> getLocalFilePathWithURLStr(const std::string& url) = 0;
    virtual bool deleteLocalFileWithURLStr(const std::string& url) = 0;
};

}  // namespace qvt
