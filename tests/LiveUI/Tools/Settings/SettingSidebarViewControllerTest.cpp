// The settings sidebar: its rows, device switches and permissions, eye protection, barrage and lines.

#include "LiveUI/Tools/Settings/QVTSettingSidebarViewController.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Tools/Barrage/QVTBarrageSettingModel.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/UIColor.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace qvt {
namespace {

// Every call the panel makes, as text; the eye-protection call also notes what the default held then.
class SidebarLog final : public QVTSettingSidebarViewControllerDelegate {
public:
    // Shares the store that the panel writes to, which lets a callback read what is stored at the
    // moment it is called.
    explicit SidebarLog(std::shared_ptr<UserDefaults> defaults) : defaults(std::move(defaults)) {}
    std::shared_ptr<UserDefaults> defaults;
    std::vector<std::string> calls;

    static std::string b(bool v) { return v ? "1" : "0"; }
    void settingSidebarViewControllerIsFullScreenChanged(QVTSettingSidebarViewController&, bool v) override {
        calls.push_back("fullScreen " + b(v));
    }
    void settingSidebarViewControllerIsOpenMicrophoneChanged(QVTSettingSidebarViewController&, bool v) override {
        calls.push_back("microphone " + b(v));
    }
    void settingSidebarViewControllerIsOpenCameraChanged(QVTSettingSidebarViewController&, bool v) override {
        calls.push_back("camera " + b(v));
    }
    void settingSidebarViewControllerIsBarrageChanged(QVTSettingSidebarViewController&, bool v) override {
        calls.push_back("barrage " + b(v));
    }
    void settingSidebarViewControllerCurrentRouteChanged(QVTSettingSidebarViewController&, std::int64_t route,
                                                         const std::vector<std::string>& routes) override {
        // Records the size of the list rather than its names, so "route 2 of 3" is the third line
        // of three.
        calls.push_back("route " + std::to_string(route) + " of " + std::to_string(routes.size()));
    }
    void helpButtonClickedInSettingSidebarViewController(QVTSettingSidebarViewController&) override { calls.push_back("help"); }
    void settingSidebarViewControllerIsOpenProtectionEyeCell(QVTSettingSidebarViewController&, bool v) override {
        // Reading the store inside the callback proves the order. Had the panel called its
        // delegate before storing, a first tap would log "eye 1 stored 0".
        calls.push_back("eye " + b(v) + " stored " + b(defaults->boolForKey(kQVTOpenProtectionEyeKey)));
    }
    void settingSidebarViewControllerExtraBtnClick(QVTSettingSidebarViewController&) override { calls.push_back("extra"); }
};

// Opens the panel on a real window, so taps reach its controls by the same path as a user's, and
// keeps a log of what it tells its delegate. Settings live in the test's own store and folder,
// while capture permissions are static and have to be reset.
class SettingSidebarTest : public testing::ScreenTest {
protected:
    // The permissions are static, so without the reset a denial set in one test would carry over
    // into the next.
    explicit SettingSidebarTest(DeviceFacts facts = testing::padDevice()) : ScreenTest(facts) { AVCaptureDevice::reset(); }

    // The barrage settings saved in this test's documents folder.
    std::shared_ptr<QVTBarrageSettingModel> savedBarrage() { return QVTBarrageSettingModel::getData(dir.path() / "Documents"); }

    // The panel as the room makes it: on the right, 410 wide on the pad.
    std::shared_ptr<QVTSettingSidebarViewController> open() {
        // The barrage settings are read again at each opening, so a second open() starts from what
        // the first panel saved.
        auto panel = std::make_shared<QVTSettingSidebarViewController>(context, savedBarrage());
        // The panel does not keep its delegate alive, so the fixture has to own the log. Opening
        // another panel replaces the log, which leaves the earlier panel without a delegate.
        log = std::make_shared<SidebarLog>(context->services.userDefaults);
        panel->delegate = log;
        const auto bounds = window->bounds();
        auto root = std::make_shared<UIView>(bounds);
        showView(root);
        const CGFloat width = device.idiom == DeviceIdiom::Pad ? 410 : 200;
        panel->view()->setFrame({{bounds.size.width - width, 0}, {width, bounds.size.height}});
        // Called by hand because only the panel's view is added to the window, not the controller
        // itself.
        panel->viewWillAppear(false);
        root->addSubview(panel->view());
        pump();
        return panel;
    }

    // The lines row (after title, eye protection and line title) for each number of names.
    void checkLineRowHeight(const std::shared_ptr<QVTSettingSidebarViewController>& panel,
                            const std::vector<std::tuple<std::size_t, CGFloat>>& cases) {
        // Names are laid out in pairs, so the height depends on the count rounded up to whole
        // lines: 3 names need two lines and 5 need three. The counts must be at least 1, because
        // without names the lines row is not in the table and section 3 would hold another row.
        for (const auto& [count, height] : cases) {
            SCOPED_TRACE(count);
            std::vector<std::string> names;
            for (std::size_t i = 0; i < count; ++i) names.push_back("line " + std::to_string(i));
            panel->setRouteNameArrays(names);
            pump();
            // Title, eye protection, line title, lines.
            EXPECT_EQ(panel->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 3)).size.height, height);
            // The title row keeps its height however many lines there are. Every cell has a
            // section of its own, which is why the row is 0 in both lookups.
            EXPECT_EQ(panel->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).size.height, 36);
        }
    }

    std::shared_ptr<SidebarLog> log;
};

class SettingSidebarOnPhone : public SettingSidebarTest {
protected:
    SettingSidebarOnPhone() : SettingSidebarTest(testing::phoneDevice()) {}
};

TEST_F(SettingSidebarTest, RowsFollowTheLinesAndTheHiddenFlags) {
    auto panel = open();
    using Cells = std::vector<std::shared_ptr<UITableViewCell>>;
    // The groups hold the panel's own cells, so the comparison below checks identity as well as
    // order. The line title and the lines form one group because they appear and disappear
    // together.
    const Cells title = {panel->titleViewCell()}, eye = {panel->protectionEyeCell()},
                lines = {panel->routeTitleViewCell(), panel->routesViewCell()}, camera = {panel->cameraAuthorizeViewCell()},
                mic = {panel->microphoneAuthorizeViewCell()}, barrage = {panel->barrageViewCell()};
    const auto join = [](std::initializer_list<Cells> parts) {
        Cells all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<std::string> routes;
        bool cameraHidden, microphoneHidden, barrageHidden;
        Cells expected;
    };
    const Case cases[] = {
        {"everything", {"A", "B"}, false, false, false, join({title, eye, lines, camera, mic, barrage})},
        {"no lines", {}, false, false, false, join({title, eye, camera, mic, barrage})},
        {"as the room starts: no barrage, no microphone", {}, false, true, true, join({title, eye, camera})},
        {"no camera", {"A"}, true, false, true, join({title, eye, lines, mic})},
        {"nothing optional", {}, true, true, true, join({title, eye})},
    };
    // The same panel goes through the cases in turn, so rows also have to come back: the lines and
    // the microphone are gone in the third case and shown again in the fourth.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->setRouteNameArrays(c.routes);
        panel->setCameraCellHidden(c.cameraHidden);
        panel->setMicrophoneCellHidden(c.microphoneHidden);
        panel->setBarrageCellHidden(c.barrageHidden);
        // Nobody sets this flag directly: it follows from the list of names being empty.
        EXPECT_EQ(panel->isRoutesCellHidden(), c.routes.empty());
        EXPECT_EQ(panel->cellArrays(), c.expected);
        pump();
        // One section per cell. This checks that the table has taken over the new list, not just
        // that the list was built.
        ASSERT_EQ(panel->tableView()->numberOfSections(), static_cast<long>(c.expected.size()));
        // The full-screen row is never in the table.
        for (const auto& cell : panel->cellArrays()) EXPECT_NE(cell, panel->fullScreenSettingViewCell());
    }
}

// On the pad the first line is 18 high and each further one adds 48: 18 + 48 = 66 for 3 names and
// 18 + 2 * 48 = 114 for 5.
TEST_F(SettingSidebarTest, LineRowHoldsTwoNamesALine) { checkLineRowHeight(open(), {{1, 18}, {2, 18}, {3, 66}, {5, 114}}); }

// On the phone the first line is 14 high and the second adds 34, which gives 48 for 3 names.
TEST_F(SettingSidebarOnPhone, LineRowHoldsTwoNamesALine) { checkLineRowHeight(open(), {{1, 14}, {3, 48}}); }

TEST_F(SettingSidebarTest, DeviceSwitchesAreOnOnlyWhenAskedAndAllowed) {
    struct Case {
        AVAuthorizationStatus status;
        bool value;
        bool on;
    };
    // A permission that has not been asked for yet counts as allowed. Denied and restricted keep
    // the switch off even when the room asks for on.
    const Case cases[] = {
        {AVAuthorizationStatus::Authorized, true, true},  {AVAuthorizationStatus::NotDetermined, true, true},
        {AVAuthorizationStatus::Denied, true, false},     {AVAuthorizationStatus::Restricted, true, false},
        {AVAuthorizationStatus::Authorized, false, false},
    };
    auto panel = open();
    for (const auto& c : cases) {
        // The last digit of the trace is the value asked for and the digits before it are the
        // status, so a failure names its case.
        SCOPED_TRACE(static_cast<int>(c.status) * 10 + c.value);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, c.status);
        AVCaptureDevice::setAuthorizationStatus(AVMediaType::Audio, c.status);
        // Where on is expected, this turns the switch off first, so the next call has to change
        // it. For a denied camera both calls ask for on, and neither may succeed.
        panel->setOpenCamera(!c.on);  // from the other state
        panel->setOpenCamera(c.value);
        panel->setOpenMicrophone(c.value);
        EXPECT_EQ(panel->cameraAuthorizeViewCell()->isSwitchOn(), c.on);
        EXPECT_EQ(panel->microphoneAuthorizeViewCell()->isSwitchOn(), c.on);
    }
    // The full-screen switch shows the opposite of the room's state.
    panel->setFullScreen(true);
    EXPECT_FALSE(panel->fullScreenSettingViewCell()->isSwitchOn());
    panel->setFullScreen(false);
    EXPECT_TRUE(panel->fullScreenSettingViewCell()->isSwitchOn());
}

TEST_F(SettingSidebarTest, StartsFromThePermissionsAndTheStoredEyeProtection) {
    // The permission and the stored choice have to be set before open(), because the panel's
    // starting state is taken from them.
    AVCaptureDevice::setAuthorizationStatus(AVMediaType::Video, AVAuthorizationStatus::Denied);
    context->services.userDefaults->setBool(true, kQVTOpenProtectionEyeKey);
    auto panel = open();
    EXPECT_FALSE(panel->cameraAuthorizeViewCell()->isSwitchOn());
    // Only video was denied, so the microphone still starts on: the two permissions are looked at
    // separately.
    EXPECT_TRUE(panel->microphoneAuthorizeViewCell()->isSwitchOn());
    EXPECT_TRUE(panel->protectionEyeCell()->isSwitchOn());
    // Nothing has been saved in this test's folder, so this is the default: barrage on, with its
    // settings button showing.
    EXPECT_TRUE(panel->barrageViewCell()->isSwitchOn());
    EXPECT_FALSE(panel->barrageViewCell()->extraBtn()->isHidden());
    EXPECT_EQ(panel->titleViewCell()->qvt_textLabel()->text(), context->services.roomManager->getLanguageForKey("liveui_setting"));
}

TEST_F(SettingSidebarTest, TheBarrageSwitchShowsAndKeepsTheSavedChoice) {
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved on" : "saved off");
        // There is no separate save call. The setters alone have to make the values available to
        // the next read, which happens inside open().
        auto before = savedBarrage();
        before->setSwitchOn(saved);
        // An unrelated value, there to show that changing the switch does not write the other
        // settings back to their defaults.
        before->setFontSize(20);
        auto panel = open();
        EXPECT_EQ(panel->barrageViewCell()->isSwitchOn(), saved);
        EXPECT_EQ(panel->barrageViewCell()->extraBtn()->isHidden(), !saved);
        // A tap keeps the new choice for the next room, and leaves the other settings as they were.
        ASSERT_TRUE(tap(panel->barrageViewCell()->rightSwitchButton()));
        // Read afresh instead of through the earlier object, so the check is on what a later room
        // would get.
        const auto after = savedBarrage();
        EXPECT_EQ(after->switchOn(), !saved);
        EXPECT_EQ(after->fontSize(), 20);
        // A second panel has to start from the choice just tapped. Its open() also replaces the
        // log, which this test does not use.
        EXPECT_EQ(open()->barrageViewCell()->isSwitchOn(), !saved);
    }
}

TEST_F(SettingSidebarTest, TappedSwitchesReportTheirNewStateAndTheEyeChoiceIsStoredFirst) {
    auto panel = open();
    ASSERT_TRUE(tap(panel->protectionEyeCell()->rightSwitchButton()));
    // The camera and the microphone start on, so their first tap reports 0, while eye protection
    // starts off and reports 1.
    ASSERT_TRUE(tap(panel->cameraAuthorizeViewCell()->rightSwitchButton()));
    ASSERT_TRUE(tap(panel->microphoneAuthorizeViewCell()->rightSwitchButton()));
    ASSERT_TRUE(tap(panel->barrageViewCell()->rightSwitchButton()));
    EXPECT_TRUE(panel->barrageViewCell()->extraBtn()->isHidden()) << "barrage off hides its settings button";
    // The settings button can be tapped only while barrage is on, so the switch is turned back on
    // before the button is tried.
    ASSERT_TRUE(tap(panel->barrageViewCell()->rightSwitchButton()));
    ASSERT_FALSE(panel->barrageViewCell()->extraBtn()->isHidden());
    // The button has just come back, so pending layout is run before a tap looks for it on the
    // screen.
    pump();
    ASSERT_TRUE(tap(panel->barrageViewCell()->extraBtn()));
    ASSERT_TRUE(tap(panel->protectionEyeCell()->rightSwitchButton()));
    // The full-screen row is not shown; its switch still reports the opposite of its state.
    panel->fullScreenSettingViewCell()->rightSwitchButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(tap(panel->helpButton()));

    // The order of the entries is the order of the taps. The full-screen entry is 1 because that
    // switch shows the opposite of the state: turning it off asks for full screen.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"eye 1 stored 1", "camera 0", "microphone 0", "barrage 0", "barrage 1",
                                                    "extra", "eye 0 stored 0", "fullScreen 1", "help"}));
    EXPECT_FALSE(context->services.userDefaults->boolForKey(kQVTOpenProtectionEyeKey));

    panel->setHelpBtnHidden(true);
    EXPECT_FALSE(isVisible(*panel->helpButton()));
}

TEST_F(SettingSidebarTest, TappedLineIsReportedAndTheHighlightWaitsForTheRoom) {
    auto panel = open();
    panel->setRouteNameArrays({"Line 1", "Line 2", "Line 3"});
    pump();
    const auto& lines = panel->routesViewCell()->collectionView();
    // Reads a line's colour from its attributed text and checks on the way that the text is
    // underlined, which holds for chosen and other lines alike.
    const auto colourOf = [&](long item) {
        auto cell = std::dynamic_pointer_cast<QVTSettingCollectionTextCell>(
            lines->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
        // A fatal assertion cannot be used in a lambda that returns a value. A missing cell is
        // recorded as a failure and the lambda goes on to a clear colour, which matches neither of
        // the expected ones.
        EXPECT_TRUE(cell);
        const auto text = cell ? cell->textLabel()->attributedText() : std::nullopt;
        EXPECT_TRUE(text && text->length() > 0);
        const auto attributes = text ? text->attributesAtIndex(0) : NSTextAttributes{};
        EXPECT_EQ(attributes.underlineStyle, NSUnderlineStyleSingle);
        return attributes.foregroundColor ? UIColor(attributes.foregroundColor->r, attributes.foregroundColor->g,
                                                    attributes.foregroundColor->b, attributes.foregroundColor->a)
                                          : UIColor::clearColor();
    };
    EXPECT_EQ(colourOf(0), UIColor::colorWithHex(0x2D5BFF));
    EXPECT_EQ(colourOf(2), UIColor::whiteColor());

    ASSERT_TRUE(tap(lines->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(2, 0))));
    ASSERT_TRUE(tap(lines->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0))));  // already chosen: still reported
    EXPECT_EQ(log->calls, (std::vector<std::string>{"route 2 of 3", "route 0 of 3"}));
    EXPECT_EQ(colourOf(2), UIColor::whiteColor());

    panel->setSelectedRoute(2);
    // The cells are read again after this, so the table needs its turn to redraw them first.
    pump();
    EXPECT_EQ(colourOf(2), UIColor::colorWithHex(0x2D5BFF));
    EXPECT_EQ(colourOf(0), UIColor::whiteColor());
}

// Two ways of listening are used side by side: a whole delegate that hears each call, and a signal
// for one chosen method. One tap has to reach both.
TEST_F(SettingSidebarTest, ProxyHandsEveryCallToEveryListener) {
    auto panel = open();
    auto proxy = std::make_shared<QVTSettingSidebarViewControllerDelegateProxy>();
    panel->delegate = proxy;
    auto whole = std::make_shared<SidebarLog>(context->services.userDefaults);
    auto listening = proxy->addListener(whole);
    // Keeps the sender's address with the value, so the test can check that the proxy passes on
    // the panel that made the call and not a copy.
    std::vector<std::tuple<QVTSettingSidebarViewController*, bool>> eyeCalls;
    int helps = 0;
    auto eye = proxy->signalFor<&QVTSettingSidebarViewControllerDelegate::settingSidebarViewControllerIsOpenProtectionEyeCell>()
                   .subscribeNext([&](const auto& args) { eyeCalls.emplace_back(&std::get<0>(args).get(), std::get<1>(args)); });
    auto help = proxy->signalFor<&QVTSettingSidebarViewControllerDelegate::helpButtonClickedInSettingSidebarViewController>()
                    .subscribeNext([&](const auto&) { ++helps; });

    ASSERT_TRUE(tap(panel->protectionEyeCell()->rightSwitchButton()));
    ASSERT_TRUE(tap(panel->helpButton()));
    // The whole listener logs the eye call with the value already stored, so going through the
    // proxy keeps the order of storing and telling.
    EXPECT_EQ(whole->calls, (std::vector<std::string>{"eye 1 stored 1", "help"}));
    ASSERT_EQ(eyeCalls.size(), 1u);
    EXPECT_EQ(std::get<0>(eyeCalls[0]), panel.get());
    EXPECT_TRUE(std::get<1>(eyeCalls[0]));
    EXPECT_EQ(helps, 1);

    // A delegate that is gone hears nothing and stops nothing.
    proxy.reset();
    // The proxy is gone, so this tap has no delegate to tell. It must still go through, and the
    // counter stays at 1.
    ASSERT_TRUE(tap(panel->helpButton()));
    EXPECT_EQ(helps, 1);
}

}  // namespace
}  // namespace qvt
