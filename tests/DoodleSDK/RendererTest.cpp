/*
 * Draws strokes, shapes, text and pictures through QVTDrawView and probes pixels of the result.
 * The fixture owns the line list and gives the view its address, so a line pushed by add() or
 * removed by clear() shows in the next snapshot. Lines carry a stored draw rectangle, which the
 * tests recompute after changing points or size. Picture tests swap in a fake loader and reach the
 * retries by moving the test clock. The second fixture compares a partial redraw with the whole
 * picture.
 */
#include "DoodleSDK/Model/QVTDoodleViewModel.h"
#include "DoodleSDK/View/QVTDrawView.h"
#include "Platform/Graphics/UIGraphics.h"
#include "DoodleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// A picture loader that answers when the test says so.
struct FakeLoader : QVTDoodleImageLoader {
    std::vector<std::string> urls;
    std::vector<std::function<void(std::shared_ptr<UIImage>, const std::string&)>> pending;
    void loadImage(const std::string& url, std::function<void(std::shared_ptr<UIImage>, const std::string&)> done) override {
        urls.push_back(url);
        pending.push_back(std::move(done));
    }
    void answer(std::shared_ptr<UIImage> image) {
        // The callback leaves the queue before it runs, so a load started from inside it can
        // append to pending without disturbing the call in progress. A request must be waiting,
        // since front() on an empty vector is undefined.
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(image), image ? "" : "HTTP 404");
    }
};

std::shared_ptr<UIImage> solid(CGColor color) {
    UIGraphicsImageRendererFormat format;
    format.scale = 1;
    return UIGraphicsImageRenderer({20, 10}, format).imageWithActions([&](UIGraphicsImageRendererContext& ctx) {
        ctx.CGContext().setFillColorWithColor(color);
        ctx.CGContext().fillRect({{0, 0}, {20, 10}});
    });
}

class RendererTest : public testing::ClockTest {
protected:
    RendererTest() {
        view->setContentSize({200, 200});
        view->setAllLines(&lines);
    }

    QVTLinePtr add(std::int32_t drawType, std::vector<CGPoint> points, std::int32_t width = 4, std::int32_t color = 0xFF0000) {
        auto line = testing::makeLine(1, static_cast<std::int32_t>(lines.size() + 1));
        line->drawType = drawType;
        // The sender's board is as large as the view, so the scale is 1 and stored coordinates,
        // line widths and probed pixels share one unit.
        line->originSuperWidth = 200;
        line->originSuperHeight = 200;
        line->lineWidth = width;
        line->strokeColor = color;
        for (auto p : points) line->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
        // The rectangle is computed from what the line holds now. Tests that set grapWidth or
        // grapHeight afterwards call this again, because the size was not known here.
        store.updateDrawRectOfLineObject(line, kQVTUpdateWhole, view->contentBounds());
        lines.push_back(line);
        return line;
    }

    std::shared_ptr<UIImage> snapshot() {
        auto png = view->snapshotPNG();
        return UIImage::imageWithData(png);
    }

    // The margins absorb small rounding. An edge pixel half covered by red is about (255, 128,
    // 128) and counts as neither white nor red, so probes should stay clear of edges.
    static bool isWhite(UIImage::Pixel p) { return p.r > 240 && p.g > 240 && p.b > 240; }
    static bool isRed(UIImage::Pixel p) { return p.r > 200 && p.g < 60 && p.b < 60; }

    QVTDoodleViewModel store;
    std::vector<QVTLinePtr> lines;
    // Declared after lines, so the fixture lets go of the view before the vector it points to is
    // destroyed.
    std::shared_ptr<QVTDrawView> view = QVTDrawView::create();
};

TEST_F(RendererTest, ScalesPointsWidthsAndFonts) {
    auto line = testing::makeLine(1, 1);
    line->originSuperWidth = 2000;
    line->lineWidth = 6;
    view->setContentSize({1000, 800});
    EXPECT_EQ(view->getRealPointWithOriginPoint({400, 300}, *line), (CGPoint{200, 150}));
    view->setContentOffset({0, 100});
    // The offset is subtracted after scaling by 1000 / 2000: 300 * 0.5 - 100 = 50. Subtracting it
    // first would give 100.
    EXPECT_EQ(view->getRealPointWithOriginPoint({400, 300}, *line), (CGPoint{200, 50}));
    EXPECT_EQ(view->getRealWidthWithLineObject(*line), 3);
    view->absoluteLineWidth = true;
    EXPECT_EQ(view->getRealWidthWithLineObject(*line), 6);
    line->originSuperWidth = 1000;
    line->fontSize = 18;
    // With both widths at 1000 the scale is 1, which leaves a factor of 4/3 on the font size: 18 *
    // 4 / 3 = 24.
    EXPECT_DOUBLE_EQ(view->getRealFontSizeWithLineObject(*line), 24);
}

TEST_F(RendererTest, PenDotRuleAndSmoothedStroke) {
    // Two points half a unit apart come out as a dot as wide as the pen: width 20 gives a radius
    // of 10 around (50, 50), so x = 57 is covered and 63 is not.
    add(kQVTDrawTypePen, {{50, 50}, {50.5, 50.5}}, 20);
    add(kQVTDrawTypePen, {{20, 150}, {100, 150}, {180, 150}}, 6);
    auto image = snapshot();
    EXPECT_TRUE(isRed(image->pixelAt(50, 50)));
    EXPECT_TRUE(isRed(image->pixelAt(57, 50)));
    EXPECT_TRUE(isWhite(image->pixelAt(63, 50)));
    EXPECT_TRUE(isRed(image->pixelAt(100, 150)));
    EXPECT_TRUE(isWhite(image->pixelAt(100, 158)));
}

TEST_F(RendererTest, ArrowBarbsAndDottedLines) {
    // The shaft is 2 wide and covers y from 59 to 61, so red at y = 56 has to come from the head.
    add(kQVTDrawTypeArrow, {{20, 60}, {180, 60}}, 2);
    add(kQVTDrawTypeDottedLine, {{0, 150}, {200, 150}}, 4);
    auto image = snapshot();
    EXPECT_TRUE(isRed(image->pixelAt(170, 56)));  // inside the head
    EXPECT_TRUE(isWhite(image->pixelAt(100, 56)));  // beside the shaft
    EXPECT_TRUE(isRed(image->pixelAt(6, 150)));    // dash 0..12
    EXPECT_TRUE(isWhite(image->pixelAt(13, 150)));  // gap 12..15
    EXPECT_TRUE(isRed(image->pixelAt(20, 150)));    // next dash
}

TEST_F(RendererTest, ShapesOnAZeroWidthBoardDrawNothing) {
    auto rect = add(kQVTDrawTypeRectangle, {{100, 100}}, 4);
    rect->grapWidth = 100;
    rect->grapHeight = 60;
    store.updateDrawRectOfLineObject(rect, kQVTUpdateWhole, view->contentBounds());
    auto broken = add(kQVTDrawTypePen, {{10, 10}, {100, 100}}, 4);
    broken->originSuperWidth = 0;
    // Set by hand to the whole board, so the stroke cannot be missing merely because its rectangle
    // lies outside the drawn area. Its diagonal would pass through (30, 30), which the outline of
    // the other shape does not touch.
    broken->drawRect = view->contentBounds();
    auto image = snapshot();
    EXPECT_TRUE(isRed(image->pixelAt(50, 100)));  // left edge of the rectangle
    EXPECT_TRUE(isWhite(image->pixelAt(100, 100)));
    EXPECT_TRUE(isWhite(image->pixelAt(30, 30)));
}

TEST_F(RendererTest, PicturePlaceholderThenImageWithBoundedRetries) {
    auto loader = std::make_shared<FakeLoader>();
    view->imageLoader = loader;
    auto picture = add(kQVTDrawTypeImage, {{100, 100}});
    picture->grapWidth = 80;
    picture->grapHeight = 40;
    picture->imageUrl = "http://127.0.0.1/p.png";
    store.updateDrawRectOfLineObject(picture, kQVTUpdateWhole, view->contentBounds());
    // Drawing is what starts the first request. The picture is centred on its point and spans x
    // from 60 to 140, so 70 lies inside it and 50 outside.
    auto image = snapshot();
    // The bundled loading picture (its pale blue-grey ground) fills the picture's place.
    auto ground = image->pixelAt(70, 100);
    EXPECT_NEAR(ground.r, 0xEE, 3);
    EXPECT_NEAR(ground.b, 0xF5, 3);
    EXPECT_TRUE(isWhite(image->pixelAt(50, 100)));
    ASSERT_EQ(loader->urls.size(), 1u);

    // Failures retry after 2, 4, 8 and 16 s, then stop.
    for (int attempt = 1; attempt < QVTDrawView::kMaxPictureAttempts; ++attempt) {
        loader->answer(nullptr);
        // The wait doubles with each failure: 2 * (1 << 0) = 2 s after the first, 2 * (1 << 3) =
        // 16 s after the fourth. The next request comes from the timer alone, with no drawing in
        // between.
        advance(QVTDrawView::kPictureRetryDelay * (1 << (attempt - 1)));
        ASSERT_EQ(loader->urls.size(), static_cast<std::size_t>(attempt + 1));
    }
    loader->answer(solid({0, 0, 1, 1}));
    // The arrival has to mark the view for display, or the placeholder could stay until something
    // else caused a redraw.
    EXPECT_TRUE(view->needsDisplay());
    image = snapshot();
    auto center = image->pixelAt(100, 100);
    EXPECT_GT(center.b, 200);
    EXPECT_LT(center.r, 40);
}

TEST_F(RendererTest, PictureAddressesOtherThanHttpAreNotLoaded) {
    auto loader = std::make_shared<FakeLoader>();
    view->imageLoader = loader;
    auto picture = add(kQVTDrawTypeImage, {{100, 100}});
    picture->grapWidth = 80;
    picture->grapHeight = 40;
    picture->imageUrl = "file:///etc/passwd";
    store.updateDrawRectOfLineObject(picture, kQVTUpdateWhole, view->contentBounds());
    snapshot();
    EXPECT_TRUE(loader->urls.empty());
    // No timer either: an address that is turned down must not enter the retry cycle.
    EXPECT_EQ(clock_->pendingTimers(), 0u);
}

TEST_F(RendererTest, TextPlainAndExtendedWithAHugeBox) {
    auto text = add(kQVTDrawTypeText, {{40, 40}}, 1, 0x000000);
    text->text = "Hi";
    text->fontSize = 30;
    // The points are the position, the second letter's offset, a box height of 1e9 and the end
    // marker. The snapshot has to finish with such a height in the list; these letters start at y
    // = 150, below the window counted here.
    auto huge = add(kQVTDrawTypeText, {{10, 150}, {12, 0}, {0, 1e9}, {29999, 29999}}, 1, 0x000000);
    huge->text = "ab";
    huge->fontSize = 12;
    auto image = snapshot();
    int dark = 0;
    for (int y = 40; y < 90; ++y)
        for (int x = 40; x < 100; ++x) dark += image->pixelAt(x, y).r < 100;
    EXPECT_GT(dark, 20);
}

TEST_F(RendererTest, TriangleEllipseAndArcOutlines) {
    auto triangle = add(kQVTDrawTypeTriangle, {{100, 100}});  // apex (100, 70), base from 60 to 140 at 130
    triangle->grapWidth = 80;
    triangle->grapHeight = 60;
    store.updateDrawRectOfLineObject(triangle, kQVTUpdateWhole, view->contentBounds());
    struct Probe {
        const char* where;
        CGPoint at;
        bool red;
    };
    auto expectPixels = [&](const std::vector<Probe>& probes) {
        auto image = snapshot();
        for (const auto& p : probes)
            EXPECT_EQ(isRed(image->pixelAt(int(p.at.x), int(p.at.y))), p.red) << p.where;
    };
    expectPixels({{"base", {100, 130}, true}, {"apex", {100, 71}, true}, {"left side", {80, 100}, true},
                  {"inside", {100, 110}, false}, {"outside", {60, 80}, false}});

    // The view points at this same vector, so clearing it leaves an empty board for the next
    // shape.
    lines.clear();
    auto ellipse = add(kQVTDrawTypeEllipse, {{100, 100}});  // inscribed in (40, 70)-(160, 130)
    ellipse->grapWidth = 120;
    ellipse->grapHeight = 60;
    store.updateDrawRectOfLineObject(ellipse, kQVTUpdateWhole, view->contentBounds());
    expectPixels({{"left end", {41, 100}, true}, {"top", {100, 71}, true}, {"centre", {100, 100}, false},
                  {"box corner", {44, 74}, false}});

    lines.clear();
    auto arc = add(kQVTDrawTypeArc, {{100, 100}, {50, 0}});  // radius 50, from 0° to 90° anticlockwise
    arc->imageUrl = "0_90";
    // At 45 degrees on a radius of 50 the offset is 50 * 0.707 = 35.4 both ways, and up means a
    // smaller y, hence (135, 65).
    expectPixels({{"45 degrees up", {135, 65}, true}, {"start", {149, 100}, true}, {"45 degrees down", {135, 135}, false},
                  {"opposite side", {50, 100}, false}});
    arc->imageUrl = "0_90_1";  // not two angles: nothing
    expectPixels({{"45 degrees up", {135, 65}, false}});
}

TEST_F(RendererTest, ExtendedTextDrawsEachLetterAtItsOffsetInTheBoxHeight) {
    // "ab": a at (20, 20), b 70 further right, letters 40 high, the marker last.
    auto text = add(kQVTDrawTypeText, {{20, 20}, {70, 0}, {0, 40}, {29999, 29999}}, 1, 0x000000);
    text->text = "ab";
    text->fontSize = 10;  // the box height decides, not this
    auto image = snapshot();
    auto dark = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += image->pixelAt(x, y).r < 100;
        return n;
    };
    // The box spans y from 20 to 60. Counting to 70 and expecting blank from 75 keeps small
    // differences in glyph placement from deciding the result.
    EXPECT_GT(dark(20, 60, 20, 70), 40);   // a
    EXPECT_GT(dark(90, 130, 20, 70), 40);  // b
    EXPECT_EQ(dark(62, 88, 20, 70), 0);    // nothing between them
    EXPECT_EQ(dark(0, 200, 75, 200), 0);   // nor below the box
}

// A part redrawn over a finished picture must come out exactly as the whole picture drawn at once,
// although pieces of long lines outside the part are skipped.
class PartRedrawTest : public RendererTest {
protected:
    // Draws the full page, wipes the part to white and draws just that part again. A piece wrongly
    // skipped in the second pass then leaves a white hole instead of being hidden by the first.
    // Given the whole board as the part, it yields the reference picture.
    std::shared_ptr<UIImage> redrawPart(CGRect part) {
        UIGraphicsImageRendererFormat format;
        format.scale = 1;
        return UIGraphicsImageRenderer({200, 200}, format).imageWithActions([&](UIGraphicsImageRendererContext& ctx) {
            auto& cg = ctx.CGContext();
            cg.setFillColorWithColor({1, 1, 1, 1});
            cg.fillRect({{0, 0}, {200, 200}});
            view->drawRect(cg, {{0, 0}, {200, 200}});
            cg.setFillColorWithColor({1, 1, 1, 1});
            cg.fillRect(part);
            view->drawRect(cg, part);
        });
    }
    // Pixels of `part` that differ between the two pictures by more than the rasteriser's rounding
    // under a clip (a skipped piece differs by a whole colour).
    static int differing(const UIImage& a, const UIImage& b, CGRect part) {
        int count = 0;
        for (int y = int(part.minY()); y < int(part.maxY()); ++y)
            for (int x = int(part.minX()); x < int(part.maxX()); ++x) {
                const auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
                count += std::abs(p.r - q.r) > 48 || std::abs(p.g - q.g) > 48 || std::abs(p.b - q.b) > 48;
            }
        return count;
    }
};

TEST_F(PartRedrawTest, PartsOfLongLinesMatchTheWholePicture) {
    // Zigzags across the page in several widths, plus a line with a non-finite point in it.
    for (int l = 0; l < 6; ++l) {
        std::vector<CGPoint> points;
        // Steps of 17 and 7 wrapped at 200 throw the stroke back across the page at each wrap,
        // which puts long segments between neighbouring points.
        for (int i = 0; i < 90; ++i) points.push_back({double((l * 31 + i * 17) % 200), double((l * 13 + i * 7) % 200)});
        add(kQVTDrawTypePen, points, 2 + l * 3, 0x100000 * (l + 1) + 0x40);
    }
    std::vector<CGPoint> holed{{10, 10}, {60, 20}, {NAN, 40}, {120, 60}, {150, 90}, {170, 30}};
    add(kQVTDrawTypePen, holed, 6, 0x00FF00);
    // A thick line whose middle passes beside a part its edge reaches into.
    std::vector<CGPoint> thick;
    for (int i = 0; i <= 40; ++i) thick.push_back({i * 5.0, 120});
    // Width 20 around y = 120 covers 110 to 130, so the part from y = 124 to 129 holds colour
    // although no point lies in it.
    add(kQVTDrawTypePen, thick, 20, 0x0000FF);
    const auto whole = redrawPart({{0, 0}, {200, 200}});
    for (const CGRect part : {CGRect{{90, 90}, {12, 10}}, CGRect{{0, 0}, {7, 7}},
                              CGRect{{150, 20}, {40, 60}}, CGRect{{193, 193}, {7, 7}}, CGRect{{60, 124}, {30, 5}}}) {
        SCOPED_TRACE(::testing::PrintToString(part.origin.x) + "," + ::testing::PrintToString(part.origin.y));
        EXPECT_EQ(differing(*whole, *redrawPart(part), part), 0);
    }
}

TEST_F(PartRedrawTest, AppendedAndReplacedPointsAreSeen) {
    auto line = add(kQVTDrawTypePen, {{10, 10}, {20, 12}, {30, 10}}, 6);
    ASSERT_TRUE(isWhite(snapshot()->pixelAt(150, 150)));
    // A live stroke grows past what the last pass knew about: its new tail is drawn in a part.
    for (int i = 1; i <= 40; ++i) line->addWePointModel(QVTPointModel::initWithDoodlePoint({30.0 + i * 3, 10.0 + i * 3.5}, 0));
    store.updateDrawRectOfLineObject(line, kQVTUpdateWhole, view->contentBounds());
    const CGRect tail{{140, 140}, {12, 12}};
    EXPECT_TRUE(isRed(redrawPart(tail)->pixelAt(147, 146)));
    // The same number of points, all new records elsewhere.
    std::vector<QVTPointPtr> moved;
    for (std::size_t i = 0; i < line->pointList.size(); ++i)
        moved.push_back(QVTPointModel::initWithDoodlePoint({double(5 + i), 190}, 0));
    // The list is replaced while its length stays 43, so a view that noticed changes by the count
    // alone would go on using the old positions. Index 20 is (25, 190), the point probed below.
    line->pointList = moved;
    store.updateDrawRectOfLineObject(line, kQVTUpdateWhole, view->contentBounds());
    const CGRect bottom{{20, 185}, {10, 10}};
    EXPECT_TRUE(isRed(redrawPart(bottom)->pixelAt(25, 190)));
}

}  // namespace
}  // namespace qvt
