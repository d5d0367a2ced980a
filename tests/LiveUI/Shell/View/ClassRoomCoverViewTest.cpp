// The classroom cover as it comes up: watermark texts from the language table and the logo the pad
// enlarges.

#include "LiveUI/Shell/View/QVTClassRoomCoverView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Lays out the cover at a fixed size and compares frames with exact figures. The cover takes its
// pad or phone form and its string table when it is made, so each case builds a new one. Frames
// mean something only after setFrame() and layoutIfNeeded(), in that order.
class ClassRoomCoverViewTest : public testing::ClockTest {
protected:
    ClassRoomCoverViewTest() {
        manager_ = std::make_shared<QVTLiveRoomManager>(clock_, std::make_shared<UserDefaults>(temp_.path() / "d.json"));
        manager_->setDict(StringsTable{{"Lumora", "Lumora 课堂"},
                                       {"liveui_layout_class_wait_loading_textview_tv_water_wait_text", "老师马上就来"}});
    }
    testing::TempDir temp_;
    std::shared_ptr<QVTLiveRoomManager> manager_;
};

TEST_F(ClassRoomCoverViewTest, ThePadEnlargesAndRaisesTheLogo) {
    struct Case {
        bool isPad;
        CGFloat side, top;
    };
    // On the pad the logo spans -100 to 260, which puts the title at 270; on the phone it spans
    // -40 to 200, with the title at 210.
    for (const Case& c : {Case{true, 360, -100}, Case{false, 240, -40}}) {
        SCOPED_TRACE(c.isPad ? "pad" : "phone");
        auto cover = std::make_shared<QVTClassRoomCoverView>(c.isPad, *manager_);
        cover->setFrame(CGRectMake(0, 0, 1024, 700));
        cover->titleLabel()->setText("课程还未开始");
        cover->contentLabel()->setText("请耐心等待老师进入教室");
        cover->layoutIfNeeded();
        const CGRect logo = cover->logoImageView()->frame();
        EXPECT_EQ(logo.size.width, c.side);
        EXPECT_EQ(logo.size.height, c.side);
        EXPECT_EQ(logo.origin.y, c.top);
        // The middle of the 1024 wide cover.
        EXPECT_EQ((logo).midX(), 512);
        EXPECT_EQ(cover->logoViewTopConstraint()->constant(), c.top);
        // The texts follow the logo down the middle.
        const CGRect title = cover->titleLabel()->frame();
        EXPECT_EQ(title.origin.y, (logo).maxY() + 10);
        EXPECT_EQ((title).midX(), 512);
        EXPECT_EQ(cover->contentLabel()->frame().origin.y, (title).maxY() + 8);
        EXPECT_EQ(cover->backgroundImageView()->frame(), cover->bounds());
    }
}

TEST_F(ClassRoomCoverViewTest, WatermarkLabelsComeFromTheLanguageTable) {
    auto cover = std::make_shared<QVTClassRoomCoverView>(false, *manager_);
    // Both texts are there before any layout, so they are set while the cover is made.
    EXPECT_EQ(cover->leftWaterLabel()->text(), "Lumora 课堂");
    EXPECT_EQ(cover->rightWaterLabel()->text(), "老师马上就来");
    cover->setFrame(CGRectMake(0, 0, 800, 500));
    cover->layoutIfNeeded();
    // Side by side under the middle, left one ending where the right one begins (less the gaps).
    EXPECT_EQ((cover->leftWaterLabel()->frame()).maxX(), 396);
    // The middle of 800 is 400, so 396 and 404 leave 4 on each side; 484 is 16 above the bottom
    // edge of 500.
    EXPECT_EQ(cover->rightWaterLabel()->frame().origin.x, 404);
    EXPECT_EQ((cover->rightWaterLabel()->frame()).maxY(), 484);
}

}  // namespace
}  // namespace qvt
