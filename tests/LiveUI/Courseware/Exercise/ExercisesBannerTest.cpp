// The exercise banner: its two states, its buttons, and the photo flow its camera button starts.

#include "LiveUI/Courseware/Exercise/QVTExercisesView.h"

#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Puts a 600 × 50 banner on screen and reads back its texts, visibility and frames.
// setTimeDuration takes the banner from the prompt to the answering state, and setDesTitle takes
// it back. The tests pump between starting the countdown and checking it. A camera tap travels
// through the banner's delegate to BannerCamera, which counts it, while a close tap takes the
// banner out of its superview.
class BannerCamera : public QVTExercisesViewDelegate {
public:
    void QVTExercisesViewDelegateOpenCamera() override { ++opened; }
    int opened = 0;
};

class ExercisesBanner : public testing::ScreenTest {
protected:
    void SetUp() override {
        banner = QVTExercisesView::initWithFrame({{0, 0}, {600, 50}});
        showView(banner);
    }
    std::shared_ptr<QVTExercisesView> banner;
};

TEST_F(ExercisesBanner, ANewBannerAsksForTheAnswerWithTheCameraButtonOnly) {
    EXPECT_EQ(banner->descLabel()->text(), "老师发起了随堂练习，请上传答案");
    EXPECT_TRUE(isVisible(*banner->cameraBtn()));
    EXPECT_FALSE(isVisible(*banner->timeLabel()));
    EXPECT_FALSE(isVisible(*banner->closeBtn()));
    // Laid out on one line: the prompt at 16 from the left, the 88 × 30 button 16 from the right.
    EXPECT_EQ(banner->descLabel()->frame().origin.x, 16);
    EXPECT_EQ(banner->cameraBtn()->frame(), CGRect({{600 - 16 - 88, 10}, {88, 30}}));
}

TEST_F(ExercisesBanner, TheAnsweringStateShowsTheCountdownAndTheCloseButtonUntilThePromptReturns) {
    banner->setTimeDuration(30);
    pump();
    EXPECT_EQ(banner->descLabel()->text(), "答题结束后将显示答案和解析");
    EXPECT_EQ(banner->timeLabel()->text(), "(30)");
    EXPECT_TRUE(isVisible(*banner->timeLabel()));
    EXPECT_TRUE(isVisible(*banner->closeBtn()));
    // The countdown must start at least 10 after the prompt ends; the half point absorbs rounding
    // in the measured text width.
    EXPECT_GE(banner->timeLabel()->frame().minX(), banner->descLabel()->frame().maxX() + 10 - 0.5);
    // The title passed in does not appear: the call restores the fixed prompt and hides the
    // countdown and the close button.
    banner->setDesTitle("ignored");
    EXPECT_EQ(banner->descLabel()->text(), "老师发起了随堂练习，请上传答案");
    EXPECT_FALSE(isVisible(*banner->timeLabel()));
    EXPECT_FALSE(isVisible(*banner->closeBtn()));
}

TEST_F(ExercisesBanner, TheCameraButtonAsksTheDelegateAndCloseTakesTheBannerAway) {
    // No delegate: the tap does nothing.
    ASSERT_TRUE(tap(banner->cameraBtn()));
    auto camera = std::make_shared<BannerCamera>();
    banner->delegate = camera;
    ASSERT_TRUE(tap(banner->cameraBtn()));
    EXPECT_EQ(camera->opened, 1);
    banner->setTimeDuration(5);
    pump();
    ASSERT_TRUE(tap(banner->closeBtn()));
    EXPECT_FALSE(banner->superview());
}

}  // namespace
}  // namespace qvt
