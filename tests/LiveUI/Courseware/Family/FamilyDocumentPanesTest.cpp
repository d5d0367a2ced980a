// Where each family's pane puts the quiz answer window, and the grouped class's whiteboard size and
// notice mark.

#include "LiveUI/Courseware/Family/QVTFamilyDocumentViewControllers.h"
#include "LiveUI/support/ScreenTest.h"
#include "Platform/Runtime/MainQueue.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Checks the answer-window frames that the different document panes compute from the device's
// screen size, their own frame, the full-screen flag and a platform container supplied by the
// delegate. The fixture builds a pane, gives its view a frame and then sets the flag, so the hooks
// are asked about a finished state. The large-class tests change the device before making the
// panes they measure. The grouped whiteboard size is a static calculation and needs no pane or
// screen.
class FamilyPlatform : public QVTDocumentViewControllerDelegate {
public:
    std::shared_ptr<UIView> onPlatformContainerView() override { return platform; }
    std::shared_ptr<UIView> platform;
};

class FamilyPanesTest : public testing::ScreenTest {
protected:
    template <class Pane>
    std::shared_ptr<Pane> made(CGRect frame, bool fullScreen = false) {
        auto pane = std::make_shared<Pane>(context);
        pane->view()->setFrame(frame);
        pane->documentFullScreenForDoc(fullScreen);
        return pane;
    }
};

TEST_F(FamilyPanesTest, TheLargeClassPlacesTheAnswerWindowByDeviceAndFullScreen) {
    context->services.device.screenSize = {1024, 768};
    const auto pad = made<QVTLCDocumentViewController_iPad>({{0, 0}, {1024, 600}});
    // Centred would be (1024 − 480) / 2 = 272, less 48 gives 224. The top is 678 = 768 − 60 − 30,
    // so it is measured on the screen and not on the 600 high pane.
    EXPECT_EQ(pad->getAnswerViewDefaultFrame(), CGRect({{224, 678}, {480, 60}})) << "48 pt left of centre";
    const auto portrait = made<QVTLCDocumentViewController_iPad>({{0, 0}, {768, 1024}});
    EXPECT_EQ(portrait->getNewAnswerViewDefaultFrame(), CGRect({{0, 0}, {1024, 768}}));
    const auto padFull = made<QVTLCDocumentViewController_iPad>({{0, 0}, {1024, 768}}, true);
    // Three quarters of 1024 × 768 is 768 × 576, which leaves margins of 128 and 96 when centred.
    EXPECT_EQ(padFull->getNewAnswerViewDefaultFrame(), CGRect({{128, 96}, {768, 576}}));

    context->services.device.screenSize = {812, 375};
    context->services.device.safeAreaInsets = {0, 44, 0, 44};
    const auto phoneFull = made<QVTLCDocumentViewController_iPhone>({{0, 0}, {812, 375}}, true);
    // x is (812 − 500) / 2 = 156 and y is 375 − 48 = 327.
    EXPECT_EQ(phoneFull->getAnswerViewDefaultFrame(), CGRect({{156, 327}, {500, 48}})) << "centred, along the bottom";
    const auto phone = made<QVTLCDocumentViewController_iPhone>({{10, 0}, {600, 300}});
    // Outside full screen the window follows the pane: same left edge and width, with its top at
    // 300 − 48 = 252.
    EXPECT_EQ(phone->getAnswerViewDefaultFrame(), CGRect({{10, 252}, {600, 48}}));
    EXPECT_EQ(phone->getNewAnswerViewDefaultFrame(), CGRect({{10, 0}, {600, 300}}));

    const auto oneToOne = made<QVTDocumentViewController>({{0, 0}, {800, 600}});
    EXPECT_EQ(oneToOne->getAnswerViewDefaultFrame(), CGRectZero);
    EXPECT_EQ(oneToOne->getNewAnswerViewDefaultFrame(), CGRectZero);
    EXPECT_EQ(oneToOne->getAnswerViewFrameWithSize({300, 200}), CGRectZero);
}

TEST_F(FamilyPanesTest, SmallAndGroupedClassesTakeThePlatformContainerWhateverTheSize) {
    auto platform = std::make_shared<FamilyPlatform>();
    const auto small = made<QVTSCDocumentViewController>({{0, 0}, {800, 450}});
    small->delegate = platform;
    EXPECT_EQ(small->getAnswerViewDefaultFrame(), CGRectZero) << "no platform container";
    platform->platform = std::make_shared<UIView>();
    platform->platform->setFrame({{20, 30}, {400, 300}});
    EXPECT_EQ(small->getAnswerViewDefaultFrame(), CGRect({{20, 30}, {400, 300}}));
    EXPECT_EQ(small->getAnswerViewFrameWithSize({10, 10}), CGRect({{20, 30}, {400, 300}}));
    EXPECT_EQ(small->getNewAnswerViewDefaultFrame(), CGRectZero);
    const auto grouped = made<QVTGCDocumentViewController>({{0, 0}, {800, 450}});
    grouped->delegate = platform;
    EXPECT_EQ(grouped->getAnswerViewDefaultFrame(), CGRect({{20, 30}, {400, 300}}));
}

TEST(GroupedWhiteboardSize, SixteenNinthsOfTheScreenHeightLessTheVideoStripOutsideFullScreen) {
    // The strip comes off the height first: 375 − 75 = 300, and 300 × 16 / 9 = 533.33.
    const CGSize windowed = QVTGCDocumentViewController::doodleContentSize(375, false, 75);
    EXPECT_NEAR(windowed.width, 533.33, 0.01);
    EXPECT_EQ(windowed.height, 300);
    const CGSize full = QVTGCDocumentViewController::doodleContentSize(375, true, 75);
    // In full screen the strip's 75 is ignored, so the width is 375 × 16 / 9 = 666.67.
    EXPECT_NEAR(full.width, 666.67, 0.01);
    EXPECT_EQ(full.height, 375);
}

}  // namespace
}  // namespace qvt
