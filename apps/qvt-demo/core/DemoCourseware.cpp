#include "DemoCourseware.h"

#include "Interact/InteractBase/ZRQVTInteractHosts.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWareKinds.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "DoodleSDK/Controller/QVTDoodleViewController.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace qvt::demo {

namespace {

std::string docName(const QVTDocumentModelPtr& doc) { return doc ? doc->documentId + " \"" + doc->documentName + "\"" : "(none)"; }

std::string errorLine(const QVTError& error) { return error.domain() + " " + std::to_string(error.code()) + ": " + error.localizedDescription(); }

// The web view in the courseware's view tree, if the document is a web page.
std::shared_ptr<WKWebView> findWebView(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    if (auto web = std::dynamic_pointer_cast<WKWebView>(view)) return web;
    for (const auto& sub : view->subviews())
        if (auto web = findWebView(sub)) return web;
    return nullptr;
}

// The module's kinds; remembers the interaction page made of each kind, so the student can tap it.
class DemoFactory final : public QVTDocumentCourseWareFactory {
public:
    DemoFactory(std::shared_ptr<QVTDocumentCourseWareKinds> kinds, std::shared_ptr<DemoCourseware::InteractionPages> pages)
        : kinds_(std::move(kinds)), pages_(std::move(pages)) {}
    std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind kind) override { return kinds_->makeCourseWare(kind); }
    std::shared_ptr<QVTDocumentQuestionBank> makeQuestionBank() override { return kinds_->makeQuestionBank(); }
    std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) override {
        auto page = kinds_->makeInteractionView(kind);
        if (page) {
            auto view = page->view();
            // The page loads once the host lays its view out.
            if (view && (view->bounds().size.width <= 0 || view->bounds().size.height <= 0))
                view->setFrame(CGRectMake(0, 0, DemoCourseware::kPaneWidth, DemoCourseware::kPaneHeight));
            (*pages_)[kind] = view;
        }
        return page;
    }

private:
    std::shared_ptr<QVTDocumentCourseWareKinds> kinds_;
    std::shared_ptr<DemoCourseware::InteractionPages> pages_;
};

// The pane as a student sees it: the pane's picture (the web view draws its last snapshot) and over
// it the whiteboard area's drawing of the same page. The area's lines scale with the board's width,
// so the drawing is scaled by the pane's width over the area's.
ImageData composePane(UIView& pane, const std::shared_ptr<QVTDoodleViewController>& area) {
    const CGSize size = pane.bounds().size;
    if (size.width <= 0 || size.height <= 0) return {};
    auto page = renderViewToImage(pane, 1);
    UIGraphicsImageRendererFormat format;
    format.scale = 1;
    UIGraphicsImageRenderer renderer(size, format);
    return renderer.PNGDataWithActions([&](UIGraphicsImageRendererContext& ctx) {
        auto& cg = ctx.CGContext();
        if (page) page->drawInRect(cg, {{0, 0}, size});
        if (!area) return;
        const auto& drawing = area->drawView();
        const CGSize board = drawing->boundsSize();
        if (board.width <= 0 || board.height <= 0) return;
        const double scale = size.width / board.width;
        cg.saveGState();
        cg.scaleCTM(scale, scale);
        drawing->drawRect(cg, {{0, 0}, board});
        cg.restoreGState();
    });
}

}  // namespace

void DemoCourseware::install(const std::shared_ptr<DemoCourseware>& self, QVTDocumentVM& documents) {
    // The pages come from the classroom service; its origin is the only extra one the bridges answer.
    std::vector<std::string> origins;
    if (!self->origin_.empty()) origins.push_back(self->origin_);
    auto kinds = std::make_shared<QVTDocumentCourseWareKinds>(QVTCourseWareServices{}, origins);
    kinds->questionBankSettings.allowedOrigins = origins;
    kinds->interactRoom = documents.info();
    kinds->interactUser = documents.user();
    // The deployment's pages and record service (the host points the record service at the classroom
    // service); the pages are the classroom service's samples.
    kinds->interactSettings = ZRQVTInteractSettingsFromDeployment();
    kinds->interactSettings.allowedOrigins = origins;
    kinds->interactSettings.uploadManager->setEnv(documents.envType());
    kinds->interactEnv = documents.envType();
    if (!self->origin_.empty()) {
        kinds->interactSettings.redPackedInteractH5Host.fill(self->origin_ + "/pages/interaction/normal-redpacket.html");
        kinds->interactSettings.classInRedPackedInteractHost.fill(self->origin_ + "/pages/interaction/classin.html?interactionName=redPacket");
    }
    auto services = documents.services();
    services.factory = std::make_shared<DemoFactory>(kinds, self->pages_);
    documents.setServices(std::move(services));
    documents.setDelegate(self);
    documents.setWebDocDelegate(self);
    documents.setQuestionBankDelegate(self);
    documents.setInteractionDelegate(self);
    self->documents_ = documents.weak_from_this();
}

void DemoCourseware::documentWillLoad(const QVTDocumentModelPtr& doc) {
    // The demo's window: the pane gets the size a host's layout would give it, so pages lay out and
    // snapshots have an area.
    if (!doc) return;
    stepsSaid_.erase(doc->documentId);
    auto pane = doc->documentModelView();
    if (!pane) return;
    if (pane->bounds().size.width <= 0 || pane->bounds().size.height <= 0) pane->setFrame(CGRectMake(0, 0, kPaneWidth, kPaneHeight));
    // A window would lay the pane out now; the courseware inside takes the pane's size before the
    // teacher's first click is placed on it.
    pane->layoutIfNeeded();
}

void DemoCourseware::documentDidLoad(const QVTDocumentModelPtr& doc, const std::optional<QVTError>& error) {
    printer_("courseware: loaded " + docName(doc) + (error ? " with error " + errorLine(*error) : std::string()));
    // The page says when it has turned; snapshots wait for that, never for a guessed time.
    if (auto documents = documents_.lock(); doc && !error && documents) {
        (void)documents->registerMessageToDocument(doc->documentId, "turned");
        (void)documents->registerMessageToDocument(doc->documentId, "clicked");
    }
}

void DemoCourseware::documentDidClose(const QVTDocumentModelPtr& doc) {
    printer_("courseware: closed " + docName(doc));
    if (doc) stepsSaid_.erase(doc->documentId);
    if (doc && turnedDoc_.lock() == doc) {
        turnedDoc_.reset();
        turnedPage_ = -1;
    }
}

void DemoCourseware::documentCurrentPageIndex(const QVTDocumentModelPtr& doc, std::int64_t page, std::int64_t total) {
    printer_("courseware: page " + std::to_string(page) + " of " + std::to_string(total) + " in " + docName(doc));
}

void DemoCourseware::documentDidChangePage(const QVTDocumentModelPtr& doc, std::int64_t page, std::int64_t step) {
    if (doc) {
        const auto said = std::make_pair(page, step);
        auto [at, fresh] = stepsSaid_.try_emplace(doc->documentId, said);
        if (!fresh && at->second == said) return;
        at->second = said;
    }
    printer_("courseware: step " + std::to_string(step) + " on page " + std::to_string(page) + " in " + docName(doc));
}

void DemoCourseware::documentReceiveMessage(const QVTDocumentModelPtr& doc, const std::string& name,
                                            const boost::json::object& message) {
    if ((name != "turned" && name != "clicked") || !doc) return;
    const auto* body = message.if_contains("body");
    const auto* fields = body ? body->if_object() : nullptr;
    auto number = [&](const char* key) -> std::optional<std::int64_t> {
        const auto* v = fields ? fields->if_contains(key) : nullptr;
        if (!v) return std::nullopt;
        if (v->is_int64()) return v->as_int64();
        if (v->is_uint64() && v->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v->as_uint64());
        return std::nullopt;
    };
    if (name == "clicked") {
        const auto x = number("x");
        const auto y = number("y");
        if (x && y) printer_("courseware: click at " + std::to_string(*x) + "," + std::to_string(*y) + " in " + docName(doc));
        return;
    }
    // The page counts its slides from 0, the class from 1.
    const auto slide = number("page");
    const auto step = number("step");
    if (!slide || *slide < 0 || *slide == INT64_MAX) return;
    const std::int64_t page = *slide + 1;
    printer_("courseware: turned to page " + std::to_string(page) + " step " + std::to_string(step.value_or(0)) + " in " +
             docName(doc));
    turnedDoc_ = doc;
    turnedPage_ = page;
    if (!snapshots_.empty()) snapshot(doc, page, "turned");
}

void DemoCourseware::whiteboardPageChanged(const std::string& document, std::int64_t page) {
    auto doc = turnedDoc_.lock();
    // Only the page the pane shows, and only once that page has turned.
    if (snapshots_.empty() || !doc || doc->documentId != document || page != turnedPage_) return;
    snapshot(doc, page, "drawing");
}

// The web view draws its last snapshot when rendered, so a fresh picture of the page is taken first.
void DemoCourseware::snapshot(const QVTDocumentModelPtr& doc, std::int64_t page, const char* why) {
    if (!doc) return;
    auto pane = doc->documentModelView();
    if (!pane) return;
    const auto path = std::filesystem::path(snapshots_) / ("courseware-" + doc->documentId + "-" + std::to_string(page) + ".png");
    auto write = [weak = weak_from_this(), weakPane = std::weak_ptr<UIView>(pane), id = doc->documentId, page, path,
                  reason = std::string(why)] {
        auto self = weak.lock();
        auto view = weakPane.lock();
        if (!self || !view) return;
        // The whiteboard layer only when its area shows this very page.
        std::shared_ptr<QVTDoodleViewController> area;
        if (auto whiteboard = self->whiteboard_.lock())
            if (auto a = whiteboard->documentArea(); a && a->currentDocument() == id && a->currentPage() == page) area = a;
        const auto png = composePane(*view, area);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!png.empty()) out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (png.empty() || !out)
            self->printer_("courseware: snapshot not written: " + path.string());
        else
            self->printer_("courseware: snapshot " + path.string() + " (" + reason + (area ? ", with the whiteboard" : "") + ")");
    };
    auto web = findWebView(pane);
    if (!web || !WKWebView::engineAvailable()) {
        write();
        return;
    }
    web->takeSnapshot([write, weakWeb = std::weak_ptr<WKWebView>(web)](UIImagePtr image, std::optional<NSError>) {
        if (auto w = weakWeb.lock(); w && image) w->setLastSnapshot(image);
        write();
    });
}

void DemoCourseware::questionBankDidLoad(const std::optional<QVTError>& error) {
    printer_(error ? "courseware: quiz page failed: " + errorLine(*error) : std::string("courseware: quiz page loaded"));
    if (error) return;
    auto web = findWebView(quizView_.lock());
    if (!web) return;
    // The student answers as a user would: picks the first option once the question shows, then submits.
    web->evaluateJavaScript(
        "(function answer(){var o=document.querySelector('.option');"
        "if(!o){setTimeout(answer,100);return;}o.click();document.getElementById('submit').click();})();");
}

void DemoCourseware::questionBankStart(const std::shared_ptr<UIView>& view, bool isNewAnswer) {
    printer_(std::string("courseware: quiz shown") + (isNewAnswer ? " (new answer)" : ""));
    quizView_ = view;
    // The page loads once the host lays its view out.
    if (view && (view->bounds().size.width <= 0 || view->bounds().size.height <= 0))
        view->setFrame(CGRectMake(0, 0, kPaneWidth, kPaneHeight));
}

void DemoCourseware::questionBankSubmitQuestion(const boost::json::object&) {
    // The answer itself stays out of the output.
    printer_("courseware: quiz answered");
}

void DemoCourseware::questionBankSubmitFailed(const QVTError& error) { printer_("courseware: quiz submission failed: " + errorLine(error)); }

void DemoCourseware::questionBankDidClose() { printer_("courseware: quiz closed"); }

std::shared_ptr<WKWebView> DemoCourseware::interactionPage(std::uint64_t kind) const {
    auto found = pages_->find(kind);
    return found == pages_->end() ? nullptr : findWebView(found->second.lock());
}

void DemoCourseware::newInteractionDidLoad() {
    printer_("courseware: interaction shown (red packet)");
    auto web = interactionPage(3);
    if (!web) return;
    // The student grabs the packet as a user would: a tap on it once the page shows it.
    web->evaluateJavaScript(
        "(function grab(){var p=document.getElementById('packet');"
        "if(!p||!window.Hybird){setTimeout(grab,100);return;}p.click();})();");
}

void DemoCourseware::interactionDidLoad() { printer_("courseware: interaction shown"); }

void DemoCourseware::classInteractionDidLoad() {
    printer_("courseware: interaction shown (in-class red packet)");
    classInShown_ = true;
    auto web = interactionPage(4);
    if (!web) return;
    // The student taps the packet once the page shows its points (and closes it once it opened).
    web->evaluateJavaScript(
        "(function grab(){var g=document.getElementById('grab');"
        "if(!g||g.hidden){setTimeout(grab,100);return;}g.click();})();");
}

void DemoCourseware::interactionWillRemove() { printer_("courseware: interaction closed"); }

void DemoCourseware::classInteractionRemove() {
    classInShown_ = false;
    printer_("courseware: interaction closed (in-class red packet)");
}

void DemoCourseware::randomRollStudentInteractionDidLoad() { printer_("courseware: roll call page shown"); }

void DemoCourseware::randomRollStudentInteractionRemoveForTeacher(bool isTeacher) {
    printer_(std::string("courseware: roll call page closed") + (isTeacher ? " by the teacher" : ""));
}

void DemoCourseware::randomRollStudentInteractionScrollToUser(const boost::json::value& rollCall) {
    const std::string id = rollCall.is_string() ? std::string(rollCall.as_string()) : boost::json::serialize(rollCall);
    printer_("courseware: roll call ended " + id);
}

void DemoCourseware::requestLargeClassScore() {
    // The in-class red packet's grab asks for the score; so does a quiz page's score, whose own call
    // follows in the same turn. What asked is known once this turn is over.
    scoreFromQuiz_ = false;
    dispatchMain([weak = weak_from_this(), classIn = classInShown_] {
        auto self = weak.lock();
        if (!self || self->scoreFromQuiz_) return;
        if (!classIn) {
            self->printer_("courseware: score requested");
            return;
        }
        self->printer_("courseware: in-class red packet grabbed");
        // The packet opened: the student closes its window.
        if (auto web = self->interactionPage(4)) web->evaluateJavaScript("document.getElementById('close').click();");
    });
}

void DemoCourseware::questionBankAddScore(std::int64_t score) {
    scoreFromQuiz_ = true;
    printer_("courseware: quiz score " + std::to_string(score));
}

}  // namespace qvt::demo
