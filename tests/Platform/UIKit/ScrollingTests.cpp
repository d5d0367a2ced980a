/*
 * Drives scroll views and tables with simulated touches on a test clock and checks where the
 * content comes to rest. Gestures go through a window to the view under test; the delegates and
 * data source are recorders whose logs and counters show what the views called and how often. Time
 * moves just when a test advances it, so an animated change needs an advance before its end can be
 * seen, although the offset may already hold its final value. The table tests build on the
 * scrolling fixture and add a table of 100 rows.
 */
#include "Platform/UIKit/UIScrollView.h"
#include "Platform/UIKit/UITableView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qvt {
namespace {

class Scrolling : public testing::ClockTest {
protected:
    Scrolling() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 600));
    }
    // Runs while the window still exists, so whatever is due within the next second happens before
    // the window goes.
    ~Scrolling() override { advance(1); }

    // A finger drags from `from` by `by` in `steps` moves, `dt` seconds apart, then lifts.
    void pan(CGPoint from, CGPoint by, int steps = 4, double dt = 0.05) {
        // The clock advances before each move but not before the lift, so the finger leaves at the
        // speed of its last move. Positions are worked out from the start point instead of being
        // summed: from y 500 by -300 in 3 steps gives 400, 300 and 200. A large `dt` makes a slow
        // drag, a small one a flick.
        auto finger = window->touchDown(from);
        for (int i = 1; i <= steps; ++i) {
            advance(dt);
            window->touchMove(finger, {from.x + by.x * i / steps, from.y + by.y * i / steps});
        }
        window->touchUp(finger);
    }
    std::shared_ptr<UIWindow> window;
};

// Keeps the one-off events as text in the order they came. Scroll and zoom calls are just counted,
// so the exact log comparisons don't depend on how many moves a gesture has.
struct ScrollLog : UIScrollViewDelegate {
    std::vector<std::string> log;
    std::shared_ptr<UIView> zoomView;
    void scrollViewWillBeginDragging(UIScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging(UIScrollView&, bool d) override { log.push_back(d ? "didEndDragging decelerate" : "didEndDragging"); }
    void scrollViewWillBeginDecelerating(UIScrollView&) override { log.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView&) override { log.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { log.push_back("didEndScrollingAnimation"); }
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override { return zoomView; }
    void scrollViewDidZoom(UIScrollView&) override { ++zooms; }
    // std::to_string writes six decimals, which is why a scale of 4 is expected as "4.000000".
    void scrollViewDidEndZooming(UIScrollView&, UIView*, CGFloat s) override { log.push_back("didEndZooming " + std::to_string(s)); }
    int scrolls = 0, zooms = 0;
};

TEST_F(Scrolling, APanScrollsWithinTheContentAndReportsDragging) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 400, 600));
    scroll->setContentSize({400, 2000});
    scroll->setBounces(false);
    auto log = std::make_shared<ScrollLog>();
    scroll->setDelegate(log);
    window->addSubview(scroll);

    pan({200, 500}, {0, -300}, 3, 1.0);  // slow: no momentum to speak of
    EXPECT_NEAR(scroll->contentOffset().y, 300 + 100 * 0.5, 1e-6);  // last move 100 pt in 1 s, run on for half a second
    EXPECT_EQ(scroll->contentOffset().x, 0);  // nothing to scroll sideways
    EXPECT_EQ(log->log, (std::vector<std::string>{"willBeginDragging", "didEndDragging decelerate", "willBeginDecelerating"}));
    // The offset was already final at the lift; the end of decelerating is reported once the
    // animation time has passed.
    advance(UIScrollView::kScrollAnimationDuration);
    EXPECT_EQ(log->log.back(), "didEndDecelerating");
    EXPECT_GT(log->scrolls, 2);

    // Without bouncing a drag past the end stops at the end.
    pan({200, 100}, {0, 500}, 5, 1.0);
    // From offset 350, dragging down by 500 would lead to -150; the offset stops at 0.
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(Scrolling, BouncingPullsHalfWayPastTheEdgeAndSpringsBack) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 400, 600));
    scroll->setContentSize({400, 2000});
    window->addSubview(scroll);
    auto finger = window->touchDown({200, 100});
    window->touchMove(finger, {200, 110});
    window->touchMove(finger, {200, 300});
    // The finger is 200 points below where it went down, and past the edge the content follows at
    // half that: -100. The small first move counts towards the distance.
    EXPECT_NEAR(scroll->contentOffset().y, -100, 1e-6);
    advance(1);
    window->touchUp(finger);
    EXPECT_EQ(scroll->contentOffset().y, 0);  // the model value is the resting place at once
    EXPECT_TRUE(scroll->isDecelerating());
    advance(UIScrollView::kScrollAnimationDuration);
    EXPECT_FALSE(scroll->isDecelerating());
}

TEST_F(Scrolling, InsetsWidenWhereTheContentMayRest) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 400, 600));
    scroll->setContentOffset({0, 500});
    scroll->setContentInset(UIEdgeInsetsMake(50, 0, 80, 0));  // before the content size: the offset stays
    EXPECT_EQ(scroll->contentOffset().y, 500);
    scroll->setContentSize({400, 1000});
    // The top inset lets the offset go down to -50. At the other end it is content less view
    // height plus the bottom inset: 1000 - 600 + 80 = 480.
    EXPECT_EQ(scroll->minimumContentOffset(), (CGPoint{0, -50}));
    EXPECT_EQ(scroll->maximumContentOffset(), (CGPoint{0, 480}));
    window->addSubview(scroll);
    pan({200, 0}, {0, 700}, 7, 1.0);  // pulled past the top inset, it springs back to it
    advance(1);
    EXPECT_EQ(scroll->contentOffset().y, -50);
    scroll->scrollRectToVisible(CGRectMake(0, 900, 10, 100), false);
    // The rect ends at 1000 and the view is 600 high, so 400 just brings its lower edge into view;
    // the bottom inset is not added.
    EXPECT_EQ(scroll->contentOffset().y, 400);
}

TEST_F(Scrolling, PagingRestsOnPagesAndAFlickTurnsOne) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 400, 600));
    // Four pages of 400 points each, resting at 0, 400, 800 and 1200.
    scroll->setContentSize({1600, 600});
    scroll->setPagingEnabled(true);
    window->addSubview(scroll);
    pan({300, 300}, {-150, 0}, 3, 1.0);  // slow and less than half a page: back to page 0
    // Lets the page settle, so that the next pan starts from rest.
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    // Only 100 points, a quarter of a page, but covered in 0.1 s: here speed turns the page, not
    // distance.
    pan({300, 300}, {-100, 0}, 2, 0.05);  // a flick
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 400);
    // From 400 the drag reaches 660, beyond the midpoint of 600 between the two pages, so it goes
    // on to 800.
    pan({300, 300}, {-260, 0}, 4, 1.0);  // slow but past half
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 800);
    scroll->setContentOffset({1200, 0}, true);
    advance(1);
    // 1200 is the largest offset, 1600 - 400, so even a fast flick has nowhere further to go.
    pan({100, 300}, {-300, 0}, 3, 0.05);  // no page after the last
    advance(1);
    EXPECT_EQ(scroll->contentOffset().x, 1200);
}

TEST_F(Scrolling, ZoomStaysBetweenItsLimitsAndScalesTheContent) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 400, 600));
    auto log = std::make_shared<ScrollLog>();
    // No content size is set in this test; the sizes checked below come from scaling this view.
    log->zoomView = std::make_shared<UIView>(CGRectMake(0, 0, 400, 600));
    scroll->addSubview(log->zoomView);
    scroll->setDelegate(log);
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(4);
    window->addSubview(scroll);

    scroll->setZoomScale(2);
    EXPECT_EQ(scroll->zoomScale(), 2);
    EXPECT_EQ(scroll->contentSize(), (CGSize{800, 1200}));
    EXPECT_EQ(log->zoomView->frame(), CGRectMake(0, 0, 800, 1200));
    // The middle of the view, (200, 300), lies at (400, 600) once doubled. Taking off half the
    // view size leaves an offset of (200, 300).
    EXPECT_EQ(scroll->contentOffset(), (CGPoint{200, 300}));  // the centre stays the centre
    scroll->setZoomScale(9);
    EXPECT_EQ(scroll->zoomScale(), 4);
    // Clamped up to the minimum of 1, which also gives the pinch below a starting scale of 1.
    scroll->setZoomScale(0.5);
    EXPECT_EQ(scroll->zoomScale(), 1);

    // Two fingers spreading to three times their distance: 3x; a further spread overshoots and comes back to 4.
    auto two = window->touchesDown({{150, 300}, {250, 300}});
    // The fingers start 100 points apart. This move makes it 200 and the next one 300, and the
    // scale follows the ratio to the starting distance, not to the previous move.
    window->touchesMove({{two[0], {100, 300}}, {two[1], {300, 300}}});
    window->touchesMove({{two[0], {50, 300}}, {two[1], {350, 300}}});
    EXPECT_NEAR(scroll->zoomScale(), 3, 1e-6);
    // Now 600 apart, six times the start. The scale may pass the maximum of 4 while the fingers
    // are down and is back at 4 as soon as they lift.
    window->touchesMove({{two[0], {-100, 300}}, {two[1], {500, 300}}});
    EXPECT_GT(scroll->zoomScale(), 4);
    window->touchesUp(two);
    EXPECT_EQ(scroll->zoomScale(), 4);
    EXPECT_GT(log->zooms, 3);
    EXPECT_EQ(log->log.back(), "didEndZooming 4.000000");
}

// ---- Tables ----

struct Rows : UITableViewDataSource, UITableViewDelegate {
    // Starts with one empty section, because the Tables fixture fills `sections[0]` straight away.
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<std::string> log;
    // Cells built by the factory that Tables registers. It stays below `filled` when cells are
    // reused.
    int made = 0;
    int filled = 0;      // cells asked for
    int heightAsks = 0;  // row heights asked for
    long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sections.size()); }
    long numberOfRowsInSection(UITableView&, long s) override { return static_cast<long>(sections[static_cast<std::size_t>(s)].size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        ++filled;
        auto cell = t.dequeueReusableCellWithIdentifier("row", p);
        // Set on each request, since a reused cell may still carry the text of another row.
        cell->textLabel()->setText(sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]);
        return cell;
    }
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        ++heightAsks;
        // Rows of section 1 are 100 high. For the others nullopt leaves the table's own height, 44
        // in these tests (100 rows make 4400).
        return p.section == 1 ? std::optional<CGFloat>(100) : std::nullopt;
    }
    // Selecting logs the row's text while deselecting logs its number, so after an insert the two
    // need not agree.
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override { log.push_back("select " + sections[static_cast<std::size_t>(p.section)][static_cast<std::size_t>(p.row)]); }
    void didDeselectRowAtIndexPath(UITableView&, const NSIndexPath& p) override { log.push_back("deselect " + std::to_string(p.row)); }
};

class Tables : public Scrolling {
protected:
    // The rows and the "row" cell class are in place before the layout at the end, because that
    // layout asks for cells and cellForRowAtIndexPath dequeues by that name. Each test therefore
    // starts with the first ten rows already built.
    Tables() {
        for (int i = 0; i < 100; ++i) rows->sections[0].push_back("row " + std::to_string(i));
        table->registerClass([this](const std::string& id) {
            ++rows->made;
            return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, id);
        }, "row");
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        // A row out of view has no cell and yields null, so the dereference relies on asking for
        // visible rows only.
        for (const auto& p : table->indexPathsForVisibleRows()) out.push_back(*table->cellForRowAtIndexPath(p)->textLabel()->text());
        return out;
    }
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    // 440 is exactly ten rows of 44, so at offset 0 no row is cut off.
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRectMake(0, 0, 400, 440));
};

TEST_F(Tables, OnlyVisibleRowsHaveCellsAndScrolledOutCellsAreReused) {
    EXPECT_EQ(table->contentSize().height, 4400);
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(rows->made, 10);
    // The view now covers 22 to 462, which cuts rows 0 and 10 in half, and both need a cell.
    table->setContentOffset({0, 22});  // half a row more shows
    EXPECT_EQ(table->visibleCells().size(), 11u);
    table->setContentOffset({0, 2200});
    EXPECT_EQ(visibleTexts().front(), "row 50");
    EXPECT_EQ(visibleTexts().back(), "row 59");
    EXPECT_EQ(rows->made, 11);  // the cells that left made room for those that came
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 50}), CGRectMake(0, 2200, 400, 44));
    // Row 51 covers 2244 to 2288.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 2250}), (NSIndexPath{0, 51}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
}

TEST_F(Tables, RowHeightsSectionsAndScrollToRow) {
    rows->sections.push_back({"tall a", "tall b"});
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->contentSize().height, 4400 + 200);
    // Section 1 starts after the 4400 points of section 0, and its first row takes another 100.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 1}), CGRectMake(0, 4500, 400, 100));
    table->scrollToRowAtIndexPath({1, 1}, UITableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, 4600 - 440);
    EXPECT_EQ(visibleTexts().back(), "tall b");
    // Centring row 0 would need an offset of 22 - 220 = -198.
    table->scrollToRowAtIndexPath({0, 0}, UITableViewScrollPosition::Middle, false);
    EXPECT_EQ(table->contentOffset().y, 0);  // clamped at the top
    table->scrollToRowAtIndexPath({0, 20}, UITableViewScrollPosition::Top, true);
    // 20 rows of 44. The scroll is animated, yet the offset is final without advancing the clock.
    EXPECT_EQ(table->contentOffset().y, 880);
}

TEST_F(Tables, TapsSelectOneRowOrManyAndDragsSelectNothing) {
    // With rows of 44, y 60 falls in row 1 and y 100 in row 2. Single selection drops the old row
    // before it reports the new one.
    window->tap({100, 60});
    window->tap({100, 100});
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select row 1", "deselect 1", "select row 2"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    rows->log.clear();
    pan({100, 300}, {0, -100});
    advance(1);
    EXPECT_TRUE(rows->log.empty());

    table->setAllowsMultipleSelection(true);
    // The drag above moved the content; back at 0, the taps below hit rows 0 and 2 again.
    table->setContentOffset({0, 0});
    window->tap({100, 10});
    window->tap({100, 100});
    // Row 2 was still selected from before, so tapping it in multiple mode turns it off and leaves
    // row 0 alone.
    EXPECT_EQ(rows->log, (std::vector<std::string>{"select row 0", "deselect 2"}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<NSIndexPath>{{0, 0}}));
}

TEST_F(Tables, InsertsAndDeletesMoveRowsAndSelectionsAndMismatchesReload) {
    table->selectRowAtIndexPath(NSIndexPath{0, 5}, false, UITableViewScrollPosition::None);
    auto& data = rows->sections[0];
    // The data changes before the table is told, because the table compares its new row count with
    // the data source.
    data.insert(data.begin() + 1, "new");
    table->insertRowsAtIndexPaths({{0, 1}}, UITableViewRowAnimation::Automatic);
    EXPECT_EQ(visibleTexts()[1], "new");
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 6}));
    EXPECT_EQ(table->contentSize().height, 101 * 44);

    // Deletes name rows as they were before the batch, inserts as they are after it. "row 0" and
    // "new" leave, "first" takes place 0, and the selection goes from 6 to 6 - 2 + 1 = 5.
    table->beginUpdates();
    data.erase(data.begin());
    data.erase(data.begin());
    data.insert(data.begin(), "first");
    table->deleteRowsAtIndexPaths({{0, 0}, {0, 1}}, UITableViewRowAnimation::Fade);
    table->insertRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(visibleTexts()[0], "first");
    EXPECT_EQ(visibleTexts()[1], "row 1");
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 5}));

    // The data source says otherwise: the table reloads from it instead of stopping.
    data.push_back("unannounced");
    data.push_back("unannounced too");
    // One insert is announced, making 101, but the data source now has 102. The reload that
    // follows also drops the selection.
    table->insertRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRowsInSection(0), 102);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    // There is no row 500; the count stays at what the data source says.
    table->deleteRowsAtIndexPaths({{0, 500}}, UITableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRowsInSection(0), 102);
}

TEST_F(Tables, RowsAddedAtTheEndsKeepTheShownCellsAndMeasureOnlyThemselves) {
    rows->sections.push_back({"tall a"});
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 400, 30));
    table->setTableFooterView(footer);
    // The content is 4400 + 100 + 30 = 4530 high, so this is the very end of it.
    table->setContentOffset({0, 4530 - 440});  // the last rows of both sections and the footer
    std::map<NSIndexPath, UITableViewCellPtr> shown;
    for (const auto& p : table->indexPathsForVisibleRows()) shown[p] = table->cellForRowAtIndexPath(p);
    ASSERT_TRUE(shown.count({1, 0}));
    // Cleared here so that the counts below cover nothing but the update.
    rows->filled = rows->heightAsks = 0;

    rows->sections[0].push_back("row 100");
    rows->sections[1].push_back("tall b");
    table->beginUpdates();
    // Both rows go at the end of their section, so the paths kept in `shown` still name the same
    // rows afterwards. The order in which the paths are listed doesn't matter.
    table->insertRowsAtIndexPaths({{1, 1}, {0, 100}}, UITableViewRowAnimation::None);
    table->endUpdates();
    EXPECT_EQ(rows->heightAsks, 2);
    EXPECT_EQ(rows->filled, 1);  // row 100 came into view; the rest kept their cells
    for (const auto& [path, cell] : shown) EXPECT_EQ(table->cellForRowAtIndexPath(path), cell) << path.row;
    // "tall b" starts at 4444 + 100 = 4544, below the visible end at 4530, so it has a height but
    // no cell yet.
    EXPECT_EQ(visibleTexts().back(), "tall a");

    // Everything sits where measuring the whole table puts it.
    std::vector<CGRect> places;
    // Records the places the update worked out, to compare them after a full reload; the second
    // loop must visit the rows in the same order for `i` to match.
    for (long s = 0; s < 2; ++s)
        for (long r = 0; r < table->numberOfRowsInSection(s); ++r) places.push_back(table->rectForRowAtIndexPath({s, r}));
    const CGRect footerPlace = footer->frame();
    const CGSize size = table->contentSize();
    EXPECT_EQ(size.height, 101 * 44 + 200 + 30);
    table->reloadData();
    std::size_t i = 0;
    for (long s = 0; s < 2; ++s)
        for (long r = 0; r < table->numberOfRowsInSection(s); ++r) EXPECT_EQ(table->rectForRowAtIndexPath({s, r}), places[i++]) << s << " " << r;
    EXPECT_EQ(footer->frame(), footerPlace);
    EXPECT_EQ(table->contentSize(), size);
    // Section 1 now starts at 4444, so 150 points in lies in its second row.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 4444 + 150}), (NSIndexPath{1, 1}));
}

}  // namespace
}  // namespace qvt
