/*
 * Gives a host a plain C++ surface over the class room screen and the record player: it configures
 * the library, runs the main loop, shows a screen in a window and drives that window by text,
 * picture or point. Configuration writes process-wide state, not the state of one room. Each room
 * or player has an Impl that owns the screen and its window and serves as the screen's delegate,
 * passing calls on to a weakly held host delegate. The room's Impl also turns messages of the
 * joined room into text lines for the event handler. Taps, drags and pictures need presentInWindow
 * first; dismiss undoes it.
 */
#include "QVTLiveUIHost.h"

#include "Base/Core/Settings.h"
#include "Base/Logging/QVTBaseLog.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Model/DocumentMessages.h"
#include "LiveCore/Model/UserStateMessages.h"
#include "LiveUI/Context/QVTUIServices.h"
#include "LiveUI/Factory/QVTRoomFactory.h"
#include "LiveUI/Playback/QVTRecordPlayerViewController.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/MediaService/MediaServiceClient.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/WebKit/DisplayWatch.h"
#include "Platform/WebKit/WKWebView.h"
#include "Platform/Window/UIWindowHost.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace qvt {

// ---------------------------------------------------------------------------------------------------
// Settings

namespace {

// "scheme://host[:port]" with http or https, a host, and nothing after the port but an optional "/".
bool isOrigin(const std::string& text, std::string& origin) {
    std::string rest;
    if (text.rfind("http://", 0) == 0) rest = text.substr(7);
    else if (text.rfind("https://", 0) == 0) rest = text.substr(8);
    else return false;
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.empty() || rest.find_first_of("/?#@ \t\r\n\\") != std::string::npos) return false;
    origin = text.substr(0, text.size() - (text.back() == '/' ? 1 : 0));
    return true;
}

// Every service a deployment names, the core's and the screens' own.
constexpr const char* kServiceSettings[] = {
    "APIHost",           "DataReportServerHost",  "XOLReportServerHost", "LeaderboardServerHost",
    "PlaybackServerHost", "QuestionServerHost",   "InteractUploadAPIHost", "UIClientPageHost",
    "UIChatHost",        "UILargeClassChatHost",  "LecturerStreamHost",  "UIOriginalHost",
    "InteractAPIHost",   "UploadAPIHost",
};

}  // namespace

// Applies the host's settings and returns false with a reason in `why`, which may be null, at the
// first value it refuses. The service origin and the media address are both parsed before anything
// is stored, so a bad one leaves the process-wide settings untouched. Empty strings mean "not
// given" and skip their part.
bool QVTLiveUIConfigure(const QVTLiveUIHostSettings& settings, std::string* why) {
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    std::string origin;
    if (!settings.serviceOrigin.empty() && !isOrigin(settings.serviceOrigin, origin))
        return fail("the service origin is not http(s)://host[:port]: " + settings.serviceOrigin);
    std::optional<MediaServiceEndpoint> media;
    if (!settings.mediaService.empty()) {
        media = MediaServiceEndpoint::parse(settings.mediaService);
        if (!media->valid()) return fail("the media service is not host:port: " + settings.mediaService);
    }
    if (!settings.appRoot.empty()) {
        if (!AppFolders::ensurePrivate(settings.appRoot))
            return fail("cannot make the app folder " + settings.appRoot + ": " + std::strerror(errno));
        AppFolders::setRoot(settings.appRoot);
    }
    if (!origin.empty()) {
        // One deployment serves all the names, so each gets the same origin. With no origin given
        // the whole block is skipped and the earlier values stay.
        for (const char* name : kServiceSettings) Settings::set(name, origin);
        // The page an ended class's quiz answers open, on the same deployment.
        Settings::set("ClassInQuestionInteractHost", origin + "/question/answer-new?playback=1");
        // The interaction pages (red packets, the in-class page) of the same deployment.
        Settings::set("RedPackedInteractH5Host", origin + "/pages/interaction/normal-redpacket.html");
        Settings::set("ClassInRedPackedInteractHost", origin + "/pages/interaction/classin.html?interactionName=redPacket");
    }
    // Written as !(x >= 0) so that NaN is refused too: each comparison with NaN is false, and x <
    // 0 would let it through. Infinity passes that test and needs isfinite. Zero is accepted and
    // means that the idiom's own size is used below.
    if (!(settings.screenWidth >= 0) || !(settings.screenHeight >= 0) || !std::isfinite(settings.screenWidth) ||
        !std::isfinite(settings.screenHeight))
        return fail("the screen size is not a size in points");
    const auto& in = settings.safeAreaInsets;
    for (double side : {in.top, in.left, in.bottom, in.right})
        if (!(side >= 0) || !std::isfinite(side)) return fail("the safe-area insets are not sizes in points");
    // Reads the current policy, changes one field and stores it back, so the policy's other fields
    // keep their values. The device below is handled the same way.
    auto policy = QVTObjectStoragePolicy::current();
    policy.allowPlainHttpOnLoopback = settings.allowPlainHttpOnLoopback;
    QVTObjectStoragePolicy::setCurrent(policy);
    auto device = Device::current();
    const bool phone = settings.idiom == QVTLiveUIHostSettings::Idiom::Phone;
    device.idiom = phone ? DeviceIdiom::Phone : DeviceIdiom::Pad;
    device.screenSize = phone ? DeviceScreenSize{812, 375} : DeviceScreenSize{1024, 768};
    // The host's size replaces the idiom's default only when both sides are above zero. A phone
    // with 900 by 0 stays at 812 by 375, and a phone with 900 by 400 gets exactly that.
    if (settings.screenWidth > 0 && settings.screenHeight > 0) device.screenSize = {settings.screenWidth, settings.screenHeight};
    device.safeAreaInsets = {in.top, in.left, in.bottom, in.right};
    Device::set(device);
    if (media) MediaServiceEndpoint::setDefault(*media);
    // The platform's problems go into the core's log files, not the host's stderr.
    routePlatformProblems(QVTModuleLoggers::shared().liveCore());
    webengine::setDisplayLostHandler(settings.displayLost);
    return true;
}

// Decides what later image picker requests are answered with. The picture is decoded here, so a
// bad file is reported now and leaves the earlier answerer in place. An empty path installs an
// answerer that gives no picture.
bool QVTLiveUISetPickedPicture(const std::string& path, std::string* why) {
    if (path.empty()) {
        UIImagePickerController::setAnswerer([](UIImagePickerControllerSourceType) { return std::nullopt; });
        return true;
    }
    auto picture = UIImage::imageWithContentsOfFile(path);
    if (!picture || picture->isEmpty()) {
        if (why) *why = "not a PNG or JPEG picture: " + path;
        return false;
    }
    // The closure shares ownership of the decoded image, so each request gets the same one and the
    // file is not read again.
    UIImagePickerController::setAnswerer(
        [picture](UIImagePickerControllerSourceType) -> std::optional<std::shared_ptr<UIImage>> { return picture; });
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Main loop

void QVTLiveUIMainLoop::run() { MainQueue::shared()->run(); }

void QVTLiveUIMainLoop::stop() { MainQueue::shared()->stop(); }

bool QVTLiveUIMainLoop::runFor(double seconds, const std::function<bool()>& done) {
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1000));
    return MainQueue::shared()->runUntil(done ? done : [] { return false; }, limit);
}

std::size_t QVTLiveUIMainLoop::poll() { return MainQueue::shared()->poll(); }

void QVTLiveUIMainLoop::post(std::function<void()> task) {
    // An empty task is dropped here, since running it later on the loop would throw
    // std::bad_function_call far from the caller that posted it.
    if (task) MainQueue::shared()->post(std::move(task));
}

// Queues the task on the main queue through the current clock, at that clock's now plus the delay.
// A negative delay is raised to zero; the task still goes through the clock and is not called
// directly from here.
void QVTLiveUIMainLoop::after(double seconds, std::function<void()> task) {
    if (!task) return;
    auto clock = currentClock();
    clock->schedule(clock->now() + std::max(0.0, seconds), MainQueue::shared(), std::move(task));
}

// ---------------------------------------------------------------------------------------------------
// Delegate

QVTLiveUIRoomDelegate::~QVTLiveUIRoomDelegate() = default;
// The default bodies do nothing, so a host overrides just the calls it wants.
void QVTLiveUIRoomDelegate::roomDidJoin(const std::optional<QVTLiveUIError>& error) { (void)error; }
void QVTLiveUIRoomDelegate::roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) { (void)reason, (void)isEvaluate; }
void QVTLiveUIRoomDelegate::roomWillLeaveForReason(std::uint64_t reason) { (void)reason; }

namespace {

// Copies the error field by field into the host's own type, so the host does not need the core's
// error class to read it.
QVTLiveUIError hostError(const QVTError& error) {
    QVTLiveUIError e;
    e.domain = error.domain();
    e.code = error.code();
    e.localizedDescription = error.localizedDescription();
    e.descriptionWithCauses = error.descriptionWithCauses();
    return e;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Room

struct QVTLiveUIRoom::Impl : QVTRoomDelegate, std::enable_shared_from_this<QVTLiveUIRoom::Impl> {
    std::shared_ptr<QVTBaseRoomViewController> screen;
    std::weak_ptr<QVTLiveUIRoomDelegate> host;
    std::function<void(const std::string&)> events;
    std::shared_ptr<UIWindow> window;
    double scale = 1;
    // The window on the display, when the host asked for one.
    std::unique_ptr<UIWindowHost> display;
    // The message centre the lines come from (a refresh's new room brings a new one).
    std::weak_ptr<QVTMessageCenter> watched;
    DisposeBag bag;
    // The page and step each open document was last said to show.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> pages;

    // An empty line says nothing.
    void emit(const std::string& line) const {
        if (events && !line.empty()) events(line);
    }

    // Web pages draw off screen and show in a picture of the window only as their last snapshot: while
    // the window is up, every page in it keeps its snapshot current, so pictures show the courseware.
    static void followWebPages(const std::shared_ptr<UIView>& view) {
        // A page that already keeps its snapshot live is left alone, since this walk comes round
        // again every quarter of a second.
        if (auto web = std::dynamic_pointer_cast<WKWebView>(view); web && !web->liveSnapshots()) web->setLiveSnapshots(true);
        for (const auto& sub : view->subviews()) followWebPages(sub);
    }
    // Walks the window and then schedules itself again 0.25 s later, so a page added in the
    // meantime is picked up by the next round. The chain ends by itself: a round that finds the
    // Impl gone or the window dismissed schedules nothing more.
    void watchWebPages() {
        if (window) followWebPages(window);
        auto clock = currentClock();
        std::weak_ptr<Impl> weak = weak_from_this();
        clock->schedule(clock->now() + 0.25, MainQueue::shared(), [weak] {
            if (auto me = weak.lock(); me && me->window) me->watchWebPages();
        });
    }

    // ---- QVTRoomDelegate: the screen's calls, passed on in the host's types ----
    void roomDidJoin(const std::optional<QVTError>& error) override {
        // Subscribes before the host is told, so messages set off by the host's own reaction to
        // the join already produce lines. After a failed join there is nothing to watch.
        if (!error) watchRoom();
        if (auto h = host.lock()) h->roomDidJoin(error ? std::optional<QVTLiveUIError>(hostError(*error)) : std::nullopt);
    }
    void roomWillLeaveForReason(std::uint64_t reason, bool isEvaluate) override {
        if (auto h = host.lock()) h->roomWillLeaveForReason(reason, isEvaluate);
    }
    void roomWillLeaveForReason(std::uint64_t reason) override {
        if (auto h = host.lock()) h->roomWillLeaveForReason(reason);
    }

    // Lines from the joined room's message centre. Observing only: the screen's view models act on
    // the same messages themselves.
    void watchRoom() {
        const auto& room = screen ? screen->liveRoom() : nullptr;
        const auto center = room ? room->messageCenter() : nullptr;
        // This is reached both from roomDidJoin and from setEventHandler. A second call for the
        // same centre stops here, or every line would be sent twice. A different centre drops the
        // old subscriptions first.
        if (!center || watched.lock() == center) return;
        bag.clear();
        watched = center;
        std::weak_ptr<Impl> weak = weak_from_this();
        // Wraps a function that turns a message into a line. The weak pointer matters because the
        // subscriptions live in `bag`, inside this Impl, and a strong one would make it own
        // itself. The body runs only while a handler is set, so `pages` records only turns that
        // were handed to a handler.
        auto on = [weak](auto body) {
            return [weak, body](const auto& message) {
                if (auto me = weak.lock()) {
                    if (me->events) me->emit(body(message));
                }
            };
        };
        // These lines come from the screen itself and are passed on word for word; the
        // subscriptions below build theirs from messages of the centre.
        bag += screen->screenEventSubject().subscribeNext(on([](const std::string& line) { return line; }));
        auto& c = *center;
        bag += c.classStateSubject().subscribeNext(on([](const QVTLRClassMessage& m) { return "class: " + m.cmdType; }));
        // A message without a command is reported as 0 seconds.
        bag += c.rollCallShowSubject().subscribeNext(on([](const QVTLRRollCallMessage& m) {
            return "roll call: up " + std::to_string(m.command ? m.command->duration : 0) + " s";
        }));
        bag += c.rollCallHideSubject().subscribeNext(on([](const Unit&) { return std::string("roll call: down"); }));
        // One line covers the whole message: items u1 with count 3 and u2 with count 1 give
        // "award: u1 +3 u2 +1".
        bag += c.awardSubject().subscribeNext(on([](const QVTMCAwardMessage& m) {
            std::string line = "award:";
            for (const auto& item : m.items) line += " " + item.userID + " +" + std::to_string(item.currentCount);
            return line;
        }));
        // Pages noted for the previous centre are forgotten, so the first turn of each document in
        // the new room is reported even if it is the same page.
        pages.clear();
        bag += c.openDocSubject().subscribeNext(on([weak](const QVTLROpenDocMessage& m) {
            // Forgetting the document makes its next page message count as new, even when it names
            // the page shown before the document was opened again.
            if (auto me = weak.lock()) me->pages.erase(m.docID);
            return "document: open " + m.docID + " " + quoted(m.docName);
        }));
        // The page the teacher turned to, once: the room's re-sync of the same page is no new turn.
        bag += c.goToDocPageSubject().subscribeNext(on([weak](const QVTLRGotoPageMessage& m) {
            auto me = weak.lock();
            if (!me) return std::string();
            const auto shown = std::make_pair(m.pageIndex, m.stepIndex);
            // The empty string is dropped by emit(). For one document, page 3 step 0 gives a line,
            // the same pair again gives none, and page 3 step 1 gives a line because the step is
            // compared as well.
            if (auto it = me->pages.find(m.docID); it != me->pages.end() && it->second == shown) return std::string();
            me->pages[m.docID] = shown;
            return "document: page " + m.docID + " page " + std::to_string(m.pageIndex) + " step " +
                   std::to_string(m.stepIndex);
        }));
        bag += c.removeDocSubject().subscribeNext(on([weak](const QVTLRRemoveDocMessage& m) {
            if (auto me = weak.lock()) me->pages.erase(m.docID);
            return std::string("document: close");
        }));
        bag += c.joinRoomSubject().subscribeNext(on([](const QVTMessageUser& u) { return "presence: joined " + u.uid(); }));
        bag += c.leaveRoomSubject().subscribeNext(on([](const QVTMessageUser& u) { return "presence: left " + u.uid(); }));
        bag += c.forceExitSubject().subscribeNext(on([](const Unit&) { return std::string("room: logged in on another device"); }));
    }
};

std::shared_ptr<QVTLiveUIRoom> QVTLiveUIRoom::createWithClassInfo(std::shared_ptr<QVTClassInfo> classInfo,
                                                                  std::shared_ptr<QVTUserInfo> userInfo,
                                                                  std::shared_ptr<QVTClassConfigModel> classConfig) {
    // Off the main thread the factory logs and refuses before it reads any other service, so only the
    // UI log is handed.
    if (!isMainThread()) {
        QVTUIServices logOnly;
        // The log object is a shared instance that this pointer does not own, hence the deleter
        // that does nothing; the default one would delete it when logOnly's services go away.
        logOnly.core.uiLogs = std::shared_ptr<XOLLogs>(&XOLLogs::shared(), [](XOLLogs*) {});
        QVTRoomFactory::createWithClassInfo(classInfo, userInfo, classConfig, std::move(logOnly));
        return nullptr;
    }
    auto screen = QVTRoomFactory::createWithClassInfo(std::move(classInfo), std::move(userInfo), std::move(classConfig),
                                                      QVTUIServices::defaults());
    if (!screen) return nullptr;
    // The Impl is created only once the factory has given a screen, so the other methods can use
    // impl_->screen without a null check. The screen's delegate is weak: the Impl already owns the
    // screen, and a strong pointer back would leak both.
    auto impl = std::make_shared<Impl>();
    impl->screen = std::move(screen);
    impl->screen->delegate = std::weak_ptr<QVTRoomDelegate>(impl);
    return std::shared_ptr<QVTLiveUIRoom>(new QVTLiveUIRoom(std::move(impl)));
}

std::string QVTLiveUIRoom::getSDKVersion() { return QVTRoomFactory::getSDKVersion(); }

QVTLiveUIRoom::QVTLiveUIRoom(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

QVTLiveUIRoom::~QVTLiveUIRoom() {
    // The lines are cut off before the window comes down, so nothing that happens during the
    // teardown reaches the host's event handler.
    impl_->bag.clear();
    impl_->events = nullptr;
    dismiss();
}

// The host must keep its delegate alive. Once it has gone, lock() fails in the Impl and the
// screen's calls are dropped without a word.
void QVTLiveUIRoom::setDelegate(std::weak_ptr<QVTLiveUIRoomDelegate> delegate) { impl_->host = std::move(delegate); }

std::shared_ptr<UIViewController> QVTLiveUIRoom::viewController() const { return impl_->screen; }

std::uint64_t QVTLiveUIRoom::roomStatus() const { return impl_->screen->roomStatus(); }

// Replaces the earlier handler; an empty one stops the lines. Before the join the handler is just
// stored, and roomDidJoin starts the watching.
void QVTLiveUIRoom::setEventHandler(std::function<void(const std::string&)> handler) {
    impl_->events = std::move(handler);
    // A room that has joined already starts its lines now.
    if (impl_->screen->roomStatus() == QVTRoomScreenStatusJoinFinished) impl_->watchRoom();
}

// Puts the screen in a new window of the given size in points. Returns false if a window is
// already up or a side is not above zero; the !(x > 0) form refuses NaN as well. The scale is used
// for pictures of the window, and one that is not above zero becomes 1.
bool QVTLiveUIRoom::presentInWindow(double width, double height, double scale) {
    if (impl_->window || !(width > 0) || !(height > 0)) return false;
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, width, height));
    // The device's safe area, as a window on its screen has it.
    if (window->screen()) window->setSafeAreaInsets(window->screen()->safeAreaInsets());
    impl_->scale = scale > 0 ? scale : 1;
    impl_->window = window;
    window->makeKeyAndVisible();
    window->setRootViewController(impl_->screen);
    window->layoutIfNeeded();
    impl_->watchWebPages();
    return true;
}

bool QVTLiveUIRoom::isPresented() const { return impl_->window != nullptr; }

// Shows the window made by presentInWindow on a real display, so that call must come first. The
// display window is built once and kept, and a later call shows the same one again with the new
// onClose. On false, `why` says which step refused.
bool QVTLiveUIRoom::showOnDisplay(std::string* why, std::function<void()> onClose) {
    if (!impl_->window) {
        if (why) *why = "the room screen is not presented";
        return false;
    }
    if (!UIWindowHost::displayAvailable(why)) return false;
    if (!impl_->display) {
        const auto& info = impl_->screen->context()->classInfo;
        // The title is fixed when the display window is built: the class title if there is one,
        // else "QVTLiveUI".
        impl_->display = std::make_unique<UIWindowHost>(impl_->window, info && info->classTitle ? *info->classTitle : "QVTLiveUI");
    }
    impl_->display->onClose = std::move(onClose);
    if (impl_->display->show()) return true;
    if (why) *why = "the window could not be shown";
    return false;
}

namespace {

// A view counts as shown only if neither it nor any view above it is hidden or almost clear. Each
// level's own alpha is tested, not the product. Being covered by another view or lying outside the
// window is not looked at.
bool shows(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() <= 0.01) return false;
    }
    return true;
}

// An empty text input shows its placeholder.
template <class Input>
bool showsPlaceholder(const UIView* view, const std::string& text) {
    const auto* input = dynamic_cast<const Input*>(view);
    return input && input->text().empty() && input->placeholder() && *input->placeholder() == text;
}

// Adds each view whose whole text equals `text`; part of a text does not match. A view is added
// before its subviews and siblings go in order, so what is drawn later stands later in `out`,
// which tapShown relies on. The else-if chain keeps one view from being added twice.
void collectText(const std::shared_ptr<UIView>& view, const std::string& text, std::vector<std::shared_ptr<UIView>>& out) {
    if (const auto* label = dynamic_cast<const UILabel*>(view.get()); label && label->text() && *label->text() == text)
        out.push_back(view);
    else if (const auto* button = dynamic_cast<const UIButton*>(view.get());
             button && button->currentTitle() && *button->currentTitle() == text)
        out.push_back(view);
    else if (showsPlaceholder<UITextView>(view.get(), text) || showsPlaceholder<UITextField>(view.get(), text))
        out.push_back(view);
    for (const auto& sub : view->subviews()) collectText(sub, text, out);
}

bool named(const std::shared_ptr<UIImage>& image, const std::string& name) { return image && image->name() == name; }

// Same walk and order as collectText, matching the name of the image. For a button either the
// current image or the current background image will do.
void collectPicture(const std::shared_ptr<UIView>& view, const std::string& name, std::vector<std::shared_ptr<UIView>>& out) {
    if (const auto* button = dynamic_cast<const UIButton*>(view.get());
        button && (named(button->currentImage(), name) || named(button->currentBackgroundImage(), name)))
        out.push_back(view);
    else if (const auto* picture = dynamic_cast<const UIImageView*>(view.get()); picture && named(picture->image(), name))
        out.push_back(view);
    for (const auto& sub : view->subviews()) collectPicture(sub, name, out);
}

// Taps the front-most shown view that `collect` finds, as a finger would.
template <class Collect>
bool tapShown(const std::shared_ptr<UIWindow>& window, Collect collect) {
    if (!window) return false;
    // Brings frames up to date first; otherwise the point below could come from a layout that is
    // no longer true.
    window->layoutIfNeeded();
    std::vector<std::shared_ptr<UIView>> found;
    collect(window, found);
    // Front-most last in depth-first order: try from the front.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const auto& view = *it;
        if (!shows(*view)) continue;
        // A null target view means window coordinates. A view at (100, 40) sized 80 by 20 is
        // tapped at (140, 50). The tap is given to the window and not to the view, so whatever the
        // window finds at that point receives it; true means a tap was sent, not that this view
        // took it.
        const CGRect r = view->convertRectToView(view->bounds(), nullptr);
        window->tap({r.midX(), r.midY()});
        return true;
    }
    return false;
}

bool tapShownText(const std::shared_ptr<UIWindow>& window, const std::string& text) {
    return tapShown(window, [&](const std::shared_ptr<UIView>& root, std::vector<std::shared_ptr<UIView>>& out) {
        collectText(root, text, out);
    });
}

// Shared by the room and the record player. `what` only names the screen in the message, as in
// "the room screen is not presented". Layout runs first so the picture shows the current state.
bool writeWindow(const std::shared_ptr<UIWindow>& window, double scale, const char* what, const std::string& path,
                 std::string* why) {
    if (!window) {
        if (why) *why = std::string(what) + " is not presented";
        return false;
    }
    window->layoutIfNeeded();
    return renderViewToPNG(*window, path, scale, why);
}

}  // namespace

bool QVTLiveUIRoom::writeWindowPNG(const std::string& path, std::string* why) const {
    return writeWindow(impl_->window, impl_->scale, "the room screen", path, why);
}

bool QVTLiveUIRoom::tapText(const std::string& text) { return tapShownText(impl_->window, text); }

bool QVTLiveUIRoom::tapPicture(const std::string& name) {
    // An empty name is refused here because it would match any image whose own name is empty.
    return !name.empty() && tapShown(impl_->window, [&](const std::shared_ptr<UIView>& root, std::vector<std::shared_ptr<UIView>>& out) {
               collectPicture(root, name, out);
           });
}

// Takes window points. NaN, infinite and outside positions are refused, so true means the window
// was given a tap.
bool QVTLiveUIRoom::tapAt(double x, double y) {
    const auto& window = impl_->window;
    if (!window || !std::isfinite(x) || !std::isfinite(y) || !window->bounds().contains(CGPoint{x, y})) return false;
    window->tap({x, y});
    return true;
}

bool QVTLiveUIRoom::drag(double fromX, double fromY, double toX, double toY, int steps) {
    const auto& window = impl_->window;
    if (!window || !std::isfinite(fromX) || !std::isfinite(fromY) || !std::isfinite(toX) || !std::isfinite(toY) ||
        !window->bounds().contains(CGPoint{fromX, fromY}))
        return false;
    // At least one step is needed for the path to have a point and for the division below; the
    // upper bound limits the size of the path.
    steps = std::clamp(steps, 1, 1000);
    std::vector<CGPoint> path;
    // Starts at 1 because the start point is handed over separately. From (0, 0) to (100, 50) in 4
    // steps the path is (25, 12.5), (50, 25), (75, 37.5), (100, 50). Only the start has to lie in
    // the window; the path may leave it.
    for (int i = 1; i <= steps; ++i)
        path.push_back({fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps});
    window->drag({fromX, fromY}, path);
    return true;
}

namespace {

// Stops at a hidden or almost clear view, so everything below it is left out without asking
// shows(). Pages whose engine has not started are skipped too. The front-most page ends up last,
// where askPages begins.
void collectShownPages(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<WKWebView>>& out) {
    if (view->isHidden() || view->alpha() <= 0.01) return;
    if (auto web = std::dynamic_pointer_cast<WKWebView>(view); web && web->isEngineStarted()) out.push_back(web);
    for (const auto& sub : view->subviews()) collectShownPages(sub, out);
}

// Asks the pages one after another, front-most first, until one shows the element.
void askPages(std::vector<std::shared_ptr<WKWebView>> pages, std::string script,
              std::function<void(std::optional<QVTLiveUIRoom::Rect>)> completion) {
    // The list gets one shorter with each page asked, so this is where the search ends when no
    // page shows the element.
    if (pages.empty()) return completion(std::nullopt);
    auto web = pages.back();
    pages.pop_back();
    // The answer comes later, and the view may have closed by then. The weak pointer lets the
    // callback see that and go on to the next page.
    std::weak_ptr<WKWebView> weak = web;
    web->evaluateJavaScript(script, [weak, pages = std::move(pages), script, completion = std::move(completion)](
                                        std::optional<boost::json::value> result, std::optional<NSError>) mutable {
        auto view = weak.lock();
        const auto* a = result ? result->if_array() : nullptr;
        if (view && a && a->size() == 4 && view->windowPtr()) {
            // Something other than a number counts as 0; as a width or height it leaves an empty
            // rectangle, and the page is passed over.
            auto num = [&](std::size_t i) { return (*a)[i].is_number() ? (*a)[i].to_number<double>() : 0.0; };
            const CGRect b = view->bounds();
            // Only the part the view shows, in the window's points.
            const CGRect inPage = CGRectMake(num(0) + b.origin.x, num(1) + b.origin.y, num(2), num(3)).intersection(b);
            if (!inPage.isEmpty()) {
                // The page's document may be ahead of its picture, and a clear page takes a finger only where
                // its picture shows something: the element counts once a picture taken now shows it, so
                // a tap there lands on it, as it does for a person who sees it.
                view->takeSnapshot([weak, inPage, pages = std::move(pages), script = std::move(script),
                                    completion = std::move(completion)](UIImagePtr, std::optional<NSError>) mutable {
                    auto shown = weak.lock();
                    if (shown && shown->windowPtr() && shown->pointInside({inPage.midX(), inPage.midY()}, nullptr)) {
                        const CGRect r = shown->convertRectToView(inPage, nullptr);
                        return completion(QVTLiveUIRoom::Rect{r.origin.x, r.origin.y, r.size.width, r.size.height});
                    }
                    // No picture-backed hit on this page, or the view left its window while the
                    // snapshot was taken, so the remaining pages are asked.
                    askPages(std::move(pages), std::move(script), std::move(completion));
                });
                // The snapshot callback now owns the page list, the script and the completion.
                // Falling through would go on with values that have been moved away.
                return;
            }
        }
        askPages(std::move(pages), std::move(script), std::move(completion));
    });
}

}  // namespace

// Finds the first element in document order that matches the selector, has a size and is not
// hidden, and reports its visible part in window points. An invalid selector makes the script
// return null, which counts as not found. Without a window the list is empty and the completion is
// called with nothing before this returns; otherwise the answer comes through the pages'
// callbacks.
void QVTLiveUIRoom::findInPages(const std::string& selector, std::function<void(std::optional<Rect>)> completion) {
    if (!completion) return;
    std::vector<std::shared_ptr<WKWebView>> pages;
    if (impl_->window) {
        impl_->window->layoutIfNeeded();
        collectShownPages(impl_->window, pages);
    }
    // The selector goes in as a JSON string, never as script.
    const std::string script =
        "(function(s){var all;try{all=document.querySelectorAll(s);}catch(e){return null;}"
        "for(var i=0;i<all.length;i++){var r=all[i].getBoundingClientRect(),st=getComputedStyle(all[i]);"
        "if(r.width>0&&r.height>0&&st.visibility!=='hidden'&&st.display!=='none')return [r.left,r.top,r.width,r.height];}"
        "return null;})(" +
        boost::json::serialize(boost::json::value(selector)) + ")";
    askPages(std::move(pages), script, std::move(completion));
}

// The text goes to UIKeyboard, which is not tied to this room's window. Layout follows so that the
// next tap or picture sees views resized by the new text.
bool QVTLiveUIRoom::typeText(const std::string& text) {
    const bool typed = UIKeyboard::typeText(text);
    if (impl_->window) impl_->window->layoutIfNeeded();
    return typed;
}

void QVTLiveUIRoom::leave() { impl_->screen->leaveBeforeRoom(); }

void QVTLiveUIRoom::dismiss() {
    // The display goes first because it was built on the window released below.
    if (impl_->display) {
        impl_->display->close();
        impl_->display.reset();
    }
    if (!impl_->window) return;
    // Moves the window into a local, so the room already counts as not presented while the screen
    // is being taken out, and a nested dismiss() returns at once. The screen itself stays in the
    // Impl, and presentInWindow can be called again.
    auto window = std::move(impl_->window);
    impl_->window.reset();
    window->setRootViewController(nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Record player

QVTLiveUIRecordPlayerDelegate::~QVTLiveUIRecordPlayerDelegate() = default;
void QVTLiveUIRecordPlayerDelegate::recordPlayCompleteWithRoomId(const std::string&, bool) {}
void QVTLiveUIRecordPlayerDelegate::saveProgressWithRoomId(const std::string&, double, std::int64_t, std::int64_t) {}

// The record player's counterpart of the room's Impl: it owns the screen and window and passes the
// screen's calls to the weakly held host. It has no timer or subscriptions, so it needs no
// shared_from_this.
struct QVTLiveUIRecordPlayer::Impl : QVTRecordPlayerViewControllerDelegate {
    std::shared_ptr<QVTRecordPlayerViewController> screen;
    std::weak_ptr<QVTLiveUIRecordPlayerDelegate> host;
    std::shared_ptr<UIWindow> window;
    double scale = 1;

    void recordPlayCompleteWithRoomId(const std::string& roomId, bool complete) override {
        if (auto h = host.lock()) h->recordPlayCompleteWithRoomId(roomId, complete);
    }
    void saveProgressWithRoomId(const std::string& roomId, double progress, std::int64_t lookCount,
                                std::int64_t duration) override {
        if (auto h = host.lock()) h->saveProgressWithRoomId(roomId, progress, lookCount, duration);
    }
};

std::shared_ptr<QVTLiveUIRecordPlayer> QVTLiveUIRecordPlayer::createRecordPlayerWithUrlString(
    const std::string& urlString, const std::string& roomId, const std::string& roomName, const std::string& userid,
    std::int64_t recordProgress, std::weak_ptr<QVTLiveUIRecordPlayerDelegate> delegate) {
    if (!isMainThread()) return nullptr;
    // Here the Impl comes before the screen, because the screen takes its delegate as an argument
    // when it is created. It is passed weakly, as the Impl owns the screen. Off the main thread,
    // or when no screen is made, the caller gets null.
    auto impl = std::make_shared<Impl>();
    impl->host = std::move(delegate);
    impl->screen = QVTRecordPlayerViewController::createRecordPlayerWithUrlString(
        QVTUIServices::defaults(), urlString, roomId, roomName, userid, recordProgress,
        std::weak_ptr<QVTRecordPlayerViewControllerDelegate>(impl));
    if (!impl->screen) return nullptr;
    return std::shared_ptr<QVTLiveUIRecordPlayer>(new QVTLiveUIRecordPlayer(std::move(impl)));
}

QVTLiveUIRecordPlayer::QVTLiveUIRecordPlayer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

QVTLiveUIRecordPlayer::~QVTLiveUIRecordPlayer() { dismiss(); }

std::shared_ptr<UIViewController> QVTLiveUIRecordPlayer::viewController() const { return impl_->screen; }

// Follows the same rules as the room's presentInWindow, but starts no timer for web page
// snapshots.
bool QVTLiveUIRecordPlayer::presentInWindow(double width, double height, double scale) {
    if (impl_->window || !(width > 0) || !(height > 0)) return false;
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, width, height));
    // The device's safe area, as a window on its screen has it.
    if (window->screen()) window->setSafeAreaInsets(window->screen()->safeAreaInsets());
    impl_->scale = scale > 0 ? scale : 1;
    impl_->window = window;
    window->makeKeyAndVisible();
    window->setRootViewController(impl_->screen);
    window->layoutIfNeeded();
    return true;
}

bool QVTLiveUIRecordPlayer::writeWindowPNG(const std::string& path, std::string* why) const {
    return writeWindow(impl_->window, impl_->scale, "the record player", path, why);
}

bool QVTLiveUIRecordPlayer::tapText(const std::string& text) { return tapShownText(impl_->window, text); }

bool QVTLiveUIRecordPlayer::tapAt(double x, double y) {
    const auto& window = impl_->window;
    if (!window || !std::isfinite(x) || !std::isfinite(y) || !window->bounds().contains(CGPoint{x, y})) return false;
    window->tap({x, y});
    return true;
}

void QVTLiveUIRecordPlayer::back() { impl_->screen->backButtonClick(); }

void QVTLiveUIRecordPlayer::dismiss() {
    if (!impl_->window) return;
    // As in the room, the field is emptied before the screen is taken out, so a nested call finds
    // nothing left to do.
    auto window = std::move(impl_->window);
    impl_->window.reset();
    window->setRootViewController(nullptr);
}

}  // namespace qvt
