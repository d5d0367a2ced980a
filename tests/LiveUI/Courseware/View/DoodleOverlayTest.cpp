// The whiteboard overlay's pointer feedback (laser, pen marks with name tags that leave a second after
// their pen stops) and the media bars' time texts.

#include "LiveUI/Courseware/View/QVTAVMediaViews.h"
#include "LiveUI/Courseware/View/QVTDoodleView.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UILabel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvt {
namespace {

// Drives a real overlay and real media bars and reads back frames, hidden flags, superviews and
// texts. The overlay tests share a fixture whose overlay takes the test's manual clock and the
// shared main queue, so no test waits in real time: points go in, passTime moves the clock, and
// labels are looked up by user id. The overlay is made with "T1", which the tests use as the
// teacher's id; other ids draw as students. The media bar tests need no fixture: they set times in
// milliseconds, or a frame, and check texts, progress and layout.
class DoodleOverlayTest : public testing::ClockTest {
protected:
    DoodleOverlayTest() { overlay->setFrame({{0, 0}, {640, 360}}); }

    static QVTUser drawer(const std::string& uid, std::optional<std::string> name) {
        auto user = QVTUser::initWithUID(uid, 1);
        user.setName(std::move(name));
        return user;
    }
    // Returns null when the user has no entry, so a test can tell a removed entry from one whose
    // label is merely hidden or off the overlay.
    std::shared_ptr<QVTNameLabelView> labelOf(const std::string& uid) const {
        const auto it = overlay->nameLabelDict().find(uid);
        return it == overlay->nameLabelDict().end() ? nullptr : it->second;
    }
    // Looks at the name inside the mark, not at the mark itself: a teacher drawing alone has a
    // visible label while this returns false.
    bool tagShown(const std::string& uid) const {
        const auto label = labelOf(uid);
        return label && !label->nameLabel()->isHidden();
    }
    // The clock moves first and the queue is polled afterwards, so work that falls due within the
    // step runs before this returns. Polling first would leave that work waiting until the next
    // call.
    void passTime(TimeInterval seconds) {
        clock_->advance(seconds);
        MainQueue::shared()->poll();
    }

    std::shared_ptr<QVTDoodleView> overlay = std::make_shared<QVTDoodleView>("T1", clock_, MainQueue::shared());
};

TEST_F(DoodleOverlayTest, TheLaserSitsAboveThePointedPlaceLessTheScrollOffset) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    overlay->showLaserWithPoint({nan, 5});
    EXPECT_FALSE(overlay->laserLayer()) << "a point that is not a number makes no laser";
    // An offset that is not a number must leave nothing behind that spoils the valid offset set
    // next.
    overlay->doodleDidScrollOffset({nan, 3});
    overlay->doodleDidScrollOffset({0, 100});
    overlay->showLaserWithPoint({50, 300});
    ASSERT_TRUE(overlay->laserLayer());
    // The 31 by 31 laser stands on the point with its bottom left corner: x stays 50, and y is 300
    // - 100 (scroll) - 31 (height) = 169.
    EXPECT_EQ(overlay->laserLayer()->frame(), CGRect({{50, 169}, {31, 31}}));
    overlay->hiddenLaser();
    EXPECT_TRUE(overlay->laserLayer()->isHidden());
    // Hiding keeps the layer, so the next point has to show it again and not just move it.
    overlay->showLaserWithPoint({60, 300});
    EXPECT_FALSE(overlay->laserLayer()->isHidden());
}

TEST_F(DoodleOverlayTest, NamesShowForAStudentAloneAndForEveryoneOnceTwoDraw) {
    overlay->showNameLabelWithPoint({100, 100}, drawer("T1", "Teacher"));
    ASSERT_TRUE(labelOf("T1"));
    EXPECT_FALSE(labelOf("T1")->isHidden()) << "the teacher's pen mark shows";
    EXPECT_FALSE(tagShown("T1")) << "a teacher drawing alone shows no name";
    EXPECT_EQ(labelOf("T1")->frame().origin, CGPoint({95, 85})) << "the pen mark is centred on the point";

    overlay->showNameLabelWithPoint({200, 100}, drawer("S2", "Bea"));
    // The teacher draws again after the student, and both tags are checked after this second mark,
    // when two people have entries.
    overlay->showNameLabelWithPoint({101, 100}, drawer("T1", "Teacher"));
    EXPECT_TRUE(tagShown("S2"));
    EXPECT_TRUE(tagShown("T1"));

    // This call takes the user's entry out of the dictionary, whatever the point. For an id
    // without an entry it must not add one, so Bea's is the single entry left.
    overlay->showNameLabelWithPointHiddenName({}, drawer("T1", "Teacher"));
    EXPECT_FALSE(labelOf("T1"));
    overlay->showNameLabelWithPointHiddenName({}, drawer("nobody", "x"));  // nothing to remove
    EXPECT_EQ(overlay->nameLabelDict().size(), 1u);
}

TEST_F(DoodleOverlayTest, ANamedMarkLeavesOneSecondAfterItsPenStopsAndReturnsWithTheNextMove) {
    overlay->showNameLabelWithPoint({10, 10}, drawer("S2", "Bea"));
    const auto label = labelOf("S2");
    passTime(0.6);
    // By the next check 1.2 seconds have passed since the first point but 0.6 since this one, so
    // the mark must still be there. Another 0.5 makes 1.1 and it leaves.
    overlay->showNameLabelWithPoint({12, 10}, drawer("S2", "Bea"));  // restarts the second
    passTime(0.6);
    EXPECT_EQ(label->superview().get(), overlay.get());
    passTime(0.5);
    EXPECT_FALSE(label->superview()) << "a second without movement";
    EXPECT_EQ(labelOf("S2"), label) << "the entry stays for the next stroke";
    overlay->showNameLabelWithPoint({14, 10}, drawer("S2", "Bea"));
    EXPECT_EQ(label->superview().get(), overlay.get());
}

TEST_F(DoodleOverlayTest, AUserWithoutANameShowsNoMarkAndAnEmptyNameAnEmptyTag) {
    // No name and an empty name are different cases: without a name the entry exists but its mark
    // is hidden, while an empty name shows a mark with a background 24 wide.
    overlay->showNameLabelWithPoint({10, 10}, drawer("S3", std::nullopt));
    ASSERT_TRUE(labelOf("S3"));
    EXPECT_TRUE(labelOf("S3")->isHidden());
    overlay->showNameLabelWithPoint({10, 10}, drawer("S4", ""));
    EXPECT_FALSE(labelOf("S4")->isHidden());
    EXPECT_EQ(labelOf("S4")->backgroundView()->frame().size.width, 24);
    overlay->showNameLabelWithPoint({10, 10}, drawer("S5", std::string(400, 'W')));
    EXPECT_LE(labelOf("S5")->nameLabel()->frame().size.width, QVTNameLabelView::kMaxNameWidth);
}

TEST(MediaBars, TimeTextsProgressAndNonNumbers) {
    // 3725000 ms is 3725 s. The MP3 text has no hours, so its minutes run past 59 (62 * 60 + 5),
    // while the MP4 text splits the same time into 1 h, 2 min and 5 s. Negative and non-number
    // times read as zero.
    EXPECT_EQ(QVTAVMp3View::timeForMillisecond(3725000), "62:05");
    EXPECT_EQ(QVTAVMp4View::timeForMillisecond(3725000), "01:02:05");
    EXPECT_EQ(QVTAVMp3View::timeForMillisecond(-5), "00:00");
    EXPECT_EQ(QVTAVMp4View::timeForMillisecond(std::numeric_limits<double>::quiet_NaN()), "00:00:00");

    QVTAVMp3View pad(true);
    pad.setCurrentTime(500);
    EXPECT_EQ(pad.progresLabel()->text(), "00:00/00:00");
    EXPECT_EQ(pad.progresView()->progress(), 0) << "no total yet: no progress";
    pad.setTotalTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(pad.mp3TotalTime(), 0);
    pad.setTotalTime(60000);
    EXPECT_EQ(pad.progresLabel()->text(), "00:00/00:00") << "a new total alone does not redraw the text";
    pad.setCurrentTime(30000);
    EXPECT_EQ(pad.progresLabel()->text(), "00:30/01:00");
    EXPECT_FLOAT_EQ(pad.progresView()->progress(), 0.5f);

    QVTAVMp4View video;
    // The total goes in first because progress is current over total: 2500 / 10000 = 0.25. The
    // text drops the half second, so 2.5 s reads as 2.
    video.setTotalTime(10000);
    video.setCurrentTime(2500);
    EXPECT_EQ(video.currentTimeLabel()->text(), "00:00:02");
    EXPECT_EQ(video.totalTimeLabel()->text(), "00:00:10");
    EXPECT_FLOAT_EQ(video.progresView()->progress(), 0.25f);
}

// Placed small (a phone's narrow courseware), the video keeps the parts of its bar that fit: no two of
// its texts lie over each other or leave the video; placed large, it shows them all.
TEST(MediaBars, ASmallVideoKeepsThePartsOfItsBarThatFit) {
    struct Case {
        CGSize size;
        bool all;
    };
    for (const Case c : {Case{{121, 68}, false}, Case{{60, 34}, false}, Case{{400, 225}, true}}) {
        SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
        auto video = std::make_shared<QVTAVMp4View>();
        video->setTitle("Film.mp4");
        video->setTotalTime(3600000);
        video->setFrame({{0, 0}, c.size});
        video->layoutIfNeeded();
        std::vector<std::shared_ptr<UIView>> shown;
        for (const std::shared_ptr<UIView>& part : {std::static_pointer_cast<UIView>(video->titleLabel()),
                                                   std::static_pointer_cast<UIView>(video->currentTimeLabel()),
                                                   std::static_pointer_cast<UIView>(video->totalTimeLabel()),
                                                   std::static_pointer_cast<UIView>(video->progresView())})
            if (!part->isHidden()) shown.push_back(part);
        // A small video must have dropped at least one of the four parts, and the large one none.
        EXPECT_EQ(shown.size() == 4, c.all);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(video->bounds().contains(shown[i]->frame())) << i;
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->frame().intersection(shown[j]->frame()).size.width > 0.5 &&
                             shown[i]->frame().intersection(shown[j]->frame()).size.height > 0.5)
                    << i << " and " << j;
        }
    }
}

}  // namespace
}  // namespace qvt
