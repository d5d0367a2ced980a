// Builds a classroom-like screen from the platform layer (constraints, Chinese text, pictures, borders,
// shadows, custom drawing) and writes it as a PNG, so the renderer's output can be looked at.
//
//   qvt_sample_screen [--phone] [output.png]
//
// Under an X display (xvfb-run on a headless machine) the screen also shows a web page.
#include "Platform/Graphics/NSAttributedString.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIAlertController.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITableView.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIWindow.h"
#include "Platform/UIKit/ViewRenderer.h"
#include "Platform/WebKit/WKWebView.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

using namespace qvt;

namespace {

// Looks a picture up by name in the framework's own image bundle. Callers hand the result straight
// to an image view or a button without testing it.
std::shared_ptr<UIImage> framework(const char* name) { return UIImage::imageNamed(name, ImageBundle::framework()); }

// Makes a label that is ready but unplaced: it has no frame and no superview, so the caller must
// add it to a view and then constrain it. Where a caller gives no width, the label takes the width
// of its text.
std::shared_ptr<UILabel> label(const std::string& text, CGFloat size, UIColor colour, UIFontWeight weight = UIFontWeightRegular) {
    auto l = std::make_shared<UILabel>();
    l->setText(text);
    l->setFont(UIFont::systemFontOfSize(size, weight));
    l->setTextColor(colour);
    return l;
}

// Rounds only the view's own background. Subviews still draw past the corners unless the caller
// also turns on setClipsToBounds, as the teacher, seat and chat panels do and the input box does
// not.
std::shared_ptr<UIView> panel(UIColor colour, CGFloat radius) {
    auto v = std::make_shared<UIView>();
    v->setBackgroundColor(colour);
    v->layer()->setCornerRadius(radius);
    return v;
}

// The board: a few strokes and shapes as the whiteboard draws them.
class Board : public UIView {
public:
    using UIView::UIView;
    // Draws back to front, each shape over the ones before it. Positions are mostly fractions of
    // the width and height, so one routine serves both layouts. Stroking or filling uses up the
    // current path, so each shape starts a fresh one, while colours, widths, caps and dashes stay
    // set until they are changed.
    void drawRect(CGContext& ctx, CGRect rect) override {
        // Only the size of the rect is used and its origin is ignored, so the drawing is right
        // only when it is handed the whole bounds starting at zero. In the pad layout the
        // constraints give 708 by 696, in the phone layout 568 by 319.
        const CGFloat w = rect.size.width, h = rect.size.height;
        // Faint ruling.
        ctx.setStrokeColorWithColor(UIColor::colorWithHex(0xE8ECF4));
        ctx.setLineWidth(1);
        // The lines fall at 40, 80, 120 and so on, strictly above the bottom edge. They gather in
        // one path that is stroked once after the loop; a height of 40 or less adds none.
        for (CGFloat y = 40; y < h; y += 40) {
            ctx.moveToPoint(0, y);
            ctx.addLineToPoint(w, y);
        }
        ctx.strokePath();

        const NSTextAttributes title{.font = UIFont::systemFontOfSize(26, UIFontWeightBold),
                                     .foregroundColor = UIColor::colorWithHex(0x202428)};
        NSStringDrawing::drawInRect("分数的初步认识", CGRectMake(32, 24, w - 64, 40), title);
        // The text box below ends at 32 + 0.55w, which keeps it clear of the cake. At 708 by 696
        // that is about 421, while the cake's left edge is at 552 - 118 = 434.
        const NSTextAttributes body{.font = UIFont::systemFontOfSize(18), .foregroundColor = UIColor::colorWithHex(0x4F546D)};
        NSStringDrawing::drawInRect("把一个蛋糕平均分成 4 份，每份是它的四分之一。Each piece is one quarter of the cake.",
                                    CGRectMake(32, 72, w * 0.55, 80), body);

        // A cake cut in four, one quarter filled.
        const CGPoint c{w * 0.78, h * 0.32};
        // Scaled by the shorter side, so the circle fits in either layout: 696 * 0.17 is about 118
        // on the pad and 319 * 0.17 about 54 on the phone.
        const CGFloat r = std::min(w, h) * 0.17;
        ctx.setFillColorWithColor(UIColor::colorWithHex(0xFFB260));
        ctx.moveToPoint(c);
        // The path goes from the centre along the arc from angle 0 (right) to -90 degrees (up, as
        // y grows downward). The last argument picks the direction in which the angle falls; the
        // other value would sweep the remaining three quarters. The filled piece is the upper
        // right one.
        ctx.addArc(c.x, c.y, r, 0, -std::numbers::pi / 2, 1);
        ctx.closePath();
        ctx.fillPath();
        // The outline comes after the fill, so its lines lie over the edges of the coloured
        // quarter instead of being half covered by it.
        ctx.setStrokeColorWithColor(UIColor::colorWithHex(0x202428));
        ctx.setLineWidth(3);
        ctx.addEllipseInRect(CGRectMake(c.x - r, c.y - r, 2 * r, 2 * r));
        // Each moveToPoint starts a new subpath, so the circle and the two diameters are stroked
        // together with no line joining them.
        ctx.moveToPoint(c.x - r, c.y);
        ctx.addLineToPoint(c.x + r, c.y);
        ctx.moveToPoint(c.x, c.y - r);
        ctx.addLineToPoint(c.x, c.y + r);
        ctx.strokePath();

        // A teacher's pen stroke: smoothed through midpoints, round caps and joins.
        const std::vector<CGPoint> pen = {{40, h * 0.62}, {90, h * 0.55}, {150, h * 0.66}, {210, h * 0.56},
                                          {270, h * 0.64}, {330, h * 0.58}};
        ctx.setStrokeColorWithColor(UIColor::colorWithHex(0xFF2D2D));
        ctx.setLineWidth(4);
        ctx.setLineCap(kCGLineCapRound);
        ctx.setLineJoin(kCGLineJoinRound);
        ctx.moveToPoint(pen[0]);
        // Each inner point is the control point of a curve that ends halfway to the next one.
        // Neighbouring curves meet at a midpoint with the same direction, so no corner shows. The
        // first curve bends at x = 90 and ends at (90 + 150) / 2 = 120, the last ends at 300.
        // Writing the test as i + 1 < size keeps the unsigned arithmetic from wrapping on a short
        // list.
        for (std::size_t i = 1; i + 1 < pen.size(); ++i) {
            const CGPoint mid{(pen[i].x + pen[i + 1].x) / 2, (pen[i].y + pen[i + 1].y) / 2};
            ctx.addQuadCurveToPoint(pen[i].x, pen[i].y, mid.x, mid.y);
        }
        // The curves stop at the midpoint before the last point, here x = 300, so a straight piece
        // is needed to reach the end at 330.
        ctx.addLineToPoint(pen.back());
        ctx.strokePath();

        // A dotted line, a rectangle and an arrow.
        const CGFloat dots[] = {12, 3};
        ctx.setStrokeColorWithColor(UIColor::colorWithHex(0x2D5BFF));
        ctx.setLineWidth(3);
        // The round caps of the pen stroke would still be in force and would lengthen each dash
        // into its gap. Flat caps keep the 12 on, 3 off pattern exact.
        ctx.setLineCap(kCGLineCapButt);
        // The pattern repeats every 12 + 3 = 15 units and the line starts 40 units into it. Since
        // 40 leaves 10 after two repeats, the first dash shows only its last 2 units, then come a
        // gap of 3 and full dashes of 12.
        ctx.setLineDash(40, dots, 2);
        ctx.moveToPoint(40, h * 0.78);
        ctx.addLineToPoint(w * 0.5, h * 0.78);
        ctx.strokePath();
        // A dash pattern stays set until it is cleared. Without this the rectangle and the arrow
        // below would be dashed too.
        ctx.setLineDash(0, nullptr, 0);
        ctx.setStrokeColorWithColor(UIColor::colorWithHex(0x20DA59));
        ctx.strokeRect(CGRectMake(w * 0.58, h * 0.66, w * 0.16, h * 0.18));
        ctx.setStrokeColorWithColor(UIColor::colorWithHex(0x8D6FC6));
        ctx.setFillColorWithColor(UIColor::colorWithHex(0x8D6FC6));
        const CGPoint tail{w * 0.8, h * 0.85}, head{w * 0.93, h * 0.62};
        ctx.moveToPoint(tail);
        ctx.addLineToPoint(head);
        ctx.strokePath();
        // The direction of the shaft, from tail to head. atan2 takes the y difference first and
        // copes with a vertical shaft, where a plain division would fail.
        const CGFloat angle = std::atan2(head.y - tail.y, head.x - tail.x);
        ctx.moveToPoint(head);
        for (CGFloat side : {-1.0, 1.0}) {
            // Adding pi turns back along the shaft, and side swings 30 degrees to either hand of
            // it. Both corners lie 20 units from the tip and 2 * 20 * sin 30 = 20 from each other,
            // so the head is an equilateral triangle whatever the arrow's direction.
            const CGFloat a = angle + std::numbers::pi + side * std::numbers::pi / 6;
            ctx.addLineToPoint(head.x + 20 * std::cos(a), head.y + 20 * std::sin(a));
        }
        ctx.closePath();
        ctx.drawPath(kCGPathFillStroke);

        // The size follows the board's height but stops at 30. A height of 696 would give 48.7 and
        // is held to 30; a height of 319 gives about 22.3.
        const NSTextAttributes formula{.font = UIFont::fontWithName("PingFangSC-Semibold", std::min(30.0, h * 0.07)),
                                       .foregroundColor = UIColor::colorWithHex(0x202428)};
        NSStringDrawing::drawAtPoint("1/4 + 1/4 = 1/2", {w * 0.6, c.y + r + 8}, formula);
    }
};

// Builds one student tile. Here mic is the name of a picture, and speaking adds only the coloured
// border. The tile's children are constrained to it, but the tile has no size or place of its own;
// the caller must add it to a view and constrain it.
std::shared_ptr<UIView> seat(const std::string& name, const char* mic, bool speaking) {
    auto tile = panel(UIColor::colorWithHex(0x454961), 8);
    tile->setClipsToBounds(true);
    if (speaking) {
        tile->layer()->setBorderWidth(2);
        tile->layer()->setBorderColor(UIColor::colorWithHex(0x4BD1B1));
    }
    auto avatar = std::make_shared<UIImageView>(framework("defaulthead"));
    // A view must be in the hierarchy before it is constrained against another, since a constraint
    // needs an ancestor common to both views. The same order, add and then constrain, holds
    // throughout the screen.
    tile->addSubview(avatar);
    avatar->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(tile).centerOffset({0, -8});
        make.size().equalTo(CGSizeMake(36, 36));
    });
    auto nameLabel = label(name, 13, UIColor::whiteColor());
    tile->addSubview(nameLabel);
    nameLabel->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(tile).offset(8);
        make.bottom().equalTo(tile).offset(-6);
    });
    auto micView = std::make_shared<UIImageView>(framework(mic));
    tile->addSubview(micView);
    micView->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(tile).offset(-4);
        make.centerY().equalTo(nameLabel);
        make.size().equalTo(CGSizeMake(18, 18));
    });
    return tile;
}

// Chat lines: a name in its colour, then the text, wrapping in the table's width.
struct ChatLine {
    // Both texts point at string literals, which last for the whole run, so the struct owns
    // nothing. A line built at run time would need storage that outlives the table.
    const char* name;
    const char* text;
    unsigned colour;
};

// A reusable row with one label that wraps over as many lines as it needs. The margins it leaves
// round the label are counted again in ChatMessages::heightForRowAtIndexPath, so the two must
// change together.
class ChatCell : public UITableViewCell {
public:
    explicit ChatCell(const std::string& id) : UITableViewCell(UITableViewCellStyle::Default, id) {
        setBackgroundColor(UIColor::clearColor());
        setSelectionStyle(UITableViewCellSelectionStyle::None);
        // Zero means no limit on lines. The label already exists here, although it is declared at
        // the end of the class, because members are initialised before the constructor's body
        // runs.
        line->setNumberOfLines(0);
        contentView()->addSubview(line);
    }
    void layoutSubviews() override {
        // The base class goes first, so that the content view has its final bounds before the
        // label is fitted into them.
        UITableViewCell::layoutSubviews();
        // Leaves 4 above and below and 10 on each side. These are the 8 and the 20 in the row
        // height calculation.
        line->setFrame(UIEdgeInsetsInsetRect(contentView()->bounds(), UIEdgeInsetsMake(4, 10, 4, 10)));
    }
    std::shared_ptr<UILabel> line = std::make_shared<UILabel>();
};

// Serves as both data source and delegate of the chat table: it counts the rows, fills the cells
// and works out their heights from one fixed list. Cells and heights both go through text(), so
// what is measured is exactly what is shown.
class ChatMessages : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit ChatMessages(CGFloat fontSize) : fontSize_(fontSize) {}
    long count() const { return static_cast<long>(lines_.size()); }
    long numberOfRowsInSection(UITableView&, long) override { return count(); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override {
        // The cast is unchecked. It holds only because buildScreen registers a ChatCell factory
        // under this same identifier, so another cell class there would break it.
        auto cell = std::static_pointer_cast<ChatCell>(table.dequeueReusableCellWithIdentifier("chat", path));
        // A dequeued cell may have shown another row before, so its text is set on each request.
        cell->line->setAttributedText(text(path.row));
        return cell;
    }
    // Measures the row's text in a throwaway label set up like the cell's. A table 280 wide leaves
    // 280 - 20 = 260 for the text, and 8 is added to the measured height for the margins. The
    // table must already have its width, or the text is wrapped to the wrong measure.
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override {
        UILabel measure;
        measure.setNumberOfLines(0);
        measure.setAttributedText(text(path.row));
        return measure.sizeThatFits({table.bounds().size.width - 20, 0}).height + 8;
    }

private:
    NSAttributedString text(long row) const {
        // The row is not checked, so it must lie between 0 and count() - 1.
        const ChatLine& m = lines_[static_cast<std::size_t>(row)];
        const std::string name = m.name;
        NSMutableAttributedString line(name + "：" + m.text, {.font = UIFont::systemFontOfSize(fontSize_),
                                                            .foregroundColor = UIColor::whiteColor()});
        // The range below counts in the attributed string's units, not in the bytes of
        // std::string. In UTF-8 the name 王老师 is 9 bytes but 3 units, so the range is 0 to 4 and
        // colours the name with its colon. The byte count would run the colour on into the
        // message.
        const std::size_t nameLength = NSAttributedString(name).length();
        line.addAttributes({.foregroundColor = UIColor::colorWithHex(m.colour)}, NSMakeRange(0, nameLength + 1));
        return line;
    }
    CGFloat fontSize_;
    std::vector<ChatLine> lines_ = {
        {"王老师", "请大家打开课本第 12 页。", 0x5280FB},
        {"李明", "打开了！", 0xFFB260},
        {"王老师", "同学们好，我们开始上课！", 0x5280FB},
        {"李明", "老师好～", 0xFFB260},
        {"张小红", "四分之一加四分之一等于二分之一吗？", 0xFFB260},
        {"王老师", "对，非常好！Good job.", 0x5280FB},
    };
};

// Holds the chat's data source and the view controller until the program ends, so they outlive the
// functions that make them, whether or not the table and the window own them. A shared_ptr<void>
// still destroys its object through the right type.
std::vector<std::shared_ptr<void>> keepAlive;
// Set by buildScreen and used by presentOnWindow to scroll, so buildScreen must run first; until
// then it is null.
std::shared_ptr<UITableView> chatHistory;

// Creates the views and their constraints and returns the root, which alone has a fixed frame.
// Nothing is laid out yet, so the positions of the other views are not known until presentOnWindow
// lays out the window. It also fills chatHistory and keepAlive.
std::shared_ptr<UIView> buildScreen(bool phone) {
    const CGSize screen = phone ? CGSizeMake(812, 375) : CGSizeMake(1024, 768);
    const CGFloat side = phone ? 220 : 280, bar = phone ? 40 : 48, gap = phone ? 8 : 12;

    auto root = std::make_shared<UIView>(CGRect{CGPointZero, screen});
    root->setBackgroundColor(UIColor::colorWithHex(0x1B1D27));

    // Tool bar.
    auto toolbar = std::make_shared<UIView>();
    toolbar->setBackgroundColor(UIColor::colorWithHex(0x262936));
    root->addSubview(toolbar);
    toolbar->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().top().equalTo(root);
        make.height().equalTo(bar);
    });
    auto back = UIButton::buttonWithType(UIButtonType::Custom);
    back->setImage(framework("toolbar_back"), UIControlStateNormal);
    toolbar->addSubview(back);
    back->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(toolbar).offset(8);
        make.centerY().equalTo(toolbar);
        make.size().equalTo(CGSizeMake(36, 36));
    });
    auto title = label("三年级数学 · 分数的初步认识", phone ? 14 : 16, UIColor::whiteColor(), UIFontWeightMedium);
    toolbar->addSubview(title);
    // No width or right edge is given, so the title is as wide as its text and the state badge
    // next to it moves along with it.
    title->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(back->mas_right()).offset(4);
        make.centerY().equalTo(toolbar);
    });
    auto state = label("上课中", 12, UIColor::whiteColor());
    state->setTextAlignment(NSTextAlignmentCenter);
    state->setBackgroundColor(UIColor::colorWithHex(0x4BD1B1));
    // Half of the badge's height of 20, which makes the ends full half circles. Clipping is turned
    // on so the label's background follows the rounding.
    state->layer()->setCornerRadius(10);
    state->setClipsToBounds(true);
    toolbar->addSubview(state);
    state->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(title->mas_right()).offset(10);
        make.centerY().equalTo(toolbar);
        make.size().equalTo(CGSizeMake(56, 20));
    });
    auto wifi = std::make_shared<UIImageView>(framework("toolbar_wifi4"));
    toolbar->addSubview(wifi);
    // With no size constraint the view takes that of its picture. The clock is then placed against
    // its left edge, so the two are laid out from the right inwards.
    wifi->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(toolbar).offset(-12);
        make.centerY().equalTo(toolbar);
    });
    auto clock = label("00:25:13", 14, UIColor::colorWithWhite(1, 0.7));
    toolbar->addSubview(clock);
    clock->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(wifi->mas_left()).offset(-12);
        make.centerY().equalTo(toolbar);
    });

    // Side column: teacher, two students, chat.
    auto sidebar = std::make_shared<UIView>();
    root->addSubview(sidebar);
    sidebar->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(toolbar->mas_bottom()).offset(gap);
        // Insets are given as top, left, bottom, right and count inwards, so positive values pull
        // the right and bottom edges in. With offset() the same move needs a negative number.
        make.right().bottom().equalTo(root).insets(UIEdgeInsetsMake(0, 0, gap, gap));
        make.width().equalTo(side);
    });
    auto teacher = panel(UIColor::colorWithHex(0x454961), 8);
    teacher->setClipsToBounds(true);
    sidebar->addSubview(teacher);
    teacher->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().top().equalTo(sidebar);
        // Keeps the tile at 16 to 9 whatever the column's width: 280 gives a height of 157.5, and
        // 220 gives 123.75.
        make.height().equalTo(teacher->mas_width()).multipliedBy(9.0 / 16);
    });
    auto teacherAvatar = std::make_shared<UIImageView>(framework("defaulthead_teacher"));
    teacher->addSubview(teacherAvatar);
    teacherAvatar->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(teacher).centerOffset({0, -10});
        make.size().equalTo(CGSizeMake(56, 56));
    });
    auto nameBar = std::make_shared<UIImageView>(framework("lc_nameBack"));
    teacher->addSubview(nameBar);
    nameBar->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().bottom().equalTo(teacher);
        make.height().equalTo(26);
    });
    auto teacherName = label("王老师 · 数学", 13, UIColor::whiteColor());
    nameBar->addSubview(teacherName);
    teacherName->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(nameBar).offset(8);
        make.centerY().equalTo(nameBar);
    });
    auto award = std::make_shared<UIImageView>(framework("playerView_award"));
    teacher->addSubview(award);
    auto awardCount = label("12", 12, UIColor::whiteColor());
    teacher->addSubview(awardCount);
    award->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(teacher).offset(8);
    });
    awardCount->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(award->mas_right()).offset(4);
        make.centerY().equalTo(award);
    });

    auto first = seat("李明", "playerView_sound4", true);
    auto second = seat("张小红", "playerView_sound_mute", false);
    sidebar->addSubview(first);
    sidebar->addSubview(second);
    first->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(sidebar);
        make.top().equalTo(teacher->mas_bottom()).offset(gap);
        make.height().equalTo(phone ? 64 : 84);
    });
    // The width is never given as a number. Equal widths and one gap across the column settle it:
    // (280 - 12) / 2 = 134 each on the pad and (220 - 8) / 2 = 106 on the phone.
    second->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(first->mas_right()).offset(gap);
        make.right().equalTo(sidebar);
        make.top().bottom().width().equalTo(first);
    });

    auto chat = panel(UIColor::colorWithHex(0x262936), 8);
    chat->setClipsToBounds(true);
    sidebar->addSubview(chat);
    // The chat takes the height that is left over. On the pad the column is 696 high and the tiles
    // and gaps above use 265.5, leaving 430.5; on the phone 319 - 203.75 leaves 115.25.
    chat->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().bottom().equalTo(sidebar);
        make.top().equalTo(first->mas_bottom()).offset(gap);
    });
    auto notice = label("公告：今天学习分数的加法，请准备好纸和笔。", 12, UIColor::colorWithHex(0x8C8C8C));
    // The notice may wrap. Its height then grows with its text and pushes down the top of the
    // history, which hangs from its lower edge.
    notice->setNumberOfLines(0);
    chat->addSubview(notice);
    notice->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().top().equalTo(chat).offset(10);
        make.right().equalTo(chat).offset(-10);
    });
    // The chat history scrolls in a table, its last message in view.
    auto history = std::make_shared<UITableView>();
    history->setBackgroundColor(UIColor::clearColor());
    history->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    // The factory must be registered before the table asks for its first cell, and under the
    // identifier that ChatMessages uses when it dequeues.
    history->registerClass([](const std::string& id) { return std::make_shared<ChatCell>(id); }, "chat");
    auto messages = std::make_shared<ChatMessages>(phone ? 12 : 14);
    history->setDataSource(messages);
    history->setDelegate(messages);
    chat->addSubview(history);
    keepAlive.push_back(messages);
    auto input = panel(UIColor::colorWithHex(0x3B3F52), 6);
    chat->addSubview(input);
    auto send = UIButton::buttonWithType(UIButtonType::Custom);
    send->setTitle("发送", UIControlStateNormal);
    send->setBackgroundColor(UIColor::colorWithHex(0x5280FB));
    send->layer()->setCornerRadius(6);
    chat->addSubview(send);
    send->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().bottom().equalTo(chat).offset(-10);
        make.size().equalTo(CGSizeMake(56, 34));
    });
    // The box fills what the button leaves. In a chat 280 wide the button starts at 280 - 10 - 56
    // = 214, so the box runs from 10 to 206.
    input->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(chat).offset(10);
        make.right().equalTo(send->mas_left()).offset(-8);
        make.top().bottom().equalTo(send);
    });
    // Held between the notice above and the button below, so the table has a fixed frame and
    // longer content scrolls inside it.
    history->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(chat);
        make.top().equalTo(notice->mas_bottom()).offset(4);
        make.bottom().equalTo(send->mas_top()).offset(-6);
    });
    chatHistory = history;
    auto field = std::make_shared<UITextField>();
    field->setFont(UIFont::systemFontOfSize(14));
    field->setTextColor(UIColor::whiteColor());
    field->setAttributedPlaceholder(NSAttributedString("请在此输入内容", {.font = UIFont::systemFontOfSize(14),
                                                                     .foregroundColor = UIColor::colorWithWhite(1, 0.3)}));
    input->addSubview(field);
    field->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(input).offset(8);
        make.right().equalTo(input).offset(-8);
        make.top().bottom().equalTo(input);
    });

    // The board with its drawing, a page pill and the hand-up button.
    auto board = std::make_shared<Board>();
    board->setBackgroundColor(UIColor::whiteColor());
    board->layer()->setCornerRadius(8);
    // The shadow falls outside the board's bounds, so the board must not be clipped to them;
    // clipping would cut the shadow off.
    board->layer()->setShadowOpacity(0.45);
    board->layer()->setShadowRadius(8);
    board->layer()->setShadowOffset({0, 4});
    // Added after the tool bar and the sidebar because its constraints refer to both of them.
    root->addSubview(board);
    board->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(root).offset(gap);
        make.top().equalTo(toolbar->mas_bottom()).offset(gap);
        make.right().equalTo(sidebar->mas_left()).offset(-gap);
        make.bottom().equalTo(root).offset(-gap);
    });
    auto picture = std::make_shared<UIImageView>(framework("doodleImageLoading"));
    picture->layer()->setBorderWidth(1);
    picture->layer()->setBorderColor(UIColor::colorWithHex(0xC5CAD6));
    board->addSubview(picture);
    picture->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(board).offset(32);
        make.bottom().equalTo(board).offset(-12);
    });
    auto page = label("3 / 12", 13, UIColor::whiteColor());
    page->setTextAlignment(NSTextAlignmentCenter);
    page->setBackgroundColor(UIColor::colorWithWhite(0, 0.55));
    page->layer()->setCornerRadius(12);
    page->setClipsToBounds(true);
    board->addSubview(page);
    page->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(board);
        make.bottom().equalTo(board).offset(-10);
        make.size().equalTo(CGSizeMake(64, 24));
    });
    auto hand = UIButton::buttonWithType(UIButtonType::Custom);
    hand->setImage(framework("handUpNormal"), UIControlStateNormal);
    hand->setImage(framework("handUpPress"), UIControlStateSelected);
    // The selected state makes the button show the second picture.
    hand->setSelected(true);
    hand->layer()->setShadowOpacity(0.3);
    hand->layer()->setShadowRadius(4);
    hand->layer()->setShadowOffset({0, 2});
    // The button is placed against the board but belongs to the root. Being added later, it lies
    // over the board, and so does the tip.
    root->addSubview(hand);
    hand->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.right().equalTo(board).offset(-16);
        make.bottom().equalTo(board).offset(-16);
        make.size().equalTo(CGSizeMake(52, 52));
    });
    auto tip = std::make_shared<UIImageView>(framework("handup_tips_back"));
    root->addSubview(tip);
    tip->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(hand).offset(-30);
        make.bottom().equalTo(hand->mas_top()).offset(-6);
    });
    auto tipText = label("举手中，等待老师回应", 12, UIColor::whiteColor());
    tipText->setTextAlignment(NSTextAlignmentCenter);
    tipText->setLineBreakMode(NSLineBreakByTruncatingTail);
    tip->addSubview(tipText);
    tipText->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.left().right().equalTo(tip).insets(UIEdgeInsetsMake(0, 6, 0, 6));
        make.top().equalTo(tip);
        // Keeps the text out of the lowest 6 units of the background picture, so it is centred in
        // the part above them.
        make.bottom().equalTo(tip).offset(-6);
    });
    return root;
}

// Puts the screen in a window, scrolls the chat to its last message and shows an alert over it.
std::shared_ptr<UIWindow> presentOnWindow(const std::shared_ptr<UIView>& screen, bool phone) {
    auto window = std::make_shared<UIWindow>(screen->frame());
    auto controller = std::make_shared<UIViewController>();
    controller->setView(screen);
    window->setRootViewController(controller);
    // The first layout gives the table its width and height. Row heights are measured from that
    // width, so scrolling before this would aim at the wrong place.
    window->layoutIfNeeded();
    // Rows count from 0, so six messages give row 5. The list must hold at least one message, or
    // the row would be -1.
    chatHistory->scrollToRowAtIndexPath({0, chatHistory->numberOfRowsInSection(0) - 1}, UITableViewScrollPosition::Bottom, false);
    auto alert = UIAlertController::alertControllerWithTitle("老师邀请你上台", phone ? "是否打开摄像头和麦克风？" : "是否打开摄像头和麦克风？上台后全班同学都能看到你。",
                                                            UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("稍后", UIAlertActionStyle::Cancel));
    alert->addAction(UIAlertAction::actionWithTitle("上台", UIAlertActionStyle::Default));
    // Presented without animation, so the alert is in place at once and the layout that follows
    // covers it as well.
    controller->presentViewController(alert, false);
    window->layoutIfNeeded();
    keepAlive.push_back(controller);
    return window;
}

// ---- A web page over the board ----
// A small quiz page drawn by the web engine, laid over the board's lower left corner. The engine needs an
// X display (run under xvfb-run on a headless machine); without one the screen is drawn without the page.

const char* const kQuizPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
  body { margin: 0; font: 14px sans-serif; background: #ffffff; color: #333; }
  header { background: #5280fb; color: #fff; padding: 8px 12px; font-weight: bold; }
  ol { margin: 8px 0 0 0; padding: 0 12px 0 32px; }
  li { margin: 4px 0; }
  .ok { color: #4bd1b1; font-weight: bold; }
</style></head><body>
  <header>课堂小测 · 第 1 题</header>
  <ol><li>1/4 + 1/4 = <span class="ok">1/2</span></li><li>2/5 + 1/5 = <span id="a"></span></li></ol>
  <script>document.getElementById('a').textContent = '3/5';</script>
</body></html>)HTML";

// Answers false, with the reason, when the page could not be shown.
bool addWebPage(UIView& root, bool phone, std::string* reason) {
    // The reason is filled in by this call or by the failures below, which write through the
    // pointer without a test, so it must point to a string.
    if (!WKWebView::engineAvailable(reason)) return false;
    const CGSize size = root.bounds().size;
    const CGSize card = phone ? CGSizeMake(220, 120) : CGSizeMake(300, 170);
    const CGFloat inset = phone ? 16 : 28;
    // The card is placed from the lower left corner of the root. On the pad its top is 768 - 170 -
    // 72 = 526 and its left edge 28; on the phone they are 375 - 120 - 44 = 211 and 16.
    auto page = std::make_shared<WKWebView>(
        CGRectMake(inset, size.height - card.height - (phone ? 44 : 72), card.width, card.height));
    page->layer()->setCornerRadius(8);
    page->layer()->setBorderWidth(1);
    page->layer()->setBorderColor(UIColor::colorWithHex(0x5280FB));
    page->setClipsToBounds(true);

    // Turns the navigation callbacks into two values that can be polled. Both outcomes set ended,
    // and a text in failure marks the unsuccessful one.
    struct Loader : WKNavigationDelegate {
        bool ended = false;
        std::string failure;
        void webViewDidFinishNavigation(WKWebView&, const WKNavigationPtr&) override { ended = true; }
        void webViewDidFailProvisionalNavigation(WKWebView&, const WKNavigationPtr&, const NSError& e) override {
            ended = true;
            failure = e.localizedDescription();
        }
    };
    // This local pointer keeps the delegate alive through both waits, whatever hold the view has
    // on it.
    auto loader = std::make_shared<Loader>();
    page->setNavigationDelegate(loader);
    page->loadHTMLString(kQuizPage, std::nullopt);
    auto& queue = *MainQueue::shared();
    // Loading is asynchronous, so the main queue is run until the delegate reports or 30 seconds
    // pass. Running out of time and a reported failure both end the attempt; the text in failure
    // decides which reason is given.
    if (!queue.runUntil([&] { return loader->ended; }, std::chrono::seconds(30)) || !loader->failure.empty()) {
        *reason = loader->failure.empty() ? "the page did not load" : loader->failure;
        return false;
    }
    bool pictured = false;
    page->takeSnapshot([&](UIImagePtr, std::optional<NSError>) { pictured = true; });
    // The handler only says that the attempt is over and ignores its picture and error. Whether a
    // picture exists is asked of the view itself, so a failed snapshot is caught here too.
    if (!queue.runUntil([&] { return pictured; }, std::chrono::seconds(30)) || !page->lastSnapshot()) {
        *reason = "no picture of the page";
        return false;
    }
    // Added only after both waits have succeeded, so a failure leaves the screen as it was. As the
    // root's newest child the page lies over the board.
    root.addSubview(page);
    return true;
}

}  // namespace

// The caller picks the stream: stdout when help was asked for, stderr after a mistake, which keeps
// stdout free of anything but the file's name.
void usage(std::FILE* out) {
    std::fputs("usage: qvt_sample_screen [--phone] [OUT.png]\n"
               "Draws a sample classroom screen (pad layout, or phone with --phone) and writes it as a PNG\n"
               "(default sample-screen.png); prints the file's name. Under an X display (xvfb-run on a\n"
               "headless machine) the screen also shows a web page.\n",
               out);
}

int main(int argc, char** argv) {
    bool phone = false;
    std::string output = "sample-screen.png";
    // Needed because output already holds a default and cannot show whether a name was given. A
    // second name is refused even if it equals the first.
    bool outputGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (arg == "--phone") {
            phone = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "sample-screen: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 64;
        } else if (outputGiven) {
            std::fprintf(stderr, "sample-screen: one output file only (%s, then %s)\n", output.c_str(), arg.c_str());
            usage(stderr);
            return 64;
        } else {
            output = arg;
            outputGiven = true;
        }
    }
    auto screen = buildScreen(phone);
    // A missing page is only reported, and the drawing goes on without it. The page is added
    // before the window is built, so the layout there includes it.
    if (std::string why; !addWebPage(*screen, phone, &why)) std::fprintf(stderr, "sample-screen: no web page: %s\n", why.c_str());
    auto window = presentOnWindow(screen, phone);
    std::string error;
    // The window is drawn rather than the screen alone, because the alert was presented over the
    // screen and is not part of its view tree.
    if (!renderViewToPNG(*window, output, 2, &error)) {
        std::fprintf(stderr, "sample-screen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", output.c_str());
    return 0;
}
