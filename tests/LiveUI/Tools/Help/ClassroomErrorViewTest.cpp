// The trouble panel: hidden rows and the table's size, and the remedy each button reports.

#include "LiveUI/Tools/Help/QVTClassroomErrorView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

// One list for the four callbacks, so the test can compare their order too.
class TroublePanelLog final : public QVTClassroomErrorViewDelegate {
public:
    std::vector<std::string> calls;
    void refreshButtonClickedInClassroomErrorView(QVTClassroomErrorView&) override { calls.push_back("refresh"); }
    void changeRouteButtonClickedInClassroomErrorView(QVTClassroomErrorView&) override { calls.push_back("changeRoute"); }
    void helpButtonClickedInClassroomErrorView(QVTClassroomErrorView&) override { calls.push_back("help"); }
    void closeButtonClickedInClassroomErrorView(QVTClassroomErrorView&) override { calls.push_back("close"); }
};

struct RowCase {
    const char* name;
    // Both flags are applied in every case, because the cases share one panel.
    bool hideChangeRoute, hideHelp;
    std::vector<const char*> rows;  // row texts by key, top to bottom
};
// The cases run in sequence on the same panel, so they also cover rows coming back: the third
// shows the line change that the second had hidden.
const RowCase kRowCases[] = {
    {"all three", false, false,
     {"liveui_large_refresh_loading", "liveui_dialog_big_setting_layout_textview_tv_switch",
      "liveui_dialog_other_help_layout_textview_14"}},
    {"no line change: help moves up", true, false,
     {"liveui_large_refresh_loading", "liveui_dialog_other_help_layout_textview_14"}},
    {"no help", false, true, {"liveui_large_refresh_loading", "liveui_dialog_big_setting_layout_textview_tv_switch"}},
    {"reload alone", true, true, {"liveui_large_refresh_loading"}},
};

class TroublePanelTest : public testing::ScreenTest {
protected:
    // The device has to be known when the base class is built, so the phone fixture passes it
    // through this constructor. The pad is the default.
    explicit TroublePanelTest(DeviceFacts facts = testing::padDevice()) : ScreenTest(facts) {}

    // Gives the panel the full window size and pumps before returning, so its rows and buttons can
    // be tapped straight away.
    std::shared_ptr<QVTClassroomErrorView> open() {
        auto panel = QVTClassroomErrorView::loadFromNib(context);
        showView(panel);
        panel->setFrame(window->bounds());
        pump();
        return panel;
    }
    // Expected texts are looked up by key, so the tests do not depend on the wording or the
    // language.
    std::string text(const char* key) const { return context->services.roomManager->getLanguageForKey(key); }

    // Goes through the cases on one open panel. The table's height is the number of visible rows
    // times perSection: three rows on the pad take 180 points, one row on the phone 50.
    void checkRows(const std::shared_ptr<QVTClassroomErrorView>& panel, CGFloat perSection) {
        for (const auto& c : kRowCases) {
            SCOPED_TRACE(c.name);
            panel->setHideChangeRouteButton(c.hideChangeRoute);
            panel->setHideHelpButton(c.hideHelp);
            const auto& table = panel->tableView();
            // A table view hands out cells for rows it has laid out, so layout must run before
            // they are asked for.
            table->layoutIfNeeded();
            // Fatal on a mismatch, since the loop below asks for a cell in each expected section.
            ASSERT_EQ(table->numberOfSections(), static_cast<long>(c.rows.size()));
            EXPECT_EQ(panel->tableViewHeightConstraint()->constant(), perSection * static_cast<CGFloat>(c.rows.size()));
            for (std::size_t i = 0; i < c.rows.size(); ++i) {
                auto cell = std::dynamic_pointer_cast<QVTClassroomErrorViewTableViewCell>(
                    table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, static_cast<long>(i))));
                ASSERT_TRUE(cell) << "row " << i;
                EXPECT_EQ(cell->qvt_label()->text(), context->services.roomManager->getLanguageForKey(c.rows[i]));
            }
        }
    }
};

class TroublePanelOnPhone : public TroublePanelTest {
protected:
    // Same checks on a phone; the row height is the one number that changes.
    TroublePanelOnPhone() : TroublePanelTest(testing::phoneDevice()) {}
};


// Pad rows take 60 points each, against 50 on the phone.
TEST_F(TroublePanelTest, HidingRowsRemovesThemAndResizesTheTable) { checkRows(open(), 60); }

TEST_F(TroublePanelOnPhone, HidingRowsRemovesThemAndResizesTheTable) { checkRows(open(), 50); }

TEST_F(TroublePanelTest, EveryButtonReportsItsRemedyAndTheBackgroundNothing) {
    auto panel = open();
    auto log = std::make_shared<TroublePanelLog>();
    // Attached before the first tap, so the list records every report from here on.
    panel->delegate = log;

    EXPECT_EQ(panel->titleLabel()->text(), text("liveui_dialog_other_help_layout_textview_tv_title"));
    // The button's text is looked up with the Chinese word itself as the key.
    EXPECT_EQ(panel->changeRouteCell()->rightButton()->currentTitle(), text("切换"));

    ASSERT_TRUE(tap(panel->refreshCell()->rightButton()));
    ASSERT_TRUE(tap(panel->changeRouteCell()->rightButton()));
    ASSERT_TRUE(tap(panel->helpCell()->rightButton()));
    tapAt({5, 5});  // around the dialog
    pump();
    ASSERT_TRUE(tap(panel->closeButton()));
    // Four entries for five taps: the one beside the dialog reported nothing and did not close the
    // panel, whose close button still answered.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"refresh", "changeRoute", "help", "close"}));

    // Without a delegate the buttons do nothing (and do not fail).
    panel->delegate.reset();
    ASSERT_TRUE(tap(panel->closeButton()));
    // The log is still alive but detached, so its count stays at four.
    EXPECT_EQ(log->calls.size(), 4u);
}

}  // namespace
}  // namespace qvt
