/*
 * Tests alerts, popovers, progress HUDs, the image picker and video views in a key window whose
 * size follows a chosen device idiom. The tests present on a shared root controller, move time
 * with advance() or drain the main queue with poll(), tap window points, and then read back
 * frames, callbacks and logs. The video tests join their worker threads before polling, so the
 * counts of pending tasks and dropped frames are exact. The URL opener, the picker's answerer and
 * the attached displays are shared beyond one test, so the tests that set them also undo them.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Graphics/Probe.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIAlertController.h"
#include "Platform/UIKit/UIImagePickerController.h"
#include "Platform/UIKit/UIPopoverController.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvt {
namespace {

// The order of setup matters: device_ is a member, so the chosen facts are in place before the
// constructor body resets the screen bounds and makes a window from the screen. Members are
// destroyed in reverse order, so the window and root go before the device facts.
class Overlays : public testing::ClockTest {
protected:
    explicit Overlays(DeviceIdiom idiom = DeviceIdiom::Phone) : device_(facts(idiom)) {
        UIScreen::mainScreen()->resetBounds();
        window = UIWindow::windowWithScreen();
        window->makeKeyAndVisible();
        window->setRootViewController(root);
    }
    static DeviceFacts facts(DeviceIdiom idiom) {
        auto f = Device::defaults();
        f.idiom = idiom;
        // Both sizes are landscape, and the expected positions in the tests follow from them: an
        // alert centred on the phone has its middle at 812 / 2 = 406.
        f.screenSize = idiom == DeviceIdiom::Pad ? DeviceScreenSize{1024, 768} : DeviceScreenSize{812, 375};
        return f;
    }
    // Converting to a null view gives window coordinates, which is what window->tap() takes. The
    // view is dereferenced at once, so v must not be null; buttonForAction() can return null, as
    // it does for cancel in a popover.
    CGPoint centreOf(const std::shared_ptr<UIView>& v) {
        const CGRect r = v->convertRectToView(v->bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    DeviceScope device_;
    std::shared_ptr<UIWindow> window;
    // Created by its initializer, so it already exists when the constructor body hands it to the
    // window.
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::vector<std::string> log;
};

class PadOverlays : public Overlays {
protected:
    PadOverlays() : Overlays(DeviceIdiom::Pad) {}
};

TEST_F(Overlays, AlertRunsTheTappedActionAfterItIsDismissed) {
    auto alert = UIAlertController::alertControllerWithTitle("提示", "确定要离开教室吗？", UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [&](UIAlertAction&) { log.push_back("cancel"); }));
    auto leave = UIAlertAction::actionWithTitle("离开", UIAlertActionStyle::Destructive, [&](UIAlertAction& a) { log.push_back(*a.title()); });
    alert->addAction(leave);
    // An alert takes one cancel action at most: this second one is refused, so the count stays at
    // two and the two-button row below holds.
    alert->addAction(UIAlertAction::actionWithTitle("second cancel", UIAlertActionStyle::Cancel));
    EXPECT_EQ(alert->actions().size(), 2u);
    root->presentViewController(alert, true);
    // The presentation is animated, so the frames are read after the whole transition has run.
    advance(UIViewController::kTransitionDuration);

    // Two actions share a row, cancel on the left; the box sits in the middle.
    const CGRect box = alert->contentView()->frame();
    EXPECT_EQ(box.size.width, UIAlertController::kAlertWidth);
    EXPECT_NEAR(box.midX(), 406, 0.5);
    auto cancelButton = alert->buttonForAction(*alert->actions()[0]);
    auto leaveButton = alert->buttonForAction(*leave);
    EXPECT_LT(centreOf(cancelButton).x, centreOf(leaveButton).x);
    EXPECT_EQ(centreOf(cancelButton).y, centreOf(leaveButton).y);

    // The message may change while it shows; the box grows with it.
    alert->setMessage("确定要离开教室吗？离开后老师将看不到你，也无法继续听课，下次进入需要重新签到。");
    EXPECT_GT(alert->contentView()->frame().size.height, box.size.height);
    EXPECT_EQ(*alert->messageLabel()->text(), *alert->message());

    // The first tap starts the dismissal but the handler waits for its end, so the log is still
    // empty before time advances. The single entry afterwards shows that the second tap added
    // nothing.
    window->tap(centreOf(leaveButton));
    window->tap(centreOf(leaveButton));  // a second tap while it goes does nothing
    EXPECT_TRUE(log.empty());
    advance(UIViewController::kTransitionDuration);
    EXPECT_EQ(log, (std::vector<std::string>{"离开"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(Overlays, AlertTextFieldsTakeTextAndDisabledActionsDoNothing) {
    auto alert = UIAlertController::alertControllerWithTitle("名字", std::nullopt, UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.setPlaceholder("请输入名字"); });
    std::string entered;
    // Capturing alert by reference keeps the handler from owning the controller that holds its
    // action. The local outlives the tap that runs the handler.
    auto ok = UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [&](UIAlertAction&) { entered = alert->textFields()[0]->text(); });
    // The action is disabled before the alert shows, so the first tap on its button must leave the
    // alert presented. It is enabled again while the alert is on screen, which has to take effect
    // without presenting anew.
    ok->setEnabled(false);
    alert->addAction(ok);
    root->presentViewController(alert, false);
    MainQueue::shared()->poll();
    EXPECT_EQ(alert->textFields()[0]->placeholder(), "请输入名字");
    window->tap(centreOf(alert->buttonForAction(*ok)));
    advance(1);
    EXPECT_EQ(root->presentedViewController(), alert);
    window->tap(centreOf(alert->textFields()[0]));
    UIKeyboard::typeText("小明");
    ok->setEnabled(true);
    // Editing ends before the button's centre is computed for the tap, so the point is right even
    // if ending it moves the box.
    window->endEditing(true);
    window->tap(centreOf(alert->buttonForAction(*ok)));
    advance(1);
    EXPECT_EQ(entered, "小明");

    auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
    // Text fields belong to the Alert style; an action sheet ignores the request and its list
    // stays empty.
    sheet->addTextFieldWithConfigurationHandler();
    EXPECT_TRUE(sheet->textFields().empty());
}

TEST_F(Overlays, PhoneActionSheetSitsAtTheBottomWithCancelApart) {
    auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, "选择图片", UIAlertControllerStyle::ActionSheet);
    auto camera = UIAlertAction::actionWithTitle("拍照", UIAlertActionStyle::Default);
    auto cancel = UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [&](UIAlertAction&) { log.push_back("cancel"); });
    // Cancel is added first and still has to end up lowest, so its place comes from its style and
    // not from the order of adding.
    sheet->addAction(cancel);
    sheet->addAction(camera);
    root->presentViewController(sheet, false);
    MainQueue::shared()->poll();
    const CGPoint c = centreOf(sheet->buttonForAction(*cancel));
    EXPECT_GT(c.y, centreOf(sheet->buttonForAction(*camera)).y);
    // The cancel button's lower edge lies 8 points above the bottom of the 375-point screen, and
    // its centre half a button height above that.
    EXPECT_NEAR(c.y, 375 - 8 - UIAlertController::kButtonHeight / 2, 0.5);
    window->tap({20, 20});  // outside: nothing on a phone
    advance(1);
    EXPECT_EQ(root->presentedViewController(), sheet);
    window->tap(c);
    advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"cancel"}));
}

TEST_F(PadOverlays, PadActionSheetPointsAtItsSourceAndCancelsOnATapOutside) {
    auto anchor = std::make_shared<UIView>(CGRectMake(900, 60, 60, 40));
    root->view()->addSubview(anchor);
    auto sheet = UIAlertController::alertControllerWithTitle("设置", std::nullopt, UIAlertControllerStyle::ActionSheet);
    auto cancel = UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [&](UIAlertAction&) { log.push_back("cancel"); });
    sheet->addAction(cancel);
    sheet->addAction(UIAlertAction::actionWithTitle("护眼模式", UIAlertActionStyle::Default));
    // The source view must be set before presenting, as the popover is placed against it.
    sheet->popoverPresentationController().sourceView = anchor;
    root->presentViewController(sheet, false);
    MainQueue::shared()->poll();
    const CGRect box = sheet->contentView()->frame();
    EXPECT_EQ(box.size.width, UIAlertController::kPopoverWidth);
    // The anchor ends at 60 + 40 = 100, and a gap of 10 puts the box at 110.
    EXPECT_EQ(box.origin.y, 110);                       // below the anchor
    EXPECT_EQ(box.maxX(), 1024 - 10);                   // kept on screen
    EXPECT_EQ(sheet->buttonForAction(*cancel), nullptr);  // no cancel button in a popover
    // A tap outside stands in for the absent button: it closes the sheet and runs the cancel
    // action's handler.
    window->tap({100, 600});
    advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Counts the closings that the popover reports to its delegate. A tap beside the box raises the
// count, while dismissPopoverAnimated() leaves it alone.
struct PopoverLog : UIPopoverControllerDelegate {
    void popoverControllerDidDismissPopover(UIPopoverController&) override { ++closedByUser; }
    int closedByUser = 0;
};

TEST_F(PadOverlays, APopOverSitsWhereItsDirectionsAndTheWindowLetIt) {
    struct Case {
        const char* name;
        CGRect source;
        UIPopoverArrowDirection directions;
        CGRect box;
    };
    const CGFloat m = UIPopoverController::kMargin;
    // The box is 320 by 480 and keeps a gap of 10 from its source. First row: y is 50 + 20 + 10 =
    // 80, and centring on x 120 would give -40, so x is held at the margin. Second: 720 + 10 + 480
    // passes 768, so the box goes above, at x 520 - 160 = 360. Third: a left arrow puts the box to
    // the right, at x 140 + 10 = 150 and y 310 - 240 = 70. Fourth: (1024 - 320) / 2 = 352 and (768
    // - 480) / 2 = 144.
    const Case cases[] = {
        {"room below: under the source", {{100, 50}, {40, 20}}, UIPopoverArrowDirectionAny, {{m, 80}, {320, 480}}},
        {"no room below: above it", {{500, 700}, {40, 20}}, UIPopoverArrowDirectionAny, {{360, 700 - m - 480}, {320, 480}}},
        {"only sideways: right of it", {{100, 300}, {40, 20}}, UIPopoverArrowDirectionLeft, {{150, 70}, {320, 480}}},
        {"the whole window: centred", {{0, 0}, {1024, 768}}, UIPopoverArrowDirectionAny, {{352, 144}, {320, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto content = std::make_shared<UIViewController>();
        auto popover = std::make_shared<UIPopoverController>(content);
        // Although the presentation is animated, visibility and the final frame can be read at
        // once, without advancing the clock.
        popover->presentPopoverFromRect(c.source, root->view(), c.directions, true);
        ASSERT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(popover->popoverFrame(), c.box);
        EXPECT_TRUE(content->isViewVisible()) << "the content appears with the box";
        // Each round closes its popover and drains the queue, so the next case starts with the
        // root view free and the old content out of the window.
        popover->dismissPopoverAnimated(false);
        MainQueue::shared()->poll();
        EXPECT_FALSE(popover->isPopoverVisible());
        EXPECT_FALSE(content->view()->window());
    }
}

TEST_F(PadOverlays, ATapBesideAPopOverClosesItAndTellsTheDelegateButATapInsideDoesNot) {
    auto content = std::make_shared<UIViewController>();
    auto popover = std::make_shared<UIPopoverController>(content);
    auto delegate = std::make_shared<PopoverLog>();
    popover->setDelegate(delegate);
    // A source as large as the window centres the box, at x 352 to 672 and y 144 to 624, which
    // leaves room to tap beside it.
    popover->presentPopoverFromRect({{0, 0}, {1024, 768}}, root->view(), UIPopoverArrowDirectionAny, true);
    popover->presentPopoverFromRect({{0, 0}, {1024, 768}}, root->view(), UIPopoverArrowDirectionAny, true);  // refused
    const CGRect box = popover->popoverFrame();
    window->tap({box.midX(), box.midY()});
    advance(1);
    EXPECT_TRUE(popover->isPopoverVisible());
    // Half of the box's left edge is x 176, well outside the box but still inside the window.
    window->tap({box.minX() / 2, box.midY()});
    // Halfway through the closing transition the delegate has heard nothing; the further full
    // transition takes the clock past its end.
    advance(UIViewController::kTransitionDuration / 2);
    EXPECT_EQ(delegate->closedByUser, 0) << "told once it has gone";
    advance(UIViewController::kTransitionDuration);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(delegate->closedByUser, 1);
    EXPECT_FALSE(content->view()->window());

    // Closed by code: the delegate hears nothing.
    popover->presentPopoverFromRect({{0, 0}, {1024, 768}}, root->view(), UIPopoverArrowDirectionAny, false);
    popover->dismissPopoverAnimated(true);
    advance(1);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(delegate->closedByUser, 1);
}

TEST_F(Overlays, OpenURLAsksTheHostsOpenerAndAnswersOnTheMainQueue) {
    std::vector<std::string> opened;
    std::vector<bool> answers;
    auto& app = UIApplication::sharedApplication();
    // No opener is set yet, so this request is answered with false and its URL is missing from the
    // opened list. The answer still waits for the main queue like the others.
    app.openURL("app-settings:x", [&](bool ok) { answers.push_back(ok); });
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        // Searching backwards from position 0 can match at the start only, so this tests for a
        // prefix.
        return url.rfind("app-settings:", 0) == 0;
    });
    app.openURL(std::string(UIApplicationOpenSettingsURLString) + "local.demo", [&](bool ok) { answers.push_back(ok); });
    app.openURL("mailto:a@b", [&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty()) << "answers come on the main queue";
    MainQueue::shared()->poll();
    // The opener captures a local vector by reference while the application object is shared, so
    // it must be removed before this test returns.
    app.setURLOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"app-settings:local.demo", "mailto:a@b"}));
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false})) << "no opener: nothing opens";
}

TEST_F(Overlays, HudKeepsItsMinimumShowTimeAndHidesAfterADelay) {
    auto host = root->view();
    auto hud = MBProgressHUD::showHUDAddedTo(host, true);
    hud->setMode(MBProgressHUDMode::Text);
    hud->label()->setText("网络连接失败");
    // The minimum counts from the moment the HUD was shown. Hiding is asked for at 0.1 s, so at
    // 0.49 s it still shows; at 0.5 s the fade starts, and the completion block has run once
    // kFadeDuration has passed as well.
    hud->minShowTime = 0.5;
    EXPECT_EQ(MBProgressHUD::HUDForView(host), hud);
    bool completed = false;
    hud->completionBlock = [&] { completed = true; };
    advance(0.1);
    hud->hideAnimated(true);
    advance(0.39);
    EXPECT_TRUE(hud->isShowing());
    advance(0.01 + MBProgressHUD::kFadeDuration);
    EXPECT_TRUE(completed);
    EXPECT_EQ(hud->superview(), nullptr);

    auto toast = MBProgressHUD::showHUDAddedTo(host, false);
    // Without animation the HUD goes as soon as the delay of 3 s ends: it is still there at 2.9 s
    // and gone at 3.0 s.
    toast->hideAnimated(false, 3);
    advance(2.9);
    EXPECT_EQ(toast->superview(), host);
    advance(0.1);
    EXPECT_EQ(toast->superview(), nullptr);
    // Both HUDs have left the host, so there is none to hide and the call answers false.
    EXPECT_FALSE(MBProgressHUD::hideHUDForView(host, false));
}

TEST_F(Overlays, HudHiddenWithinItsGraceTimeNeverShows) {
    // The HUD is built by hand because showHUDAddedTo() shows it at once, and the grace time has
    // to be set before showing starts.
    auto hud = std::make_shared<MBProgressHUD>(root->view()->bounds());
    root->view()->addSubview(hud);
    hud->graceTime = 1;
    hud->showAnimated(false);
    advance(0.5);
    EXPECT_FALSE(hud->isShowing());
    hud->hideAnimated(false);
    // This takes the clock to 1.5 s, past the end of the grace time at 1 s, to prove that the hide
    // at 0.5 s also stopped the delayed showing.
    advance(1);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_TRUE(hud->isFinished());
    EXPECT_EQ(hud->alpha(), 0);
}

TEST_F(Overlays, HudLaysOutItsIndicatorTitleDetailAndButton) {
    auto hud = MBProgressHUD::showHUDAddedTo(root->view(), false);
    hud->setMode(MBProgressHUDMode::DeterminateHorizontalBar);
    hud->setProgress(0.5f);
    hud->label()->setText("正在上传");
    hud->detailsLabel()->setText("请稍候，图片较大时需要更长的时间");
    hud->button()->setTitle("取消", UIControlStateNormal);
    int cancels = 0;
    hud->button()->addTarget([&](UIControl&) { ++cancels; }, UIControlEventTouchUpInside);
    hud->setOffset({0, 100});
    // Layout is forced here so that the frames read below reflect the texts, the mode and the
    // offset just set.
    hud->layoutIfNeeded();
    const CGRect bezel = hud->bezelView()->frame();
    // The offset moves the box from the middle of the screen: 187.5 + 100 = 287.5.
    EXPECT_NEAR(bezel.midY(), 375 / 2.0 + 100, 0.5);
    // Starting below zero lets the first part sit at y 0. Each later part must then start strictly
    // lower than the one before it, which fixes the order title, detail, button.
    CGFloat last = -1;
    for (const auto& part : std::vector<std::shared_ptr<UIView>>{hud->label(), hud->detailsLabel(), hud->button()}) {
        EXPECT_FALSE(part->isHidden());
        EXPECT_GT(part->frame().origin.y, last);
        last = part->frame().origin.y;
    }
    window->tap(centreOf(hud->button()));
    EXPECT_EQ(cancels, 1);
    hud->setMode(MBProgressHUDMode::Indeterminate);
    hud->setContentColor(UIColor::whiteColor());
    hud->bezelView()->setBackgroundColor(UIColor::blackColor());
    // At scale 1 one point is one pixel, so the bezel's frame serves as the pixel range to search.
    // White content on a black bezel gives the drawing a strong contrast.
    auto image = renderViewToImage(*hud, 1);
    EXPECT_TRUE(testing::anyInk(*image, static_cast<int>(bezel.minX()), static_cast<int>(bezel.minY()),
                                static_cast<int>(bezel.maxX()), static_cast<int>(bezel.maxY())));
}

// Records what the picker answered and dismisses it in both callbacks, which leaves the root free
// to present the next picker.
struct PickerLog : UIImagePickerControllerDelegate {
    std::vector<std::string> log;
    std::shared_ptr<UIImage> image;
    void didFinishPickingMediaWithInfo(UIImagePickerController& p, const UIImagePickerInfo& info) override {
        // An edited picture wins over the original when there is one, so one field covers pickers
        // with and without editing.
        image = info.editedImage ? info.editedImage : info.originalImage;
        log.push_back("picked");
        p.dismissViewControllerAnimated(false);
    }
    void imagePickerControllerDidCancel(UIImagePickerController& p) override {
        log.push_back("cancelled");
        p.dismissViewControllerAnimated(false);
    }
};

TEST_F(Overlays, ImagePickerAnswersWithTheSuppliedPictureOrCancels) {
    auto photo = testing::drawn(40, 30, [](CGContext& c) { c.fillRect(CGRectMake(0, 0, 40, 30)); });
    auto delegate = std::make_shared<PickerLog>();
    // The optional tells the two outcomes apart: a picture means picked, nullopt means cancelled.
    // The return type is spelled out because the two return statements have different types.
    UIImagePickerController::setAnswerer([&](UIImagePickerControllerSourceType type) -> std::optional<std::shared_ptr<UIImage>> {
        if (type == UIImagePickerControllerSourceType::Camera) return photo;
        return std::nullopt;
    });
    auto camera = std::make_shared<UIImagePickerController>();
    camera->setSourceType(UIImagePickerControllerSourceType::Camera);
    camera->setAllowsEditing(true);
    camera->setDelegate(delegate);
    root->presentViewController(camera, true);
    advance(UIViewController::kTransitionDuration);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"picked"}));
    EXPECT_EQ(delegate->image, photo);
    // The delegate has asked for the dismissal by now; draining the queue lets it finish before
    // the root is checked.
    MainQueue::shared()->poll();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // No source type is set here, and the answerer supplies a picture for the camera alone, so
    // this picker reports a cancel.
    auto library = std::make_shared<UIImagePickerController>();
    library->setDelegate(delegate);
    root->presentViewController(library, false);
    MainQueue::shared()->poll();
    EXPECT_EQ(delegate->log.back(), "cancelled");

    // Without an answerer the picker waits for the test.
    UIImagePickerController::resetStandIn();
    UIImagePickerController::setSourceTypeAvailable(UIImagePickerControllerSourceType::Camera, false);
    EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera));
    auto waiting = std::make_shared<UIImagePickerController>();
    waiting->setDelegate(delegate);
    root->presentViewController(waiting, false);
    MainQueue::shared()->poll();
    // Still the two entries from the earlier pickers: presenting alone produced no answer.
    EXPECT_EQ(delegate->log.size(), 2u);
    waiting->pickImage(photo);
    waiting->cancel();  // only the first answer counts
    MainQueue::shared()->poll();
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"picked", "cancelled", "picked"}));
    // Restores the camera's availability, which is static state that would otherwise carry over
    // into other tests.
    UIImagePickerController::resetStandIn();
}

TEST_F(Overlays, VideoViewShowsTheLatestFrameFromAnyThread) {
    auto video = std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90));
    root->view()->addSubview(video);
    // The sink is what other threads hold: frames pushed into it reach the view when the main
    // queue runs.
    auto sink = video->sink();
    auto red = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(1, 0, 0)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto blue = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(0, 0, 1)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    std::thread source([&] {
        // With the blue one after the loop, 51 frames are pushed before the queue runs. The view
        // shows the last and counts the other 50 as dropped.
        for (int i = 0; i < 50; ++i) sink->pushFrame(i % 2 ? blue : red);
        sink->pushFrame(blue);
    });
    source.join();
    MainQueue::shared()->poll();
    EXPECT_EQ(video->currentFrame(), blue);
    EXPECT_EQ(video->framesShown(), 1u);
    EXPECT_EQ(video->framesDropped(), 50u);
    auto image = renderViewToImage(*video, 1);
    EXPECT_TRUE(testing::near(image->pixelAt(80, 45), testing::kBlue));

    // A fitted square frame leaves the background showing at the sides.
    auto square = testing::drawn(9, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(1, 0, 0)); c.fillRect(CGRectMake(0, 0, 9, 9)); });
    // Fitted into 160 by 90, the square becomes 90 by 90 and covers x 35 to 125. So x 5 shows the
    // background and x 80 the frame.
    video->displayFrame(square);
    image = renderViewToImage(*video, 1);
    EXPECT_TRUE(testing::near(image->pixelAt(5, 45), testing::kBlack));
    EXPECT_TRUE(testing::near(image->pixelAt(80, 45), testing::kRed));
    // Filling scales the square to 160 by 160 instead, which covers the sides and cuts off the top
    // and bottom.
    video->setContentMode(UIViewContentMode::ScaleAspectFill);
    image = renderViewToImage(*video, 1);
    EXPECT_TRUE(testing::near(image->pixelAt(5, 45), testing::kRed));

    video.reset();  // the sink outlives the view harmlessly
    sink->pushFrame(red);
    MainQueue::shared()->poll();
}

TEST_F(Overlays, VideoViewMakesOnlyTheFrameItDrawsAndOnlyOnce) {
    auto video = std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90));
    root->view()->addSubview(video);
    auto sink = video->sink();
    auto red = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(1, 0, 0)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto blue = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(0, 0, 1)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    std::vector<std::string> made;
    // Wraps a picture in a callable that notes its name when run, so the made list shows which
    // frames were really produced and in what order. Name and image are copied into the inner
    // lambda because it runs long after this call has returned.
    auto maker = [&made](std::string name, std::shared_ptr<UIImage> image) -> VideoFrameMaker {
        return [&made, name, image] {
            made.push_back(name);
            return image;
        };
    };
    std::thread source([&] {
        sink->pushFrame(maker("first", red));
        sink->pushFrame(maker("second", blue));
    });
    source.join();
    MainQueue::shared()->poll();
    // The counts change on delivery, not on drawing: the second frame already counts as shown
    // although its picture has not been made.
    EXPECT_EQ(video->framesShown(), 1u);
    EXPECT_EQ(video->framesDropped(), 1u);
    EXPECT_TRUE(made.empty()) << "nothing is made before the view is drawn";

    auto image = renderViewToImage(*video, 1);
    EXPECT_TRUE(testing::near(image->pixelAt(80, 45), testing::kBlue));
    EXPECT_EQ(video->currentFrame(), blue);
    // Drawing again uses the picture made the first time, so the list still holds one entry.
    image = renderViewToImage(*video, 1);
    EXPECT_EQ(made, (std::vector<std::string>{"second"}));

    // Frames that arrive between two drawings are never made; the next drawing makes the latest.
    sink->pushFrame(maker("third", red));
    MainQueue::shared()->poll();
    sink->pushFrame(maker("fourth", red));
    MainQueue::shared()->poll();
    // Second, third and fourth were each delivered and so count as shown, even though the third
    // was replaced before a drawing and its maker did not run.
    EXPECT_EQ(video->framesShown(), 3u);
    image = renderViewToImage(*video, 1);
    EXPECT_TRUE(testing::near(image->pixelAt(80, 45), testing::kRed));
    EXPECT_EQ(made, (std::vector<std::string>{"second", "fourth"}));

    // A finished picture replaces a pending frame, which is then never made.
    sink->pushFrame(maker("fifth", red));
    MainQueue::shared()->poll();
    video->displayFrame(blue);
    image = renderViewToImage(*video, 1);
    EXPECT_TRUE(testing::near(image->pixelAt(80, 45), testing::kBlue));
    EXPECT_EQ(made, (std::vector<std::string>{"second", "fourth"}));
    video->clear();
    EXPECT_FALSE(video->currentFrame());
}

// Frames of several views that arrived together are shown by one main-queue task; each view still gets
// only its latest, and a view whose delivery is already on its way is not delivered twice.
TEST_F(Overlays, AFrameBatchShowsEveryViewsLatestFrameInOneTask) {
    auto red = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(1, 0, 0)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto blue = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(0, 0, 1)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto frameOf = [](std::shared_ptr<UIImage> image) -> VideoFrameMaker { return [image] { return image; }; };
    // Drains whatever the fixture's setup left behind, so that the pending counts below cover the
    // frames alone.
    MainQueue::shared()->poll();
    std::vector<std::shared_ptr<VideoFrameView>> views;
    for (int i = 0; i < 3; ++i) views.push_back(std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90)));
    // This view is destroyed after the commit but before delivery, while its sink lives on. The
    // batch has to pass over it without harm to the other views.
    auto gone = std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90));
    auto goneSink = gone->sink();
    views[2]->sink()->pushFrame(frameOf(red));  // posted on its own before the batch
    ASSERT_EQ(MainQueue::shared()->pendingCount(), 1u);

    VideoFrameBatch batch;
    std::thread io([&] {
        batch.add(views[0]->sink(), frameOf(red));
        batch.add(views[1]->sink(), frameOf(red));
        // Replaces the red frame added for the same view two lines up, which is why views[0] ends
        // with one frame shown and one dropped.
        batch.add(views[0]->sink(), frameOf(blue));
        // The earlier post for views[2] has not run yet, so this frame takes the place of the red
        // one waiting there. That single delivery shows blue and counts red as dropped.
        batch.add(views[2]->sink(), frameOf(blue));
        batch.add(goneSink, frameOf(red));
        batch.commit();
        batch.commit();  // nothing new: no second task
    });
    io.join();
    gone.reset();
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 2u) << "the earlier post and one for the batch";
    MainQueue::shared()->poll();
    EXPECT_EQ(views[0]->currentFrame(), blue);
    EXPECT_EQ(views[1]->currentFrame(), red);
    EXPECT_EQ(views[2]->currentFrame(), blue);
    EXPECT_EQ(views[0]->framesShown(), 1u);
    EXPECT_EQ(views[0]->framesDropped(), 1u);
    EXPECT_EQ(views[2]->framesShown(), 1u);
    EXPECT_EQ(views[2]->framesDropped(), 1u);

    // The next batch posts again.
    batch.add(views[1]->sink(), frameOf(blue));
    batch.commit();
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 1u);
    MainQueue::shared()->poll();
    EXPECT_EQ(views[1]->currentFrame(), blue);
    EXPECT_EQ(views[1]->framesShown(), 2u);

    // A batch let go of uncommitted (its connection closed) still delivers, and the view keeps taking
    // frames afterwards instead of waiting for a delivery that never comes.
    {
        // The inner scope ends without a commit, so the batch's destructor has to hand over the
        // frame.
        VideoFrameBatch abandoned;
        abandoned.add(views[1]->sink(), frameOf(red));
    }
    MainQueue::shared()->poll();
    EXPECT_EQ(views[1]->currentFrame(), red);
    views[1]->sink()->pushFrame(frameOf(blue));
    MainQueue::shared()->poll();
    EXPECT_EQ(views[1]->currentFrame(), blue);
    // Four deliveries in all: red and blue from the first two batches, red from the abandoned one
    // and blue from the direct push.
    EXPECT_EQ(views[1]->framesShown(), 4u);
}

// While a display is attached, frames wait for its next frame instead of each posting a main-queue
// task; the display's frame delivers them all, and the last display to go posts what still waits.
TEST_F(Overlays, FramesWaitForAnAttachedDisplaysNextFrame) {
    auto red = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(1, 0, 0)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto blue = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(0, 0, 1)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto frameOf = [](std::shared_ptr<UIImage> image) -> VideoFrameMaker { return [image] { return image; }; };
    MainQueue::shared()->poll();
    auto a = std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90));
    auto b = std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90));

    VideoFramePacing::attachDisplay();
    // Attachments are counted, so pacing lasts until both displays have been detached.
    VideoFramePacing::attachDisplay();  // a second display
    std::thread io([&] {
        VideoFrameBatch batch;
        batch.add(a->sink(), frameOf(red));
        batch.commit();
        batch.add(a->sink(), frameOf(blue));  // replaces the waiting one
        batch.commit();
        b->sink()->pushFrame(frameOf(red));  // outside a batch alike
    });
    io.join();
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 0u) << "nothing woke the main queue";
    // The result counts views, not frames: three frames were handed in, but two of them were for
    // the same view.
    EXPECT_EQ(VideoFramePacing::deliverWaiting(), 2u);
    EXPECT_EQ(a->currentFrame(), blue);
    EXPECT_EQ(a->framesShown(), 1u);
    EXPECT_EQ(b->currentFrame(), red);
    EXPECT_EQ(VideoFramePacing::deliverWaiting(), 0u) << "delivered once";

    // One display leaving keeps the pacing; the last one posts what waits.
    b->sink()->pushFrame(frameOf(blue));
    // One display is still attached, so the waiting frame stays put and nothing is posted. The
    // second detach takes the count to zero and posts it as one task.
    VideoFramePacing::detachDisplay();
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 0u);
    VideoFramePacing::detachDisplay();
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 1u);
    MainQueue::shared()->poll();
    EXPECT_EQ(b->currentFrame(), blue);

    // Without a display every delivery is posted at once.
    a->sink()->pushFrame(frameOf(red));
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 1u);
    MainQueue::shared()->poll();
    EXPECT_EQ(a->currentFrame(), red);
    VideoFramePacing::detachDisplay();  // one too many: harmless
    // If the extra detach had upset the count, this push might wait for a display; the one pending
    // task shows that it is still posted at once.
    a->sink()->pushFrame(frameOf(blue));
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 1u);
    MainQueue::shared()->poll();
}

// A source that gathers its own frames is asked as each display frame starts, and what it hands in then
// is shown in that same frame; one that is gone is no longer asked.
TEST_F(Overlays, GatherersHandInTheirFramesAsADisplayFrameStarts) {
    auto red = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(1, 0, 0)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    auto blue = testing::drawn(16, 9, [](CGContext& c) { c.setFillColorWithColor(CGColor(0, 0, 1)); c.fillRect(CGRectMake(0, 0, 16, 9)); });
    MainQueue::shared()->poll();
    // Hands in one frame when asked, or nothing while next is null. The batch is not committed by
    // hand: it goes out of scope as gatherFrames() returns, and its destructor passes the frame on
    // in time for the same display frame. The maker copies next, so changing the field later does
    // not affect a frame already handed in.
    struct Source final : VideoFrameGatherer {
        std::shared_ptr<VideoFrameSink> sink;
        std::shared_ptr<UIImage> next;
        int asked = 0;
        void gatherFrames() override {
            ++asked;
            VideoFrameBatch batch;
            if (next) batch.add(sink, [image = next] { return image; });
        }
    };
    auto view = std::make_shared<VideoFrameView>(CGRectMake(0, 0, 160, 90));
    auto source = std::make_shared<Source>();
    source->sink = view->sink();
    auto gone = std::make_shared<Source>();
    gone->sink = view->sink();
    VideoFramePacing::addGatherer(source);
    VideoFramePacing::addGatherer(gone);
    // A blue frame is ready in the source about to go, and it feeds the same view. If it were
    // still asked, blue could reach the view in place of the expected red.
    gone->next = blue;
    const std::weak_ptr<Source> goneWeak = gone;
    gone.reset();
    // The pacing must not own its gatherers: dropping the last outside pointer destroys the source
    // although it was registered.
    EXPECT_TRUE(goneWeak.expired());

    EXPECT_FALSE(VideoFramePacing::displayAttached());
    VideoFramePacing::attachDisplay();
    EXPECT_TRUE(VideoFramePacing::displayAttached());
    source->next = red;
    EXPECT_EQ(VideoFramePacing::deliverWaiting(), 1u);
    EXPECT_EQ(source->asked, 1);
    EXPECT_EQ(view->currentFrame(), red) << "shown in the frame that gathered it";
    EXPECT_EQ(MainQueue::shared()->pendingCount(), 0u);
    // With nothing to offer, the source is still asked, so its counter rises to 2 while no view
    // receives a frame.
    source->next = nullptr;
    EXPECT_EQ(VideoFramePacing::deliverWaiting(), 0u);
    EXPECT_EQ(source->asked, 2);
    VideoFramePacing::detachDisplay();
    EXPECT_FALSE(VideoFramePacing::displayAttached());
    // Once the last source has gone and no display is attached, a delivery finds nothing to ask
    // and nothing waiting, and returns 0.
    source.reset();
    EXPECT_EQ(VideoFramePacing::deliverWaiting(), 0u);
}

}  // namespace
}  // namespace qvt
