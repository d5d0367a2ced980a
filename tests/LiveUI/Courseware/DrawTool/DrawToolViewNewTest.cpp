// The draw-tool panel as the student uses it: taps on its buttons through the window reach the
// delegate as choices, the host's pushes set its state without echoing back, the palette opens
// above the bar and takes taps there, and the quiet hide leaves the pen alone.

#include "LiveUI/Courseware/DrawTool/QVTDoodleColorModel.h"
#include "LiveUI/Courseware/DrawTool/QVTDrawToolViewNew.h"

#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/support/ScreenTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvt {
namespace {

class DrawToolLog : public QVTDrawToolViewNewDelegate {
public:
    void drawToolViewNewDidSelectStrokeColor(QVTDrawToolViewNew&, std::int64_t color) override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "color %08llX", static_cast<unsigned long long>(color));
        calls.emplace_back(buf);
    }
    void drawToolViewNewDidSelectDrawWidth(QVTDrawToolViewNew&, std::int64_t index) override {
        calls.push_back("width " + std::to_string(index));
    }
    void drawToolViewNewRevokeLine(QVTDrawToolViewNew&) override { calls.emplace_back("undo"); }
    void drawToolViewNewUnrevokeLine(QVTDrawToolViewNew&) override { calls.emplace_back("redo"); }
    void drawToolViewNewPermissionChanged(QVTDrawToolViewNew&, std::int64_t mode) override {
        calls.push_back("mode " + std::to_string(mode));
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

class DrawToolPanel : public testing::ScreenTest {
protected:
    explicit DrawToolPanel(DeviceFacts device = testing::phoneDevice()) : ScreenTest(device) {}

    // The panel as a family places it: a bar near the bottom of the room, the palette above it.
    std::shared_ptr<QVTDrawToolViewNew> showPanel() {
        auto panel = std::make_shared<QVTDrawToolViewNew>(context);
        panel->delegate = log;
        auto room = std::make_shared<UIView>();
        showView(room);
        room->addSubview(panel);
        panel->setFrame(CGRectMake(100, 250, 560, 60));
        pump();
        return panel;
    }
    // Row swatch indexes of the ones on show, left to right.
    static std::vector<std::int64_t> shownRowColors(const QVTDrawToolViewNew& p) {
        std::vector<std::pair<CGFloat, std::int64_t>> shown;
        for (const auto& s : p.colorButtonArrays())
            if (!s->isHidden()) shown.emplace_back(s->frame().origin.x, s->colorHex());
        std::sort(shown.begin(), shown.end());
        std::vector<std::int64_t> out;
        for (auto& [x, c] : shown) out.push_back(c);
        return out;
    }
    static std::vector<bool> paletteSelection(const QVTDrawToolViewNew& p) {
        std::vector<bool> out;
        for (const auto& s : p.fullColorButtonArrays()) out.push_back(s->isSelected());
        return out;
    }
    static std::vector<bool> rowSelection(const QVTDrawToolViewNew& p) {
        std::vector<bool> out;
        for (const auto& s : p.colorButtonArrays()) out.push_back(s->isSelected());
        return out;
    }
    std::shared_ptr<DrawToolLog> log = std::make_shared<DrawToolLog>();
};

constexpr std::int64_t kRed = 0xFFFF2D2D, kBlue = 0xFF2D5BFF, kBlack = 0xFF000000, kPink = 0xFFF29B9D;
constexpr std::int64_t kHostBlue = 0xFF00AFE9;

TEST_F(DrawToolPanel, StartsCollapsedWithUndoAndRedoOffAndNothingChosen) {
    auto p = showPanel();
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeNone);
    EXPECT_FALSE(p->revokeButton()->isEnabled());
    EXPECT_FALSE(p->unRevokeButton()->isEnabled());
    EXPECT_TRUE(p->documentButton()->isEnabled());
    EXPECT_FALSE(p->isPaletteShown());
    // Eight default colours; the first and the last swatch are on show, the first selected.
    ASSERT_EQ(p->colorButtonArrays().size(), 8u);
    EXPECT_EQ(shownRowColors(*p), (std::vector<std::int64_t>{kRed, kBlack}));
    EXPECT_EQ(rowSelection(*p), (std::vector<bool>{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(paletteSelection(*p), (std::vector<bool>{false, false, false, false, true, false, false, false}));
    // The bar's look: a capsule of the dark colour.
    EXPECT_EQ(p->layer()->cornerRadius(), 30);
    EXPECT_TRUE(log->take().empty());
}

TEST_F(DrawToolPanel, TapsReportChoicesAndKeepOneModeSelected) {
    auto p = showPanel();
    struct Step {
        std::shared_ptr<QVTDrawToolButton> button;
        Calls calls;
        std::int64_t mode;
    };
    const std::vector<Step> steps = {
        {p->lineWidthButton2(), {"width 1", "mode 2"}, 2},
        {p->documentButton(), {"mode 1"}, 1},
        {p->lineWidthButton1(), {"width 0", "mode 2"}, 2},
        {p->lineWidthButton3(), {"width 2", "mode 2"}, 2},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(tap(s.button));
        EXPECT_EQ(log->take(), s.calls);
        EXPECT_EQ(p->permission(), s.mode);
    }
    // Only the last width is selected, and the document button is not.
    EXPECT_FALSE(p->lineWidthButton1()->isSelected());
    EXPECT_FALSE(p->lineWidthButton2()->isSelected());
    EXPECT_TRUE(p->lineWidthButton3()->isSelected());
    EXPECT_FALSE(p->documentButton()->isSelected());
}

TEST_F(DrawToolPanel, UndoAndRedoFollowTheHostsEnablement) {
    auto p = showPanel();
    // Disabled: a tap reaches no delegate.
    tapAt(p->convertPointToView(p->revokeButton()->center(), nullptr));
    tapAt(p->convertPointToView(p->unRevokeButton()->center(), nullptr));
    EXPECT_TRUE(log->take().empty());
    p->revokeEnable(true);
    ASSERT_TRUE(tap(p->revokeButton()));
    EXPECT_EQ(log->take(), (Calls{"undo"}));
    tapAt(p->convertPointToView(p->unRevokeButton()->center(), nullptr));
    EXPECT_TRUE(log->take().empty());
    p->unRevokeEnable(true);
    ASSERT_TRUE(tap(p->unRevokeButton()));
    EXPECT_EQ(log->take(), (Calls{"redo"}));
    p->revokeEnable(false);
    EXPECT_FALSE(p->revokeButton()->isEnabled());
    // The document button likewise.
    p->updateDocPermission(false);
    tapAt(p->convertPointToView(p->documentButton()->center(), nullptr));
    EXPECT_TRUE(log->take().empty());
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeNone);
}

TEST_F(DrawToolPanel, HostPushesSelectWithoutEchoingChoices) {
    struct Case {
        std::int64_t index;
        std::vector<bool> widths;
    };
    for (const Case& c : {Case{0, {true, false, false}}, Case{1, {false, true, false}}, Case{2, {false, false, true}},
                          Case{3, {false, false, false}}, Case{-1, {false, false, false}}}) {
        SCOPED_TRACE(c.index);
        auto p = showPanel();
        p->drawToolSetDefaultWidth(c.index);
        // Draw mode is reported, never a width choice.
        EXPECT_EQ(log->take(), (Calls{"mode 2"}));
        EXPECT_EQ((std::vector<bool>{p->lineWidthButton1()->isSelected(), p->lineWidthButton2()->isSelected(),
                                     p->lineWidthButton3()->isSelected()}),
                  c.widths);
    }
}

TEST_F(DrawToolPanel, DefaultWidthLeavesDocumentModeSelectedUntilAWidthTap) {
    auto p = showPanel();
    ASSERT_TRUE(tap(p->documentButton()));
    log->take();
    p->drawToolSetDefaultWidth(1);
    EXPECT_EQ(log->take(), (Calls{"mode 2"}));
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeDocument);
    ASSERT_TRUE(tap(p->lineWidthButton2()));
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeDraw);
}

TEST_F(DrawToolPanel, DefaultColorSelectsTheMatchingSwatchSilently) {
    struct Case {
        const char* name;
        std::int64_t color;
        std::vector<bool> row, palette;
        std::vector<std::int64_t> shown;
    };
    const std::vector<bool> none(8, false);
    const Case cases[] = {
        {"a middle colour becomes the left swatch",
         kBlue,
         {false, false, false, false, true, false, false, false},
         {false, false, false, false, true, false, false, false},
         {kBlue, kBlack}},
        {"the last colour selects the right swatch only",
         kBlack,
         {false, false, false, false, false, false, false, true},
         none,
         {kRed, kBlack}},
        {"the host's own blue is not a swatch", kHostBlue, none, none, {kRed, kBlack}},
        {"a colour without its alpha byte matches nothing", kBlue & 0xFFFFFF, none, none, {kRed, kBlack}},
        // The 32-bit signed form the skin keeps is the same colour.
        {"the signed 32-bit form matches",
         static_cast<std::int32_t>(0xFFF29B9Du),
         {false, false, false, false, false, false, true, false},
         {false, false, false, false, false, false, true, false},
         {kPink, kBlack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = showPanel();
        p->drawToolSetDefaultColor(c.color);
        pump();
        EXPECT_TRUE(log->take().empty());
        EXPECT_EQ(rowSelection(*p), c.row);
        EXPECT_EQ(paletteSelection(*p), c.palette);
        EXPECT_EQ(shownRowColors(*p), c.shown);
    }
}

TEST_F(DrawToolPanel, PaletteOpensAboveTheBarAndAColourTapClosesIt) {
    auto p = showPanel();
    ASSERT_TRUE(tap(p->colorfulSelectButton()));
    EXPECT_TRUE(log->take().empty());
    EXPECT_TRUE(p->isPaletteShown());
    pump();
    // Above the bar: 5 points over its top, 272 x 32 on a phone, every swatch on show.
    const CGRect palette = p->fullColorView()->frame();
    EXPECT_EQ(palette.maxY(), -5);
    EXPECT_EQ(palette.size, (CGSize{272, 32}));
    for (const auto& s : p->fullColorButtonArrays()) EXPECT_FALSE(s->isHidden());
    // A second tap on the palette button leaves it open.
    ASSERT_TRUE(tap(p->colorfulSelectButton()));
    EXPECT_TRUE(p->isPaletteShown());

    // A swatch of the palette, outside the bar's bounds, takes the tap: the left swatch takes its colour.
    const auto& pink = p->fullColorButtonArrays()[6];
    ASSERT_TRUE(tap(pink));
    EXPECT_EQ(log->take(), (Calls{"color FFF29B9D"}));
    EXPECT_FALSE(p->isPaletteShown());
    EXPECT_EQ(p->leftColorButton()->colorHex(), kPink);
    EXPECT_TRUE(p->leftColorButton()->isSelected());
    EXPECT_FALSE(p->rightColorButton()->isSelected());
    EXPECT_EQ(paletteSelection(*p), (std::vector<bool>{false, false, false, false, false, false, true, false}));
    passTime(0.6);
    EXPECT_EQ(shownRowColors(*p), (std::vector<std::int64_t>{kPink, kBlack}));
    // With the palette closed, a tap where it was reaches the room, not a swatch.
    tapAt(p->convertPointToView(CGPoint{palette.midX(), palette.midY()}, nullptr));
    EXPECT_TRUE(log->take().empty());
}

TEST_F(DrawToolPanel, TheRightSwatchIsSelectedWithoutRecolouringTheLeft) {
    auto p = showPanel();
    ASSERT_TRUE(tap(p->rightColorButton()));
    EXPECT_EQ(log->take(), (Calls{"color FF000000"}));
    EXPECT_EQ(p->leftColorButton()->colorHex(), kRed);
    EXPECT_FALSE(p->leftColorButton()->isSelected());
    EXPECT_TRUE(p->rightColorButton()->isSelected());
    // Back to the left swatch.
    ASSERT_TRUE(tap(p->leftColorButton()));
    EXPECT_EQ(log->take(), (Calls{"color FFFF2D2D"}));
    EXPECT_TRUE(p->leftColorButton()->isSelected());
    EXPECT_FALSE(p->rightColorButton()->isSelected());
}

TEST_F(DrawToolPanel, ARecolouredLeftSwatchNoLongerAnswersItsOldColour) {
    auto p = showPanel();
    ASSERT_TRUE(tap(p->colorfulSelectButton()));
    ASSERT_TRUE(tap(p->fullColorButtonArrays()[4]));  // blue into the left swatch
    passTime(0.6);
    p->drawToolSetDefaultColor(kRed);
    EXPECT_EQ(rowSelection(*p), std::vector<bool>(8, false));
    // Its new colour is found twice now (the left swatch and the row's own blue): the last match wins.
    p->drawToolSetDefaultColor(kBlue);
    EXPECT_TRUE(p->leftColorButton()->isSelected());
    EXPECT_EQ(p->leftColorButton()->colorHex(), kBlue);
}

TEST_F(DrawToolPanel, SkinColoursReplaceTheDefaults) {
    context->services.skinManager->configDoodleWithColorArray(std::vector<std::int32_t>{
        0x7F010203, static_cast<std::int32_t>(0xFF111111u), static_cast<std::int32_t>(0xFF222222u),
        static_cast<std::int32_t>(0xFF333333u), static_cast<std::int32_t>(0xFF444444u),
        static_cast<std::int32_t>(0xFF555555u), static_cast<std::int32_t>(0xFF666666u),
        static_cast<std::int32_t>(0xFFEEEEEEu)});
    auto p = showPanel();
    EXPECT_EQ(shownRowColors(*p), (std::vector<std::int64_t>{0x7F010203, 0xFFEEEEEE}));
    ASSERT_TRUE(tap(p->rightColorButton()));
    // The delegate gets the whole colour as 0xAARRGGBB, never a negative number.
    EXPECT_EQ(log->take(), (Calls{"color FFEEEEEE"}));
    // The swatch's fill is the opaque colour of the low 24 bits.
    const auto fill = p->leftColorButton()->backgroundColor();
    ASSERT_TRUE(fill);
    EXPECT_NEAR(fill->alpha(), 1, 1e-6);
    EXPECT_NEAR(fill->red(), 1 / 255.0, 1e-3);
}

TEST_F(DrawToolPanel, HidingDeselectsDocumentModeAndTheQuietHideTellsNobody) {
    auto p = showPanel();
    std::vector<bool> heard;
    DisposeBag bag;
    bag += p->hidden().values().subscribeNext([&](bool h) { heard.push_back(h); });
    ASSERT_EQ(heard, (std::vector<bool>{false}));

    ASSERT_TRUE(tap(p->lineWidthButton1()));
    ASSERT_TRUE(tap(p->documentButton()));
    log->take();
    // The quiet hide changes the visibility only: document mode stays, observers hear nothing.
    p->setHiddenNoOp(true);
    EXPECT_TRUE(p->isHidden());
    EXPECT_TRUE(p->documentButton()->isSelected());
    p->setHiddenNoOp(false);
    EXPECT_FALSE(p->isHidden());
    EXPECT_EQ(heard, (std::vector<bool>{false}));

    // The ordinary hide: deselects the document button without a report, and observers hear it.
    p->setHidden(true);
    EXPECT_TRUE(p->isHidden());
    EXPECT_FALSE(p->documentButton()->isSelected());
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeNone);  // the width was deselected by the doc tap
    EXPECT_TRUE(log->take().empty());
    p->setHidden(false);
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false}));
}

TEST_F(DrawToolPanel, HidingWithAWidthStillChosenAnswersDrawMode) {
    auto p = showPanel();
    ASSERT_TRUE(tap(p->lineWidthButton2()));
    p->setPermission(QVTDrawToolViewNew::kModeDocument);  // selects the document button beside it
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeDocument);
    p->setHidden(true);
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeDraw);
    p->setPermission(QVTDrawToolViewNew::kModeDraw);
    EXPECT_FALSE(p->documentButton()->isSelected());
    EXPECT_TRUE(p->lineWidthButton2()->isSelected());
}

TEST_F(DrawToolPanel, ATapOnTheBarBetweenButtonsGoesNowhere) {
    auto p = showPanel();
    // Between the separator and the first width button: the bar's own recogniser takes it.
    const CGPoint between{p->lineWidthButton1()->frame().minX() - 3, 30};
    tapAt(p->convertPointToView(between, nullptr));
    EXPECT_TRUE(log->take().empty());
    EXPECT_EQ(p->permission(), QVTDrawToolViewNew::kModeNone);
}

TEST_F(DrawToolPanel, ADelegateThatDropsThePanelOnAChoiceIsSafe) {
    struct Dropper : DrawToolLog {
        std::shared_ptr<QVTDrawToolViewNew> held;
        void drawToolViewNewDidSelectDrawWidth(QVTDrawToolViewNew& v, std::int64_t i) override {
            DrawToolLog::drawToolViewNewDidSelectDrawWidth(v, i);
            held->removeFromSuperview();
            held.reset();
        }
        // Reads the panel: it must still be whole for the call that follows.
        void drawToolViewNewPermissionChanged(QVTDrawToolViewNew& v, std::int64_t mode) override {
            DrawToolLog::drawToolViewNewPermissionChanged(v, mode);
            calls.push_back("reads mode " + std::to_string(v.permission()));
        }
    };
    auto dropper = std::make_shared<Dropper>();
    auto p = showPanel();
    p->delegate = dropper;
    dropper->held = p;
    std::weak_ptr<QVTDrawToolViewNew> weak = p;
    auto button = p->lineWidthButton1();
    p.reset();
    ASSERT_TRUE(tap(button));
    EXPECT_EQ(dropper->take(), (Calls{"width 0", "mode 2", "reads mode 2"}));
    EXPECT_TRUE(weak.expired());
}

class DrawToolPanelOnPad : public DrawToolPanel {
protected:
    DrawToolPanelOnPad() : DrawToolPanel(testing::padDevice()) {}
};

TEST_F(DrawToolPanelOnPad, LayoutUsesThePadValues) {
    auto p = showPanel();
    EXPECT_EQ(p->documentButton()->frame().origin.x, 32);
    EXPECT_EQ(p->colorSelectView()->frame().size, (CGSize{154, 41}));
    EXPECT_EQ(p->unRevokeButton()->frame().maxX(), 560 - 33);
    EXPECT_EQ(p->revokeButton()->frame().maxX(), p->unRevokeButton()->frame().minX() - 24);
    ASSERT_TRUE(tap(p->colorfulSelectButton()));
    pump();
    EXPECT_EQ(p->fullColorView()->frame().size, (CGSize{392, 44}));
    EXPECT_EQ(p->fullColorButtonArrays()[0]->frame().origin.x, 24);
}

TEST(DoodleColorModelTest, TheColourIsOpaqueFromTheLowTwentyFourBits) {
    const auto model = QVTDoodleColorModel::initWithRgbColor(0x20DA59);
    EXPECT_EQ(model.rgbColor, 0x20DA59);
    EXPECT_NEAR(model.doodleColor.red(), 0x20 / 255.0, 1e-9);
    EXPECT_NEAR(model.doodleColor.green(), 0xDA / 255.0, 1e-9);
    EXPECT_NEAR(model.doodleColor.blue(), 0x59 / 255.0, 1e-9);
    EXPECT_EQ(model.doodleColor.alpha(), 1.0);
}

}  // namespace
}  // namespace qvt
