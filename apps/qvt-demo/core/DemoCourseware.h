#pragma once

// The demo's courseware pane: installs the courseware kinds (web pages, pictures, blank board,
// audio/video, quiz and interaction pages) into the room's document view model and prints what
// they report, one line each.

#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"

#include <boost/json/value.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qvt {
class QVTDoodleVM;
class WKWebView;
}

namespace qvt::demo {

class DemoCourseware final : public QVTDocumentVMDelegate,
                             public QVTDocumentVMWebDocDelegate,
                             public QVTDocumentVMQuestionBankDelegate,
                             public QVTDocumentVMInteractionDelegate,
                             public std::enable_shared_from_this<DemoCourseware> {
public:
    static constexpr double kPaneWidth = 960;
    static constexpr double kPaneHeight = 540;
    using Printer = std::function<void(const std::string& line)>;
    // `serviceOrigin`: the classroom service whose pages may talk to the bridge; `snapshots`: folder for
    // the pane's PNG (the page under the whiteboard drawing) once the page reported it turned, and
    // again when the drawing of that page changes (none when empty).
    DemoCourseware(Printer printer, std::string serviceOrigin, std::string snapshots)
        : printer_(std::move(printer)), origin_(std::move(serviceOrigin)), snapshots_(std::move(snapshots)) {}

    // Puts the courseware kinds into `documents`' services and listens to it.
    static void install(const std::shared_ptr<DemoCourseware>& self, QVTDocumentVM& documents);
    // The room's whiteboard, whose document area is drawn over the pane in snapshots.
    void setWhiteboard(std::weak_ptr<QVTDoodleVM> whiteboard) { whiteboard_ = std::move(whiteboard); }
    // The lines of the whiteboard page `document`/`page` changed.
    void whiteboardPageChanged(const std::string& document, std::int64_t page);

    // QVTDocumentVMDelegate
    void documentWillLoad(const QVTDocumentModelPtr& doc) override;
    void documentDidLoad(const QVTDocumentModelPtr& doc, const std::optional<QVTError>& error) override;
    void documentDidClose(const QVTDocumentModelPtr& doc) override;
    void documentCurrentPageIndex(const QVTDocumentModelPtr& doc, std::int64_t page, std::int64_t total) override;
    // QVTDocumentVMWebDocDelegate
    void documentDidChangePage(const QVTDocumentModelPtr& doc, std::int64_t page, std::int64_t step) override;
    void documentReceiveMessage(const QVTDocumentModelPtr& doc, const std::string& name,
                                const boost::json::object& message) override;
    // QVTDocumentVMQuestionBankDelegate
    void questionBankDidLoad(const std::optional<QVTError>& error) override;
    void questionBankStart(const std::shared_ptr<UIView>& view, bool isNewAnswer) override;
    void questionBankSubmitQuestion(const boost::json::object& answer) override;
    void questionBankSubmitFailed(const QVTError& error) override;
    void questionBankDidClose() override;
    void questionBankAddScore(std::int64_t score) override;
    // QVTDocumentVMInteractionDelegate
    void newInteractionDidLoad() override;
    void interactionDidLoad() override;
    void classInteractionDidLoad() override;
    void interactionWillRemove() override;
    void classInteractionRemove() override;
    void randomRollStudentInteractionDidLoad() override;
    void randomRollStudentInteractionRemoveForTeacher(bool isTeacher) override;
    void randomRollStudentInteractionScrollToUser(const boost::json::value& rollCall) override;
    void requestLargeClassScore() override;

    // The interaction page made of each kind.
    using InteractionPages = std::map<std::uint64_t, std::weak_ptr<UIView>>;

private:
    void snapshot(const QVTDocumentModelPtr& doc, std::int64_t page, const char* why);

    Printer printer_;
    std::string origin_;
    std::string snapshots_;
    // The page and step last said per document: the same page sent again (the teacher's answer to the
    // document sync after the page loaded) is no new event.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> stepsSaid_;
    std::weak_ptr<QVTDocumentVM> documents_;
    std::weak_ptr<QVTDoodleVM> whiteboard_;
    // The document whose page last reported it turned, and that page (-1: none yet).
    std::weak_ptr<QVTDocumentModel> turnedDoc_;
    std::int64_t turnedPage_ = -1;
    std::weak_ptr<UIView> quizView_;
    std::shared_ptr<WKWebView> interactionPage(std::uint64_t kind) const;
    std::shared_ptr<InteractionPages> pages_ = std::make_shared<InteractionPages>();
    bool classInShown_ = false;
    bool scoreFromQuiz_ = false;
};

}  // namespace qvt::demo
