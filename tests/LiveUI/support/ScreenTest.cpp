// The screen-test fixture (ScreenTest.h): the window, input through it, the manual clock, the ends.

#include "LiveUI/support/ScreenTest.h"

#include "LiveUI/support/FakeClassroomContext.h"

#include "Base/Core/Settings.h"
#include "Base/HTTP/NetworkReachability.h"
#include "LiveCore/Component/Report/QVTDataReporter.h"
#include "LiveUI/Context/Network/QVTMultipartUploader.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Context/Network/QVTNetworkService.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Sound/QVTAudioPlayerManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "MessageChannelSDK/QVTMessageChannelRecords.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIViewController.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <boost/json/serialize.hpp>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qvt::testing {

DeviceFacts phoneDevice() {
    DeviceFacts facts;
    facts.idiom = DeviceIdiom::Phone;
    facts.modelIdentifier = "iPhone10,3";
    facts.systemName = "iOS";
    facts.systemVersion = "14.4";
    // Sizes are in points in landscape. Multiplied by screenScale, as pixelAt does, this screen is
    // 812 x 3 = 2436 by 375 x 3 = 1125 pixels.
    facts.screenSize = {812, 375};
    facts.screenScale = 3;
    facts.safeAreaInsets = {0, 44, 21, 44};
    return facts;
}

DeviceFacts padDevice() {
    DeviceFacts facts;
    facts.idiom = DeviceIdiom::Pad;
    facts.modelIdentifier = "iPad7,5";
    facts.systemName = "iOS";
    facts.systemVersion = "14.4";
    facts.screenSize = {1024, 768};
    facts.screenScale = 2;
    return facts;
}

// deviceScope_ is built from `device`, so `device` has to stay declared before it in the class:
// members are initialised in declaration order, whatever the order written here.
ScreenTest::ScreenTest(DeviceFacts facts) : device(std::move(facts)), deviceScope_(device) {
    auto screen = UIScreen::mainScreen();
    screen->resetBounds();
    screen->setScale(device.screenScale);
    screen->setSafeAreaInsets({device.safeAreaInsets.top, device.safeAreaInsets.left, device.safeAreaInsets.bottom,
                               device.safeAreaInsets.right});

    // Runs each time a channel is asked for, so a room that asks again adds another entry and
    // controlChannel() then answers the newest. It captures `this`, so it must not be called once
    // the fixture is gone.
    roomServices.channelFactory = [this](const std::string& server, const QVTRoomInfo&,
                                         const QVTUser&) -> std::shared_ptr<QVTMessageChannel> {
        auto channel = std::make_shared<FakeControlChannel>(server);
        channel->callbacks = FakeControlChannel::Callbacks::later;
        channel->answerJoinLater = true;
        channel->answerLeave = true;
        channels.push_back(channel);
        return channel;
    };

    services = fakeUIServices(roomServices, clock_, device, dir.path(),
                              [this](const std::string& line) { reporterLog.push_back(line); });
    context = smallClassInProgress(services);

    window = UIWindow::windowWithScreen(screen);
    window->makeKeyAndVisible();
    // The window's first layout is done here, before a derived fixture's constructor body runs.
    pump();
}

// Clears the window again because TearDown returns early when nothing was registered, as in a test
// that only used show or showView. By now the members of derived fixtures are already destroyed,
// so nothing here may reach for them.
ScreenTest::~ScreenTest() {
    UIResponder::clearFirstResponder();
    if (window) {
        window->setRootViewController(nullptr);
        // Walks a copy, since removeFromSuperview changes the list being walked; the copy also
        // keeps each view alive until the loop is over.
        for (const auto& v : std::vector<std::shared_ptr<UIView>>(window->subviews())) v->removeFromSuperview();
    }
    window.reset();
    // Work queued while the window came down runs now, while the clock, the services and the
    // channels are still there; left in the shared queue, it would run in a later test.
    MainQueue::shared()->poll();
    UIScreen::mainScreen()->resetBounds();
    // The process-wide stand-ins a screen test sets go back for the next one.
    for (const auto& name : settings_) Settings::reset(name);
    AVCaptureDevice::reset();
    UIImagePickerController::resetStandIn();
}

// The resets write through references to members of the derived fixture. They have to run here,
// while the whole object exists, because those members are gone by the time ~ScreenTest runs.
void ScreenTest::TearDown() {
    if (ends_.empty()) return;
    UIResponder::clearFirstResponder();
    if (window) {
        window->setRootViewController(nullptr);
        for (const auto& v : std::vector<std::shared_ptr<UIView>>(window->subviews())) v->removeFromSuperview();
    }
    // Last mentioned goes first: with a room registered in the constructor and a pane presented in
    // the body, the pane is reset and then the room it runs on.
    for (auto it = ends_.rbegin(); it != ends_.rend(); ++it) it->reset();
    ends_.clear();
    MainQueue::shared()->poll();
}

namespace {

// Whether `p` lies on this thread's stack: a local of the test body, gone before TearDown.
bool onThisThreadsStack(const void* p) {
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, with its real stack bounds. If they cannot be
    // read the answer is false, so the member is accepted rather than refused without proof.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &base, &size) == 0;
    // pthread_getattr_np may allocate inside `attr`, so it is released whether or not the bounds
    // were read.
    pthread_attr_destroy(&attr);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // pthread_attr_getstack gives the lowest address of the stack, so the stack covers [low, low +
    // size). The comparison is on integers because ordering unrelated pointers has no specified
    // result.
    const auto low = reinterpret_cast<std::uintptr_t>(base);
    return known && at >= low && at < low + size;
}

}  // namespace

bool ScreenTest::endsAfterTest(const void* member) {
    // A second mention is turned down quietly: the member keeps its first place in the order and
    // is reset once.
    for (const auto& end : ends_)
        if (end.member == member) return false;
    // A reference to a local would dangle by the time TearDown resets it. Fixture members pass
    // this check because gtest creates the fixture on the heap.
    if (onThisThreadsStack(member)) {
        ADD_FAILURE() << "present/endAfterTest: a local ends with its scope; give a member of the fixture (or use show)";
        return false;
    }
    return true;
}

void ScreenTest::placeView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& parent) {
    if (!parent || parent == window) return showView(view);
    // Under another parent the view keeps the frame it has and nothing is pumped; layout waits for
    // the next pump or rendering.
    parent->addSubview(view);
}

void ScreenTest::setSetting(const std::string& name, std::string value) {
    Settings::set(name, std::move(value));
    // Each name is kept once, however often the test sets it, so the destructor resets it once.
    if (std::find(settings_.begin(), settings_.end(), name) == settings_.end()) settings_.push_back(name);
}

void ScreenTest::show(const std::shared_ptr<UIViewController>& controller) {
    window->setRootViewController(controller);
    pump();
}

void ScreenTest::showView(const std::shared_ptr<UIView>& view) {
    // Only a view with neither side positive is stretched to the window; one of 320 x 0 keeps its
    // frame.
    if (view->frame().size.width <= 0 && view->frame().size.height <= 0) view->setFrame(window->bounds());
    window->addSubview(view);
    pump();
}

// The first poll lets queued work change the views before they are laid out, and the second runs
// what the layout itself queued.
void ScreenTest::pump() {
    MainQueue::shared()->poll();
    if (window) window->layoutIfNeeded();
    MainQueue::shared()->poll();
}

void ScreenTest::passTime(TimeInterval seconds, TimeInterval step) {
    // Work already queued runs at the present time, so a timer it starts counts from before the
    // clock moves.
    pump();
    if (step <= 0) step = seconds;
    // Steps toward a fixed end, the last one exactly to it: summed steps would fall short of a
    // deadline by a rounding error.
    const TimeInterval end = clock_->now() + seconds;
    while (clock_->now() < end) {
        const TimeInterval left = end - clock_->now();
        // A remainder of up to one and a half steps is taken whole, which avoids a sliver at the
        // end. With seconds = 1 and step = 0.3 the moves are 0.3, 0.3 and 0.4.
        clock_->advance(left > step * 1.5 ? step : left);
        pump();
    }
}

namespace {

void collect(const std::shared_ptr<UIView>& view, const std::function<bool(const UIView&)>& match,
             std::vector<std::shared_ptr<UIView>>& out) {
    // A parent is added before its subviews, and siblings from back to front; callers that take
    // the first match rely on this order.
    if (match(*view)) out.push_back(view);
    for (const auto& sub : view->subviews()) collect(sub, match, out);
}

// Whether `a` covers `b`: a lies outside b and in front of it (drawn later). A view that takes no
// touches lets them through to what lies behind it, which is not a covered tap.
bool inFront(const UIView& a, const UIView& b) {
    // A touch on something inside `b`, or on `b` itself, counts as reaching it.
    if (a.isDescendantOfView(&b)) return false;
    // The touch fell through `b` to a view that holds it, so nothing covers it.
    if (b.isDescendantOfView(&a)) return false;
    std::vector<const UIView*> chainA, chainB;  // root first
    for (const UIView* v = &a; v; v = v->superviewPtr()) chainA.insert(chainA.begin(), v);
    for (const UIView* v = &b; v; v = v->superviewPtr()) chainB.insert(chainB.begin(), v);
    // Finds where the two chains part. For window > A > label and window > B > icon, i stops at 1,
    // so A and B are compared among the window's subviews. Neither view contains the other, so
    // both chains have an entry at i.
    std::size_t i = 0;
    while (i < chainA.size() && i < chainB.size() && chainA[i] == chainB[i]) ++i;
    if (i == 0) return true;  // different trees: b is not where the touch went
    const auto& siblings = chainA[i - 1]->subviews();
    const auto index = [&](const UIView* v) {
        return std::find_if(siblings.begin(), siblings.end(), [v](const auto& s) { return s.get() == v; }) -
               siblings.begin();
    };
    return index(chainA[i]) > index(chainB[i]);
}

}  // namespace

std::vector<std::shared_ptr<UIView>> ScreenTest::findViews(const std::function<bool(const UIView&)>& match) const {
    std::vector<std::shared_ptr<UIView>> out;
    if (window) collect(window, match, out);
    return out;
}

std::shared_ptr<UIView> ScreenTest::viewWithTag(long tag) const { return window ? window->viewWithTag(tag) : nullptr; }

bool ScreenTest::isVisible(const UIView& view) {
    if (!view.windowPtr()) return false;
    // A hidden or faded ancestor hides the view too. Below 0.01 alpha UIKit stops sending touches
    // to a view, so such a view could not be tapped either.
    for (const UIView* v = &view; v; v = v->superviewPtr())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

std::shared_ptr<UIView> ScreenTest::viewWithText(std::string_view text) const {
    const auto found = findViews([&](const UIView& v) {
        if (!isVisible(v)) return false;
        if (const auto* label = dynamic_cast<const UILabel*>(&v)) return label->text() && *label->text() == text;
        if (const auto* button = dynamic_cast<const UIButton*>(&v))
            return button->currentTitle() && *button->currentTitle() == text;
        return false;
    });
    // Parents come first in the search, so a button is found ahead of a label inside it with the
    // same text.
    return found.empty() ? nullptr : found.front();
}

bool ScreenTest::tap(const std::shared_ptr<UIView>& view) {
    if (!view || !view->windowPtr() || view->windowPtr() != window.get()) {
        ADD_FAILURE() << "tap: the view is not in the test's window";
        return false;
    }
    // Pending layout may still move, show or hide the view, so it is settled before visibility and
    // the centre are worked out.
    pump();
    if (!isVisible(*view)) {
        ADD_FAILURE() << "tap: the view is hidden";
        return false;
    }
    const CGRect r = view->convertRectToView(view->bounds(), nullptr);
    const CGPoint centre{r.midX(), r.midY()};
    // The hit test is a rehearsal: a covered view is reported as a failure and no touch is sent.
    const auto hit = window->hitTest(centre, nullptr);
    if (!hit || inFront(*hit, *view)) {
        ADD_FAILURE() << "tap: the touch at (" << centre.x << ", " << centre.y << ") lands on another view";
        return false;
    }
    tapAt(centre);
    return true;
}

void ScreenTest::tapAt(CGPoint windowPoint) {
    window->tap(windowPoint);
    pump();
}

bool ScreenTest::typeText(std::string_view text) {
    const bool typed = UIKeyboard::typeText(text);
    pump();
    return typed;
}

bool ScreenTest::pressReturn() {
    const bool pressed = UIKeyboard::pressReturn();
    pump();
    return pressed;
}

bool ScreenTest::injectMessage(const boost::json::object& payload, const std::string& sender, std::uint64_t type) {
    const auto channel = controlChannel();
    // The listener is held weakly by the channel; locking it keeps it alive through the delivery
    // below.
    const auto listener = channel ? channel->delegate().lock() : nullptr;
    if (!listener) return false;
    QVTMCMessage message;
    message.userID = sender;
    // The text has two values, so any type other than the class one is labelled "stream", while
    // the number itself reaches the listener unchanged.
    message.type = type == QVTMessageChannelMessageClass ? "class" : "stream";
    message.subMessage = boost::json::serialize(payload);
    message.uuid = "screen-test-" + std::to_string(++uuid_);
    message.unixTime = std::to_string(clock_->wallNow());
    listener->received(type, QVTMessageChannelPayload(message));
    pump();
    return true;
}

void ScreenTest::reportNetwork(std::int64_t status) {
    services.networkMonitor->reachabilityManager()->deliver(status);
    pump();
}

std::shared_ptr<UIImage> ScreenTest::render() const {
    // Brings layout up to date but does not run the main queue; call pump first if queued work
    // should show in the picture.
    window->layoutIfNeeded();
    return renderViewToImage(*window, device.screenScale);
}

UIImage::Pixel ScreenTest::pixelAt(CGPoint windowPoint) const {
    const auto image = render();
    // Rounds down to the pixel that contains the point: at scale 3, (10.5, 20) reads pixel (31,
    // 60). Each call draws the whole window, so a test that reads many points does better to keep
    // one render().
    return image->pixelAt(static_cast<int>(std::floor(windowPoint.x * device.screenScale)),
                          static_cast<int>(std::floor(windowPoint.y * device.screenScale)));
}

bool ScreenTest::writePNG(const std::filesystem::path& path) const {
    window->layoutIfNeeded();
    return renderViewToPNG(*window, path, device.screenScale);
}

}  // namespace qvt::testing
