/*
 * Checks that repainting just what changed gives the same picture as repainting all.
 * LayerDamageTracker compares a layer tree with its last look and returns the rectangles to
 * redraw; renderLayerInRects draws those, in some tests helped by the tracker's painted areas and
 * changed parts; settle then ends the frame. The first tests check the rectangles themselves: wide
 * enough, and not much too wide. The later ones draw into cairo surfaces, compare pixels exactly
 * with renderLayer, and count draws and frame writes to show that work outside the region or under
 * opaque frames is left out.
 */
#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/CALayer.h"
#include "Platform/UIKit/LayerDamage.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/VideoFrameView.h"
#include "Platform/UIKit/ViewRenderer.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvt {
namespace {

// A view that paints its colour itself, so only setNeedsDisplay tells of a change; counts its draws.
class DamagePaintedView : public UIView {
public:
    using UIView::UIView;
    // Fills the rectangle it is given; draws counts calls and says nothing about the area.
    void drawRect(CGContext& context, CGRect rect) override {
        ++draws;
        context.setFillColorWithColor(colour);
        context.fillRect(rect);
    }
    UIColor colour = UIColor::greenColor();
    int draws = 0;
};

std::shared_ptr<UIView> damageBox(CGRect frame, UIColor colour) {
    auto v = std::make_shared<UIView>(frame);
    v->setBackgroundColor(colour);
    return v;
}

CGRect unionOf(const std::vector<CGRect>& rects) {
    // The null rectangle adds nothing to a union, so an empty list gives null and not a box at the
    // origin.
    CGRect all = CGRect::null();
    for (const CGRect& r : rects) all = all.unionWith(r);
    return all;
}

// The damage covers every pixel of each of `musts` and stays inside `within`.
::testing::AssertionResult covers(const std::vector<CGRect>& damage, const std::vector<CGRect>& musts, const CGRect& within) {
    // Coverage is checked against the single parts, but the width against the box around them all:
    // damage in two far corners counts as everything between them too.
    const CGRect all = unionOf(damage);
    auto describe = [&] {
        std::string s;
        for (const CGRect& r : damage)
            s += " (" + std::to_string(r.minX()) + "," + std::to_string(r.minY()) + " " + std::to_string(r.width()) + "x" +
                 std::to_string(r.height()) + ")";
        return s.empty() ? std::string(" none") : s;
    };
    for (const CGRect& must : musts) {
        // Goes over whole pixels and tests their centres. Several parts may share the work, but
        // each pixel must have its centre in one of them.
        for (int y = static_cast<int>(must.minY()); y < static_cast<int>(must.maxY()); ++y) {
            for (int x = static_cast<int>(must.minX()); x < static_cast<int>(must.maxX()); ++x) {
                bool in = false;
                for (const CGRect& r : damage) in = in || r.contains(CGPoint{x + 0.5, y + 0.5});
                if (!in) return ::testing::AssertionFailure() << "pixel " << x << "," << y << " not damaged; damage:" << describe();
            }
        }
    }
    // No damage has a null union. That passes here; if there was something to cover, it has
    // already failed above.
    if (!all.isNull() && !within.contains(all)) return ::testing::AssertionFailure() << "damage too wide:" << describe();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult covers(const std::vector<CGRect>& damage, const CGRect& must, const CGRect& within) {
    return covers(damage, std::vector<CGRect>{must}, within);
}

// A settled tree for the tests to change: root holds a, b, label and painted, and b holds child.
// As set up, the four do not overlap, so a change of one shows in its own place alone.
class LayerDamage : public ::testing::Test {
protected:
    void SetUp() override {
        root = damageBox(CGRectMake(0, 0, 200, 160), UIColor::whiteColor());
        a = damageBox(CGRectMake(10, 10, 40, 30), UIColor::redColor());
        b = damageBox(CGRectMake(120, 20, 50, 50), UIColor::blueColor());
        // Given in b's coordinates; in the root it lies at (125, 25).
        child = damageBox(CGRectMake(5, 5, 10, 10), UIColor::greenColor());
        label = std::make_shared<UILabel>(CGRectMake(20, 110, 100, 20));
        label->setText("before");
        painted = std::make_shared<DamagePaintedView>(CGRectMake(150, 110, 30, 30));
        b->addSubview(child);
        for (const auto& v : std::vector<std::shared_ptr<UIView>>{a, b, label, painted}) root->addSubview(v);
        root->layoutIfNeeded();
        // The tracker has seen nothing yet, so this first look must return the whole root.
        const auto first = tracker.damage(*root->layer());
        EXPECT_TRUE(covers(first, CGRectMake(0, 0, 200, 160), CGRectMake(0, 0, 200, 160))) << "the first frame is whole";
        // As a host would: draw, then settle, so views that drew no longer ask.
        renderViewToImage(*root, 1);
        tracker.settle();
        // A second round without a change must be empty; the tests start from here with no damage
        // left over.
        EXPECT_TRUE(tracker.damage(*root->layer()).empty());
        tracker.settle();
    }

    // One frame as a host makes it. The damage is taken before the drawing, because drawing clears
    // the views' requests for display, and settle comes last. Tests also call it to use up damage
    // they do not want to check.
    std::vector<CGRect> next() {
        auto d = tracker.damage(*root->layer());
        renderViewToImage(*root, 1);
        tracker.settle();
        return d;
    }

    LayerDamageTracker tracker;
    std::shared_ptr<UIView> root, a, b, child;
    std::shared_ptr<UILabel> label;
    std::shared_ptr<DamagePaintedView> painted;
};

// Each change damages what it must (the parts of the window that look different) and stays near it;
// a second look finds nothing more.
TEST_F(LayerDamage, EachChangeDamagesWhereItWasAndWhereItIs) {
    struct Case {
        const char* name;
        std::function<void()> change;
        // Places in the root's coordinates; for a move, both the old one and the new one.
        std::vector<CGRect> must;
        CGRect within;  // allows a pixel of slack around what changed
    };
    const CGRect aFrame = CGRectMake(10, 10, 40, 30), bFrame = CGRectMake(120, 20, 50, 50);
    // The cases run in order on one tree and build on each other. a returns to aFrame after its
    // moves, while b stays at (120, 80) once moved, so later cases use that place and child is
    // then at (125, 85).
    const Case cases[] = {
        {"recoloured", [&] { a->setBackgroundColor(UIColor::blackColor()); }, {aFrame}, aFrame.insetBy(-2, -2)},
        {"moved", [&] { a->setFrame(CGRectMake(60, 60, 40, 30)); }, {aFrame, CGRectMake(60, 60, 40, 30)},
         aFrame.unionWith(CGRectMake(60, 60, 40, 30)).insetBy(-2, -2)},
        {"moved back", [&] { a->setFrame(aFrame); }, {aFrame, CGRectMake(60, 60, 40, 30)}, aFrame.unionWith(CGRectMake(60, 60, 40, 30)).insetBy(-2, -2)},
        {"a subview follows its moved parent", [&] { b->setFrame(CGRectMake(120, 80, 50, 50)); },
         {bFrame, CGRectMake(120, 80, 50, 50)}, bFrame.unionWith(CGRectMake(120, 80, 50, 50)).insetBy(-2, -2)},
        {"a subview recoloured", [&] { child->setBackgroundColor(UIColor::blackColor()); }, {CGRectMake(125, 85, 10, 10)},
         CGRectMake(123, 83, 14, 14)},
        {"hidden", [&] { a->setHidden(true); }, {aFrame}, aFrame.insetBy(-2, -2)},
        {"shown", [&] { a->setHidden(false); }, {aFrame}, aFrame.insetBy(-2, -2)},
        {"faded", [&] { a->setAlpha(0.5); }, {aFrame}, aFrame.insetBy(-2, -2)},
        {"removed (later siblings stay as they were)", [&] { a->removeFromSuperview(); }, {aFrame}, aFrame.insetBy(-2, -2)},
        {"added", [&] { root->addSubview(a); }, {aFrame}, aFrame.insetBy(-2, -2)},
        {"brought to the front", [&] { root->bringSubviewToFront(b.get()); }, {CGRectMake(120, 80, 50, 50)},
         CGRectMake(118, 78, 54, 54)},
        {"label text", [&] { label->setText("after"); }, {CGRectMake(20, 110, 100, 20)}, CGRectMake(18, 108, 104, 24)},
        {"a view asks for display", [&] { painted->colour = UIColor::redColor(); painted->setNeedsDisplay(); },
         {CGRectMake(150, 110, 30, 30)}, CGRectMake(148, 108, 34, 34)},
        {"a view asks to draw a part of itself anew", [&] { painted->setNeedsDisplayInRect(CGRectMake(5, 5, 10, 8)); },
         {CGRectMake(155, 115, 10, 8)}, CGRectMake(154, 114, 12, 10)},
        {"a view moved that asks for a part", [&] {
             // It moves up 10 points from y 110, so the old and new places together span y 100 to
             // 140. The small part asked for below must not narrow the damage of the move.
             painted->setFrame(CGRectMake(150, 100, 30, 30));
             painted->setNeedsDisplayInRect(CGRectMake(5, 5, 10, 8));
         },
         {CGRectMake(150, 100, 30, 40)}, CGRectMake(148, 98, 34, 44)},
        {"rotated", [&] { a->setTransform(CGAffineTransform::rotation(0.5)); }, {aFrame}, CGRectMake(0, -5, 62, 62)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        root->layoutIfNeeded();
        EXPECT_TRUE(covers(next(), c.must, c.within));
        // This also keeps the cases apart: damage left over here would be blamed on the next one.
        EXPECT_TRUE(next().empty()) << "damaged again with nothing changed";
    }
}

TEST_F(LayerDamage, ChangesNobodyCanSeeDamageNothing) {
    // Where a case first hides a view, next() uses up the damage of the hiding, so the check sees
    // just the change after it. Views stay hidden afterwards: the second case needs a as the first
    // one left it.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a hidden view's colour", [&] { a->setHidden(true), next(), a->setBackgroundColor(UIColor::blackColor()); }},
        {"a hidden view asks for display", [&] { a->setNeedsDisplay(); }},
        {"a view inside a hidden one moves", [&] { b->setHidden(true), next(), child->setFrame(CGRectMake(0, 0, 3, 3)); }},
        {"the label's own text again", [&] { label->setText("before"); }},
        {"the same colour again", [&] { painted->setBackgroundColor(std::nullopt); }},
    };
    for (const auto& [name, change] : cases) {
        change();
        EXPECT_TRUE(next().empty()) << name;
    }
}

// Siblings that change order change what shows where they overlap.
TEST_F(LayerDamage, ReorderedSiblingsDamageTheirOverlap) {
    auto over = damageBox(CGRectMake(30, 20, 40, 40), UIColor::blackColor());
    root->addSubview(over);
    // Uses up the damage of adding the view, which would hide that of the reordering.
    next();
    root->sendSubviewToBack(over.get());
    // a spans (10, 10) to (50, 40) and over spans (30, 20) to (70, 60). They share (30, 20) to
    // (50, 40), which turns from black to red.
    EXPECT_TRUE(covers(next(), CGRectMake(30, 20, 20, 20), CGRectMake(0, 0, 200, 160)));
}

// A shadow cast by everything a view holds changes with any of it, beyond the view's own bounds.
TEST_F(LayerDamage, AShadowOfTheWholeFollowsWhatChangesInside) {
    b->layer()->setShadowOpacity(1);
    b->layer()->setShadowRadius(2);
    b->layer()->setShadowOffset({0, 20});
    // Without a background of its own, b casts a shadow from child alone.
    b->setBackgroundColor(std::nullopt);
    next();
    child->setBackgroundColor(UIColor::blackColor());
    // The child at (125, 25) casts its shadow 20 points lower.
    EXPECT_TRUE(covers(next(), CGRectMake(125, 45, 10, 10), CGRectMake(0, 0, 200, 160)));
}

// A view that asks for display but is never drawn (nothing reached it) does not damage every frame,
// and a plain layer that keeps asking (nobody clears a layer's request) damages only on real change.
TEST_F(LayerDamage, RequestsForDisplayThatStayDoNotRepeat) {
    auto plain = CALayer::layer();
    plain->setFrame(CGRectMake(60, 100, 20, 20));
    plain->setBackgroundColor(UIColor::redColor());  // sets its request for good
    root->layer()->addSublayer(plain);
    EXPECT_FALSE(next().empty());
    EXPECT_TRUE(next().empty());

    painted->setNeedsDisplay();
    // Done by hand and not with next(), which would draw the view and so clear its request. The
    // first look returns damage; the second finds the same request still standing and must stay
    // empty.
    EXPECT_FALSE(tracker.damage(*root->layer()).empty());
    tracker.settle();  // not drawn
    EXPECT_TRUE(tracker.damage(*root->layer()).empty());
    tracker.settle();

    // A real change must still count, though the layer has been asking all along.
    plain->setBackgroundColor(UIColor::blueColor());
    EXPECT_TRUE(covers(next(), CGRectMake(60, 100, 20, 20), CGRectMake(58, 98, 24, 24)));
}

TEST_F(LayerDamage, AfterResetTheWholeTreeIsDamaged) {
    // Forgets what was seen, so the next look is like a first one, though nothing in the tree has
    // changed.
    tracker.reset();
    EXPECT_TRUE(covers(next(), CGRectMake(0, 0, 200, 160), CGRectMake(0, 0, 200, 160)));
    EXPECT_EQ(tracker.trackedLayers(), 6u);  // the root, four views and a subview
}

TEST(LayerDamageMerge, OverlappingAndTouchingPartsJoinAndTheCountIsCapped) {
    // The first two overlap and make (0, 0) to (15, 15). The third starts at x 16, one point
    // further, and still joins, which gives (0, 0) to (20, 15). The last is far off and stays
    // alone.
    std::vector<CGRect> rects = {CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 10, 10), CGRectMake(16, 0, 4, 4),
                                 CGRectMake(100, 100, 10, 10)};
    LayerDamageTracker::merge(rects);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], CGRectMake(0, 0, 20, 15));
    EXPECT_EQ(rects[1], CGRectMake(100, 100, 10, 10));

    std::vector<CGRect> many;
    // Twenty boxes in a zigzag with 40 points between neighbours, so they are too far apart to
    // touch; the limit of 4 is what forces them together.
    for (int i = 0; i < 20; ++i) many.push_back(CGRectMake(i * 50, (i % 2) * 50, 10, 10));
    LayerDamageTracker::merge(many, 4);
    EXPECT_EQ(many.size(), 4u);
    // Nothing is lost: every piece lies in a merged one.
    for (int i = 0; i < 20; ++i) {
        const CGRect piece = CGRectMake(i * 50, (i % 2) * 50, 10, 10);
        bool kept = false;
        // One merged part has to hold the whole piece; several covering it together would not
        // count.
        for (const CGRect& r : many) kept = kept || r.contains(piece);
        EXPECT_TRUE(kept) << i;
    }
}

// ---- Region drawing ----

// An ARGB picture of `w` × `h` pixels with a pattern in it, standing for an earlier frame.
struct RegionCanvas {
    // The pattern depends on the position alone, so two fresh canvases of one size are equal, and
    // an untouched one can stand for the earlier state of another. It mixes an opaque colour with
    // a half see-through one, in cairo's premultiplied form, so a draw that blends and a draw that
    // replaces leave different pixels.
    RegionCanvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), w(w), h(h) {
        auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = ((x / 7 + y / 5) % 2) ? 0xFF336699u : 0x80402010u;
                // Rows start stride bytes apart, which may be more than w × 4.
                std::memcpy(data + y * stride + x * 4, &p, 4);
            }
        // cairo has to be told of pixels written past it, or it may go on using what it knew
        // before.
        cairo_surface_mark_dirty(surface);
    }
    ~RegionCanvas() { cairo_surface_destroy(surface); }
    // The canvas owns its surface; a copy would destroy the same one twice.
    RegionCanvas(const RegionCanvas&) = delete;
    RegionCanvas& operator=(const RegionCanvas&) = delete;

    std::uint32_t at(int x, int y) const {
        // Finishes drawing that cairo may still hold back, so that the memory is up to date. x and
        // y must lie inside the picture.
        cairo_surface_flush(surface);
        std::uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
        return p;
    }

    cairo_surface_t* surface;
    int w, h;
};

// An opaque (RGB24) picture of `w` × `h` pixels with stripes, as video frames are.
std::shared_ptr<UIImage> opaqueFrame(int w, int h, std::uint32_t colour) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Three pixels wide and shifted from row to row, with one step in four white: at y 0,
            // x 0 to 2 are white and x 3 to 11 have the colour. A frame drawn a row or a few
            // pixels off would show in a comparison.
            const std::uint32_t p = (x / 3 + y) % 4 ? colour : 0x00FFFFFFu;
            std::memcpy(data + y * stride + x * 4, &p, 4);
        }
    cairo_surface_mark_dirty(surface);
    auto image = std::make_shared<UIImage>(surface, 1.0);
    // Gives up the reference from the creation. The picture is used after this, so it lives on the
    // one it holds itself.
    cairo_surface_destroy(surface);
    return image;
}

// The same frame as a maker that also writes it straight (B, G, R, 255), as frames from the kits do.
VideoFrameMaker writingFrame(int w, int h, std::uint32_t colour) {
    // Both functions below share this picture and keep it alive by their captures: the first hands
    // it out, the second copies its pixels to where the renderer wants them.
    auto image = opaqueFrame(w, h, colour);
    return VideoFrameMaker([image] { return image; }, w, h, [image, w, h](std::uint8_t* dst, std::ptrdiff_t stride) {
        cairo_surface_t* s = image->cairoSurface();
        cairo_surface_flush(s);
        for (int y = 0; y < h; ++y) {
            // Copied row by row, as the target's stride need not be the picture's.
            std::memcpy(dst + y * stride, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s),
                        static_cast<std::size_t>(w) * 4);
            // RGB24 leaves the fourth byte unused, and it is zero in these colours. In an ARGB
            // target it is the alpha, where zero would not be opaque.
            for (int x = 0; x < w; ++x) dst[y * stride + x * 4 + 3] = 255;
        }
        return true;
    });
}

struct RegionTree {
    const char* name;
    // Builds a fresh tree at each call, so no drawn state passes from one scale to the next.
    std::function<std::shared_ptr<UIView>()> make;
};

// The trees are 160 by 120 points, the size that the canvases and regions of the test below are
// made for. Words in brackets in a name tell which way of drawing the tree is meant to take, so a
// view added to it should not force another way.
std::vector<RegionTree> regionTrees() {
    return {
        {"upright boxes off whole pixels, pictures pixel for pixel (drawn straight onto the target)",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             // Edges at halves and quarters leave partly covered pixels, which must come out the
             // same from both kinds of draw.
             root->addSubview(damageBox(CGRectMake(10.5, 7.25, 50.3, 30.6), UIColor::redColor()));
             // Blue in the left half and green in the middle third of the right one. The rest
             // stays see-through, so what lies under the picture shows.
             const auto checks = [](CGFloat w, CGFloat h) {
                 UIGraphicsImageRendererFormat format;
                 // One pixel per point, so that the picture has exactly w × h pixels.
                 format.scale = 1;
                 return UIGraphicsImageRenderer(CGSizeMake(w, h), format).imageWithActions([&](UIGraphicsImageRendererContext& c) {
                     c.CGContext().setFillColorWithColor(UIColor::blueColor());
                     c.fillRect(CGRectMake(0, 0, w / 2, h));
                     c.CGContext().setFillColorWithColor(UIColor::greenColor());
                     c.fillRect(CGRectMake(w / 2, h / 3, w / 2, h / 3));
                 });
             };
             auto picture = CALayer::layer();
             picture->setFrame(CGRectMake(70, 20, 12, 9));
             picture->setContents(checks(12, 9));
             root->layer()->addSublayer(picture);
             auto video = std::make_shared<VideoFrameView>(CGRectMake(40, 60, 90, 45));
             video->displayFrame(VideoFrameMaker([frame = checks(90, 45)] { return frame; }));  // drawn by its drawRect
             root->addSubview(video);
             root->addSubview(damageBox(CGRectMake(100.25, 70.5, 20.5, 10.75), UIColor::redColor()));  // over the video
             return root;
         }},
        {"a wall of opaque frames, with boxes over them (drawn from the frames on)",
         [] {
             auto root = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));  // clear: the background shows
             const std::uint32_t colours[] = {0x00C03020u, 0x0020A040u, 0x002040C0u, 0x00808000u};
             // The tiles at (0, 0), (80, 0), (0, 60) and (80, 60) fill the root without gaps.
             for (int i = 0; i < 4; ++i) {
                 auto tile = std::make_shared<UIView>(CGRectMake((i % 2) * 80.0, (i / 2) * 60.0, 80, 60));
                 auto video = std::make_shared<VideoFrameView>(tile->bounds());
                 if (i == 3) video->setFrame(CGRectMake(0, 0, 70, 50));  // the tile's grey shows beside it
                 tile->setBackgroundColor(UIColor::grayColor());
                 const int fw = static_cast<int>(video->bounds().width()), fh = static_cast<int>(video->bounds().height());
                 // Tiles 0 and 2 can be written straight, while 1 and 3 have a picture alone, so
                 // both kinds stand side by side.
                 if (i % 2 == 0) video->displayFrame(writingFrame(fw, fh, colours[i]));  // written straight
                 else video->displayFrame(VideoFrameMaker([frame = opaqueFrame(fw, fh, colours[i])] { return frame; }));
                 tile->addSubview(video);
                 root->addSubview(tile);
             }
             auto picture = CALayer::layer();  // an opaque picture as a layer's contents, over two tiles
             picture->setFrame(CGRectMake(60, 10, 30, 20));
             picture->setContents(opaqueFrame(30, 20, 0x00102030u));
             root->layer()->addSublayer(picture);
             // It lies inside tile 0, whose frame must still be drawn under it, though the box
             // covers it.
             auto see = damageBox(CGRectMake(20.5, 30.25, 30, 20.5), UIColor::redColor().colorWithAlphaComponent(0.5));
             root->addSubview(see);  // see-through, over a frame
             root->addSubview(damageBox(CGRectMake(100, 90, 20, 10), UIColor::blueColor()));  // opaque, inside a frame
             return root;
         }},
        {"frames written straight in a see-through group and beside text (drawn off screen)",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto group = damageBox(CGRectMake(10, 10, 90, 70), UIColor::blueColor());
             // The group is drawn apart and then faded as one, so the frame inside it lands in a
             // picture in between and not on the target itself.
             group->setAlpha(0.6);
             auto inGroup = std::make_shared<VideoFrameView>(CGRectMake(5, 5, 60, 40));
             inGroup->displayFrame(writingFrame(60, 40, 0x00C03020u));
             group->addSubview(inGroup);
             root->addSubview(group);
             auto beside = std::make_shared<VideoFrameView>(CGRectMake(70, 60, 80, 50));
             beside->displayFrame(writingFrame(80, 50, 0x0020A040u));
             root->addSubview(beside);
             // It ends at y 70 and so lies over the top 10 points of beside, which starts at y 60.
             auto text = std::make_shared<UILabel>(CGRectMake(60, 50, 90, 20));
             text->setText("over a frame");
             root->addSubview(text);
             return root;
         }},
        {"shadow of the whole, cut by the region",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto card = damageBox(CGRectMake(30, 20, 60, 50), UIColor::redColor());
             card->layer()->setShadowOpacity(0.8);
             card->layer()->setShadowRadius(6);
             card->layer()->setShadowOffset({8, 12});
             // In the root it reaches to (110, 90), past the card's corner at (90, 70). The shadow
             // must take in that part outside the card's own bounds too.
             card->addSubview(damageBox(CGRectMake(40, 30, 40, 40), UIColor::blueColor()));  // spills out
             root->addSubview(card);
             return root;
         }},
        {"shadow of a path",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto card = damageBox(CGRectMake(40, 30, 50, 40), UIColor::greenColor());
             card->layer()->setShadowOpacity(1);
             card->layer()->setShadowRadius(4);
             card->layer()->setShadowOffset({-6, 10});
             // Five points wider than the card on all four sides, so a shadow drawn from the
             // card's own shape would differ.
             card->layer()->setShadowPath(UIBezierPath::bezierPathWithRoundedRect(CGRectMake(-5, -5, 60, 50), 10));
             root->addSubview(card);
             return root;
         }},
        {"shadows inside shadows",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             // The panel has no background, so its shadow comes from what it holds: the tile,
             // which casts a shadow of its own.
             auto panel = std::make_shared<UIView>(CGRectMake(20, 20, 100, 70));
             panel->layer()->setShadowOpacity(0.6);
             panel->layer()->setShadowRadius(5);
             panel->layer()->setShadowOffset({10, 10});
             auto tile = damageBox(CGRectMake(10, 10, 40, 30), UIColor::blueColor());
             tile->layer()->setShadowOpacity(1);
             tile->layer()->setShadowRadius(3);
             tile->layer()->setShadowOffset({12, 4});
             panel->addSubview(tile);
             root->addSubview(panel);
             return root;
         }},
        {"rounded corners that clip",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto clip = damageBox(CGRectMake(20, 20, 80, 60), UIColor::blueColor());
             clip->layer()->setCornerRadius(18);
             clip->setClipsToBounds(true);
             clip->layer()->setBorderWidth(3);
             clip->layer()->setBorderColor(UIColor::blackColor());
             // Sticks out over the rounded corner, where the clip has to cut it.
             clip->addSubview(damageBox(CGRectMake(-10, -10, 50, 50), UIColor::redColor()));
             root->addSubview(clip);
             return root;
         }},
        {"an opacity group over a picture",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto group = std::make_shared<UIView>(CGRectMake(10, 10, 120, 90));
             // The two boxes overlap. In a group, blue hides red there and the fading comes after;
             // faded one by one, red would show through blue.
             group->setAlpha(0.5);
             group->addSubview(damageBox(CGRectMake(0, 0, 70, 60), UIColor::redColor()));
             group->addSubview(damageBox(CGRectMake(40, 30, 70, 60), UIColor::blueColor()));
             auto picture = CALayer::layer();
             // A picture of 8 by 8 pixels stretched over 40 by 30 points and see-through in one
             // half. A draw cut by the region must still take the same source pixels as a whole
             // one.
             picture->setFrame(CGRectMake(60, 5, 40, 30));
             UIGraphicsImageRendererFormat format;
             format.scale = 1;
             picture->setContents(UIGraphicsImageRenderer(CGSizeMake(8, 8), format).imageWithActions([](UIGraphicsImageRendererContext& c) {
                 c.CGContext().setFillColorWithColor(UIColor::greenColor());
                 c.fillRect(CGRectMake(0, 0, 4, 8));
             }));
             group->layer()->addSublayer(picture);
             root->addSubview(group);
             return root;
         }},
        {"a rounded mask",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto masked = damageBox(CGRectMake(20, 10, 110, 90), UIColor::redColor());
             // Runs past the right edge of the masked view, while the oval cuts it further in.
             masked->addSubview(damageBox(CGRectMake(30, 30, 90, 20), UIColor::greenColor()));
             auto mask = CAShapeLayer::layer();
             mask->path = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(5, 5, 100, 80));
             masked->layer()->setMask(mask);
             root->addSubview(masked);
             return root;
         }},
        {"transforms and text",
         [] {
             auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
             auto turned = damageBox(CGRectMake(30, 30, 90, 40), UIColor::greenColor());
             // Turned, so its edges do not run along those of the region, and stretched unevenly,
             // which the text inside has to follow.
             turned->setTransform(CGAffineTransform::rotation(0.4).scaled(1.2, 0.8));
             auto text = std::make_shared<UILabel>(CGRectMake(5, 5, 80, 30));
             text->setText("Region 区域");
             text->setTextColor(UIColor::blackColor());
             turned->addSubview(text);
             root->addSubview(turned);
             return root;
         }},
    };
}

// Inside the region a region draw leaves exactly what a whole draw does; outside it leaves the earlier
// picture alone. The regions cut through shadows, groups, masks and turned views.
TEST(RegionRendering, MatchesAWholeDrawInsideAndLeavesTheRestAlone) {
    const std::vector<std::vector<CGRect>> regions = {
        {CGRectMake(50, 40, 30, 25)},                               // through the middle
        {CGRectMake(70, 60, 40, 40)},                               // where shadows fall
        {CGRectMake(0, 0, 35, 35), CGRectMake(100, 70, 60, 50)},    // two corners
        {CGRectMake(24.5, 17.25, 60.5, 11.5)},                      // not on whole pixels
        {CGRectMake(60, 0, 3, 120), CGRectMake(0, 90, 160, 2)},     // thin strips across everything
    };
    // At scale 2 the half points of the fourth region fall on whole pixels (24.5 becomes 49),
    // while its quarters become halves (17.25 becomes 34.5).
    for (const CGFloat scale : {1.0, 2.0}) {
        for (const auto& tree : regionTrees()) {
            auto root = tree.make();
            root->layoutIfNeeded();
            const int w = static_cast<int>(160 * scale), h = static_cast<int>(120 * scale);
            // whole and onBlack become the pictures to match, one drawn over the pattern and one
            // over black. earlier is not drawn on and keeps the pattern for the check outside the
            // region.
            RegionCanvas whole(w, h), onBlack(w, h), region(w, h), earlier(w, h);
            {
                CGContext ctx(whole.surface, scale);
                renderLayer(ctx, *root->layer());
            }
            {
                // Black first and then the tree: the picture that a region draw with a black
                // background must reach inside its region.
                cairo_t* cr = cairo_create(onBlack.surface);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                CGContext ctx(onBlack.surface, scale);
                renderLayer(ctx, *root->layer());
            }
            // Over what the canvas held, and over a background the region draw fills in.
            for (const auto& [rects, background] : [&] {
                     std::vector<std::pair<std::vector<CGRect>, std::optional<CGColor>>> runs;
                     // Each set of rectangles runs twice: with no background, where the pattern
                     // stays beneath the tree, and with black filled in.
                     for (const auto& rects : regions) {
                         runs.emplace_back(rects, std::nullopt);
                         runs.emplace_back(rects, CGColor::black());
                     }
                     return runs;
                 }()) {
                SCOPED_TRACE(::testing::Message() << tree.name << ", scale " << scale << ", " << rects.size()
                                                  << " rects from " << rects[0].minX() << "," << rects[0].minY()
                                                  << (background ? ", on black" : ""));
                const RegionCanvas& expected = background ? onBlack : whole;
                RegionCanvas canvas(w, h);
                {
                    CGContext ctx(canvas.surface, scale);
                    // No lookup of painted areas is given, so the renderer has to find out without
                    // one what reaches the region.
                    renderLayerInRects(ctx, *root->layer(), rects, nullptr, background);
                }
                int wrongInside = 0, touchedOutside = 0, firstX = -1, firstY = -1;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        bool inside = false;
                        // The region is widened to whole pixels: with an edge at x 24.5 and scale
                        // 1, pixel 24 counts as inside, since 25 > 24.5.
                        for (const CGRect& r : rects) {
                            // Whole device pixels the region touches.
                            inside = inside || (x + 1 > r.minX() * scale && x < r.maxX() * scale && y + 1 > r.minY() * scale &&
                                                y < r.maxY() * scale);
                        }
                        // Pixels must be equal to the bit; there is no tolerance for rounding.
                        if (inside && canvas.at(x, y) != expected.at(x, y)) {
                            // All wrong pixels are counted, but the first place alone is kept and
                            // three are printed, so a badly wrong draw does not flood the output.
                            if (wrongInside++ == 0) firstX = x, firstY = y;
                            if (wrongInside <= 3)
                                ADD_FAILURE() << x << "," << y << ": " << std::hex << canvas.at(x, y) << " where a whole draw has "
                                              << expected.at(x, y) << std::dec;
                        }
                        // This holds for the runs on black too: the background must not spill out
                        // of the region.
                        if (!inside && canvas.at(x, y) != earlier.at(x, y)) ++touchedOutside;
                    }
                }
                EXPECT_EQ(wrongInside, 0) << "first at " << firstX << "," << firstY;
                EXPECT_EQ(touchedOutside, 0);
            }
        }
    }
}

// A view that paints nowhere in the region is not asked to draw; one that does is.
TEST(RegionRendering, ViewsOutsideTheRegionDoNotDraw) {
    auto root = damageBox(CGRectMake(0, 0, 200, 100), UIColor::whiteColor());
    auto left = std::make_shared<DamagePaintedView>(CGRectMake(10, 10, 30, 30));
    auto right = std::make_shared<DamagePaintedView>(CGRectMake(150, 10, 30, 30));
    auto holder = std::make_shared<UIView>(CGRectMake(100, 50, 10, 10));  // small, but its subview reaches out
    // It lies at (10, 50) in the root, inside the region, while its holder at x 100 is outside.
    auto inHolder = std::make_shared<DamagePaintedView>(CGRectMake(-90, 0, 20, 20));
    holder->addSubview(inHolder);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{left, right, holder}) root->addSubview(v);
    RegionCanvas canvas(200, 100);
    CGContext ctx(canvas.surface, 1);
    renderLayerInRects(ctx, *root->layer(), {CGRectMake(0, 0, 50, 100)});
    EXPECT_EQ(left->draws, 1);
    EXPECT_EQ(right->draws, 0);
    EXPECT_EQ(inHolder->draws, 1) << "a subview outside its parent's bounds is still reached";
    // A region draw meets a view's request for display just as a whole draw does.
    EXPECT_FALSE(left->needsDisplay());

}

// Drawn straight onto the target (upright boxes only): a view on whole pixels whose edge lies on the
// region's paints nothing in it and is not asked to draw (a tile beside a changed tile of a wall), with
// or without the tracker's areas; one that reaches a pixel in draws.
TEST(RegionRendering, AViewWhoseEdgeLiesOnTheRegionsIsNotAskedToDraw) {
    // Promises to draw upright boxes alone, which lets the tree be drawn straight onto the target,
    // the way this test is about.
    struct Upright : DamagePaintedView {
        using DamagePaintedView::DamagePaintedView;
        bool drawsOnlyUprightBoxes() const override { return true; }
    };
    for (const bool withAreas : {false, true}) {
        SCOPED_TRACE(withAreas ? "with the tracker's areas" : "without");
        auto root = damageBox(CGRectMake(0, 0, 200, 100), UIColor::whiteColor());
        // The region is (0, 0) to (50, 40). beside starts at its right edge and below at its lower
        // one, while into starts at y 39 and reaches one row in.
        auto beside = std::make_shared<Upright>(CGRectMake(50, 0, 30, 30));
        auto below = std::make_shared<Upright>(CGRectMake(0, 40, 50, 20));
        auto into = std::make_shared<Upright>(CGRectMake(10, 39, 20, 20));
        for (const auto& v : {beside, below, into}) root->addSubview(v);
        LayerDamageTracker tracker;
        // The tracker looks at the tree first, as in a host's frame, before it is asked for its
        // areas.
        tracker.damage(*root->layer());
        RegionCanvas canvas(200, 100);
        CGContext ctx(canvas.surface, 1);
        renderLayerInRects(ctx, *root->layer(), {CGRectMake(0, 0, 50, 40)},
                           withAreas ? tracker.paintedAreas(*root->layer()) : PaintedAreaLookup{});
        EXPECT_EQ(beside->draws, 0);
        EXPECT_EQ(below->draws, 0);
        EXPECT_EQ(into->draws, 1);
        EXPECT_EQ(canvas.at(20, 39), 0xFF00FF00u) << "the pixel it reaches is its own";
    }
}

// Drawn straight onto the target (upright boxes only): a video frame beside the region (its edge on the
// region's) is neither written nor made for it; a region through it makes its picture, one around it
// writes it straight.
TEST(RegionRendering, AFrameBesideTheRegionIsNotMadeForIt) {
    auto root = damageBox(CGRectMake(0, 0, 200, 100), UIColor::whiteColor());
    RegionCanvas canvas(200, 100);
    CGContext ctx(canvas.surface, 1);
    int made = 0;
    auto video = std::make_shared<VideoFrameView>(CGRectMake(60, 50, 40, 30));
    const VideoFrameMaker writing = writingFrame(40, 30, 0x00336699u);
    // Counts the times the picture is asked for. The writing is passed on uncounted, as the view
    // keeps that number itself.
    video->displayFrame(VideoFrameMaker(
        [&made, writing] {
            ++made;
            return writing();
        },
        40, 30, [writing](std::uint8_t* dst, std::ptrdiff_t stride) { return writing.write(dst, stride); }));
    root->addSubview(video);
    // This region ends at x 60, just where the frame begins.
    renderLayerInRects(ctx, *root->layer(), {CGRectMake(0, 50, 60, 30)});
    EXPECT_EQ(made, 0);
    EXPECT_EQ(video->framesWrittenStraight(), 0u);
    // From (55, 40) to (105, 90), it holds the whole frame, so the pixels can be written without
    // making the picture.
    renderLayerInRects(ctx, *root->layer(), {CGRectMake(55, 40, 50, 50)});
    EXPECT_EQ(video->framesWrittenStraight(), 1u);
    EXPECT_EQ(made, 0);
    // It ends at x 70 and cuts the frame. A write of the whole frame would go past the region, so
    // the picture is made and painted within it.
    renderLayerInRects(ctx, *root->layer(), {CGRectMake(50, 50, 20, 30)});
    EXPECT_EQ(made, 1);
}

// What an opaque frame hides is not drawn where it hides it (a view under a frame draws at most beside
// it), yet counts as drawn; the region still matches a whole draw.
TEST(RegionRendering, WhatAnOpaqueFrameHidesIsNotDrawn) {
    struct UprightPaintedView : DamagePaintedView {
        using DamagePaintedView::DamagePaintedView;
        bool drawsOnlyUprightBoxes() const override { return true; }
        void drawRect(CGContext& context, CGRect rect) override {
            // Where it may paint, on the device.
            cairo_t* cr = context.cairo();
            cairo_save(cr);
            // Clip extents come in the current coordinates, so the transform is taken off to get
            // device pixels. The save and restore around it give the transform back to the drawing
            // below.
            cairo_identity_matrix(cr);
            double x1, y1, x2, y2;
            cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
            cairo_restore(cr);
            drawnIn.push_back(CGRectMake(x1, y1, x2 - x1, y2 - y1));
            DamagePaintedView::drawRect(context, rect);
        }
        // The device area of its draws inside `box`.
        double areaIn(const CGRect& box) const {
            double a = 0;
            // Areas are added up and not joined: a place drawn twice counts twice, so the exact
            // sum expected below rules that out as well.
            for (const CGRect& r : drawnIn) {
                const CGRect both = r.intersection(box);
                if (!both.isNull()) a += both.width() * both.height();
            }
            return a;
        }
        std::vector<CGRect> drawnIn;
    };
    auto root = damageBox(CGRectMake(0, 0, 200, 100), UIColor::whiteColor());
    auto under = std::make_shared<UprightPaintedView>(CGRectMake(10, 10, 80, 60));
    auto wider = std::make_shared<UprightPaintedView>(CGRectMake(110, 10, 80, 60));
    auto video = std::make_shared<VideoFrameView>(CGRectMake(10, 10, 80, 60));
    auto narrow = std::make_shared<VideoFrameView>(CGRectMake(120, 20, 60, 40));  // leaves a rim of `wider`
    video->displayFrame(VideoFrameMaker([frame = opaqueFrame(80, 60, 0x00336699u)] { return frame; }));
    narrow->displayFrame(VideoFrameMaker([frame = opaqueFrame(60, 40, 0x00996633u)] { return frame; }));
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{under, wider, video, narrow}) root->addSubview(v);
    root->layoutIfNeeded();
    RegionCanvas whole(200, 100), canvas(200, 100);
    {
        CGContext ctx(whole.surface, 1);
        renderLayer(ctx, *root->layer());
    }
    // The whole draw has filled these lists and met the requests. Emptying the lists and asking
    // again makes sure that the checks below see the region draw alone.
    under->drawnIn.clear();
    wider->drawnIn.clear();
    under->setNeedsDisplay();
    wider->setNeedsDisplay();
    {
        CGContext ctx(canvas.surface, 1);
        // The white root covers the canvas, so the black does not show and the result can be
        // compared with whole, which was drawn over the pattern.
        renderLayerInRects(ctx, *root->layer(), {CGRectMake(0, 0, 200, 100)}, nullptr, CGColor::black());
    }
    // The frame has the same place and size as under, so nothing is left of it to draw.
    EXPECT_EQ(under->areaIn(CGRectMake(10, 10, 80, 60)), 0);
    // It still counts as drawn; otherwise it would go on asking for as long as the frame hides it.
    EXPECT_FALSE(under->needsDisplay());
    EXPECT_EQ(wider->areaIn(CGRectMake(120, 20, 60, 40)), 0);
    // 4800 - 2400 = 2400, a rim 10 points wide around the frame. The recorded boxes add up to
    // exactly this, so the rim must be drawn in pieces and not as one box with a hole.
    EXPECT_EQ(wider->areaIn(CGRectMake(110, 10, 80, 60)), 80 * 60 - 60 * 40) << "its rim shows";
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) wrong += canvas.at(x, y) != whole.at(x, y);
    EXPECT_EQ(wrong, 0);
}

// A frame written straight into the drawing leaves what painting its picture leaves; where that could
// differ (scaled, off whole pixels, cut by a clip, under alpha) the picture is painted instead.
TEST(RegionRendering, FramesWrittenStraightMatchTheirPictures) {
    struct Placement {
        const char* name;
        CGFloat scale;
        CGRect frame;         // of the video view in its holder
        bool holderClips;     // the holder (60 × 40 at 20, 20) cuts the frame
        CGFloat holderAlpha;  // a see-through holder draws as a group
        // Whether the frame is expected to be written straight in this place.
        bool written;
    };
    // The frame is 50 by 30 pixels. At scale 2 it covers 100 by 60 and has to be enlarged; in the
    // last placement it would reach x 80 in a holder 60 wide. The see-through group still allows
    // writing, because the fading comes after the group is drawn.
    const Placement placements[] = {
        {"on whole pixels", 1, CGRectMake(10, 10, 50, 30), false, 1, true},
        {"in a see-through group", 1, CGRectMake(10, 10, 50, 30), false, 0.5, true},
        {"at two pixels per point", 2, CGRectMake(10, 10, 50, 30), false, 1, false},
        {"off whole pixels", 1, CGRectMake(10.5, 10, 50, 30), false, 1, false},
        {"cut by its holder", 1, CGRectMake(30, 20, 50, 30), true, 1, false},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name);
        // Builds the same tree for either maker and returns how many frames were written, so the
        // two canvases differ by the way of drawing alone.
        const auto draw = [&](VideoFrameMaker maker, RegionCanvas& canvas) {
            auto root = damageBox(CGRectMake(0, 0, 120, 90), UIColor::whiteColor());
            auto holder = damageBox(CGRectMake(20, 20, 60, 40), UIColor::greenColor());
            holder->setClipsToBounds(p.holderClips);
            holder->setAlpha(p.holderAlpha);
            auto video = std::make_shared<VideoFrameView>(p.frame);
            video->displayFrame(std::move(maker));
            holder->addSubview(video);
            root->addSubview(holder);
            root->layoutIfNeeded();
            CGContext ctx(canvas.surface, p.scale);
            renderLayer(ctx, *root->layer());
            return video->framesWrittenStraight();
        };
        const int w = static_cast<int>(120 * p.scale), h = static_cast<int>(90 * p.scale);
        RegionCanvas straight(w, h), painted(w, h);
        EXPECT_EQ(draw(writingFrame(50, 30, 0x00336699u), straight) == 1, p.written);
        // This maker has no writer, so its frame has to be painted; the result is the reference
        // for the other canvas.
        EXPECT_EQ(draw(VideoFrameMaker([image = opaqueFrame(50, 30, 0x00336699u)] { return image; }), painted), 0u);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) wrong += straight.at(x, y) != painted.at(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// A wall of video frames drawn from each frame's damage over the last frame, as a window host draws it
// (over black, only the changed parts of the joined damage drawn again), makes the same picture as
// drawing it all anew; a tile that only joined the damage is not written again.
TEST(RegionRendering, AWallOfFramesDrawnFromItsChangesMatchesWholeFrames) {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 120, 60));
    std::vector<std::shared_ptr<VideoFrameView>> tiles;
    for (int i = 0; i < 6; ++i) {
        tiles.push_back(std::make_shared<VideoFrameView>(CGRectMake((i % 3) * 40.0, (i / 3) * 30.0, 40, 30)));
        // A different shade for each tile, so that a frame put in the wrong place would show.
        tiles.back()->displayFrame(writingFrame(40, 30, 0x00100000u * static_cast<std::uint32_t>(i + 1)));
        root->addSubview(tiles.back());
    }
    auto box = damageBox(CGRectMake(85, 35, 20, 15), UIColor::redColor());  // inside the last tile
    root->addSubview(box);
    // The views count up over their lives, so the writes of a step are the difference between
    // before and after it.
    const auto written = [&] {
        std::size_t n = 0;
        for (const auto& t : tiles) n += t->framesWrittenStraight();
        return n;
    };
    const auto newFrame = [&](int i, std::uint32_t colour) { tiles[i]->displayFrame(writingFrame(40, 30, colour)); };
    struct Step {
        const char* name;
        std::function<void()> change;
        int writes;  // frames written again (-1: not counted)
    };
    // Steps build on each other. Tiles are numbered in rows of three, 40 by 30 each. The L of 0, 1
    // and 3 has the box (0, 0) to (80, 60), which takes in tile 4 as well; three writes and not
    // four show that tile 4 was left alone. The moved box covers (30, 20) to (50, 35), where tiles
    // 0, 1, 3 and 4 meet.
    const std::vector<Step> steps = {
        {"first frame", [] {}, -1},
        {"an L of three tiles (joined into a box of four)", [&] {
             newFrame(0, 0x00336699u), newFrame(1, 0x00663399u), newFrame(3, 0x00996633u);
         }, 3},
        {"the box moved over four tiles (drawn from their pictures there)", [&] { box->setFrame(CGRectMake(30, 20, 20, 15)); },
         -1},
        {"the tile it left hidden: black shows", [&] { tiles[5]->setHidden(true); }, 0},
        {"a tile beside the box", [&] { newFrame(2, 0x00654321u); }, 1},
    };
    LayerDamageTracker tracker;
    // Kept over all the steps: what a step does not draw must still be right from the ones before.
    // The first step damages the whole root and so replaces the starting pattern.
    RegionCanvas frame(120, 60);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        root->layoutIfNeeded();
        // Has to come before the draw, which needs these rectangles, and before the tracker is
        // asked for its areas and changed parts.
        const auto damage = tracker.damage(*root->layer());
        const std::size_t before = written();
        {
            CGContext ctx(frame.surface, 1);
            // The damage may be wider than what changed. The changed parts let the renderer leave
            // out an unchanged tile inside it; they are read from the tracker here, before settle
            // ends the frame.
            renderLayerInRects(ctx, *root->layer(), damage, tracker.paintedAreas(*root->layer()), CGColor::black(),
                               &tracker.changedParts());
        }
        tracker.settle();
        if (step.writes >= 0) {
            EXPECT_EQ(written() - before, static_cast<std::size_t>(step.writes));
        }
        RegionCanvas whole(120, 60);
        {
            // The root has no background, so black shows where a tile is hidden; the reference
            // needs the same black as the region draw fills in.
            cairo_t* cr = cairo_create(whole.surface);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            CGContext ctx(whole.surface, 1);
            renderLayer(ctx, *root->layer());
        }
        int wrong = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) wrong += frame.at(x, y) != whole.at(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// The damage of each change, drawn over the last frame, makes the same picture as drawing it all anew.
TEST(RegionRendering, FramesDrawnFromDamageMatchWholeFrames) {
    auto root = damageBox(CGRectMake(0, 0, 160, 120), UIColor::whiteColor());
    auto card = damageBox(CGRectMake(20, 20, 50, 40), UIColor::redColor());
    card->layer()->setShadowOpacity(0.7);
    card->layer()->setShadowRadius(4);
    card->layer()->setShadowOffset({6, 8});
    auto inner = damageBox(CGRectMake(10, 10, 20, 15), UIColor::blueColor());
    card->addSubview(inner);
    auto text = std::make_shared<UILabel>(CGRectMake(80, 80, 70, 20));
    text->setText("one");
    auto faded = damageBox(CGRectMake(90, 10, 50, 50), UIColor::greenColor());
    faded->setAlpha(0.6);
    auto masked = damageBox(CGRectMake(70, 60, 50, 40), UIColor::redColor());
    // Kept at hand so that a later step can change the path in place. The tracker then has to
    // notice the new shape without a call to setMask.
    auto oval = CAShapeLayer::layer();
    oval->path = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(0, 0, 50, 40));
    masked->layer()->setMask(oval);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{card, text, faded, masked}) root->addSubview(v);

    // The steps add up on one tree, so their order matters: the card has moved before its shadow
    // grows, and inner is hidden before it comes back turned. Each change touches a different
    // source of damage, such as a shadow, an opacity, a mask or the order of drawing.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"first frame", [] {}},
        {"inner recoloured", [&] { inner->setBackgroundColor(UIColor::blackColor()); }},
        {"card moved", [&] { card->setFrame(CGRectMake(40, 50, 50, 40)); }},
        {"text", [&] { text->setText("two, longer"); }},
        {"faded more", [&] { faded->setAlpha(0.3); }},
        {"inner hidden", [&] { inner->setHidden(true); }},
        {"card's shadow grows", [&] { card->layer()->setShadowRadius(8); }},
        {"faded removed", [&] { faded->removeFromSuperview(); }},
        {"the mask's shape", [&] { oval->path = UIBezierPath::bezierPathWithRect(CGRectMake(10, 10, 20, 20)); }},
        {"raised above the card", [&] { masked->layer()->setZPosition(-1), card->layer()->setZPosition(1); }},
        {"inner shown, turned", [&] { inner->setHidden(false), inner->setTransform(CGAffineTransform::rotation(0.7)); }},
    };
    LayerDamageTracker tracker;
    RegionCanvas frame(160, 120);
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        root->layoutIfNeeded();
        const auto damage = tracker.damage(*root->layer());
        {
            // The draw below is given no background, so the old pixels have to be cleared first.
            // Otherwise the card's shadow and the faded view would be laid over their earlier
            // selves and grow denser with each step.
            cairo_t* cr = cairo_create(frame.surface);
            for (const CGRect& r : damage) cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_fill(cr);
            cairo_destroy(cr);
            CGContext ctx(frame.surface, 1);
            // The tracker's areas leave out what misses the damage, as a host draws.
            renderLayerInRects(ctx, *root->layer(), damage, tracker.paintedAreas(*root->layer()));
        }
        tracker.settle();
        RegionCanvas whole(160, 120);
        {
            // The reference starts from clear pixels, as the damaged parts of frame do, and not
            // from the canvas pattern.
            cairo_t* cr = cairo_create(whole.surface);
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_destroy(cr);
            CGContext ctx(whole.surface, 1);
            renderLayer(ctx, *root->layer());
        }
        int wrong = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) wrong += frame.at(x, y) != whole.at(x, y);
        // frame is carried on, so a place that a step's damage missed is caught here, against a
        // picture drawn anew from the same tree.
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace qvt
