/*
 * Checks how a collection view with a flow layout places its items, makes and reuses cells, and
 * keeps its selection. The fixture hangs a view of 320 by 200 in a window; Items serves as its
 * data source and delegate, and its counts and sizes are the model that tests change. After such a
 * change the view has to be told, by reloadData or by the insert and delete calls, before frames
 * or cells are read. Frames come from the layout, so they can be checked for items with no cell on
 * screen.
 */
#include "Platform/UIKit/UICollectionView.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

struct Items : UICollectionViewDataSource, UICollectionViewDelegateFlowLayout {
    std::vector<long> counts{7};
    std::map<NSIndexPath, CGSize> sizes;
    std::vector<std::string> log;
    int made = 0;
    long numberOfSectionsInCollectionView(UICollectionView&) override { return static_cast<long>(counts.size()); }
    long numberOfItemsInSection(UICollectionView&, long s) override { return counts[static_cast<std::size_t>(s)]; }
    UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) override {
        auto cell = c.dequeueReusableCellWithReuseIdentifier("item", p);
        // Marks the cell with the item it now shows, a reused cell too. Rows must stay below 1000
        // to be told apart from sections.
        cell->setTag(p.section * 1000 + p.row);
        return cell;
    }
    std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& p) override {
        auto it = sizes.find(p);
        // Without an entry, the layout's itemSize of 90 by 90 counts.
        return it == sizes.end() ? std::nullopt : std::optional<CGSize>(it->second);
    }
    void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& p) override { log.push_back("select " + std::to_string(p.row)); }
};

class Collections : public testing::ClockTest {
protected:
    Collections() {
        layout->itemSize = {90, 90};
        layout->sectionInset = UIEdgeInsetsMake(10, 10, 10, 10);
        collection = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, 200), layout);
        // Counts cells really made; reused ones do not come through here. It is registered before
        // the layout below, which dequeues the first cells.
        collection->registerClass([this](const std::string&) {
            ++items->made;
            return std::make_shared<UICollectionViewCell>();
        }, "item");
        collection->setDataSource(items);
        collection->setDelegate(items);
        window->addSubview(collection);
        collection->layoutIfNeeded();
    }
    // The item must exist, as its attributes are used unchecked.
    CGRect frameOf(long item, long section = 0) { return collection->layoutAttributesForItemAtIndexPath({section, item})->frame; }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<UICollectionViewFlowLayout> layout = std::make_shared<UICollectionViewFlowLayout>();
    std::shared_ptr<Items> items = std::make_shared<Items>();
    std::shared_ptr<UICollectionView> collection;
};

TEST_F(Collections, VerticalFlowJustifiesFullLinesAndCentresALoneItem) {
    // 320 less the insets leaves 300. Three items take 270 and the spare 30 makes two gaps of 15,
    // so x is 10, 115 and 220. Item 6 is alone in its line and sits at (320 - 90) / 2 = 115.
    EXPECT_EQ(frameOf(0), CGRectMake(10, 10, 90, 90));
    EXPECT_EQ(frameOf(1), CGRectMake(115, 10, 90, 90));
    EXPECT_EQ(frameOf(2), CGRectMake(220, 10, 90, 90));
    EXPECT_EQ(frameOf(3), CGRectMake(10, 110, 90, 90));
    EXPECT_EQ(frameOf(6), CGRectMake(115, 210, 90, 90));
    // The last line ends at 210 + 90, and the inset adds 10 below.
    EXPECT_EQ(collection->contentSize(), (CGSize{320, 310}));
    // Items of a line are centred across it.
    items->sizes[{0, 1}] = {90, 50};
    items->sizes[{0, 2}] = {90, 130};
    collection->reloadData();
    // The line is as high as its tallest item, 130, from y 10. Item 0 sits at 10 + (130 - 90) / 2
    // = 30, item 1 at 10 + (130 - 50) / 2 = 50, and the next line begins at 10 + 130 + 10 = 150.
    EXPECT_EQ(frameOf(0), CGRectMake(10, 30, 90, 90));
    EXPECT_EQ(frameOf(1), CGRectMake(115, 50, 90, 50));
    EXPECT_EQ(frameOf(2), CGRectMake(220, 10, 90, 130));
    EXPECT_EQ(frameOf(3).origin.y, 150);
}

TEST_F(Collections, HorizontalFlowFillsColumnsAndSectionsFollowEachOther) {
    layout->scrollDirection = UICollectionViewScrollDirection::Horizontal;
    layout->sectionInset = UIEdgeInsetsMake(0, 0, 0, 0);
    layout->minimumLineSpacing = 5;
    items->counts = {3, 2};
    collection->reloadData();
    // 200 high: two items a column (90 + 10 + 90 = 190), spread to the full height.
    EXPECT_EQ(frameOf(0), CGRectMake(0, 0, 90, 90));
    EXPECT_EQ(frameOf(1), CGRectMake(0, 110, 90, 90));
    // Alone in the second column: 90 + 5 along, and centred at (200 - 90) / 2 = 55.
    EXPECT_EQ(frameOf(2), CGRectMake(95, 55, 90, 90));
    // Section 1 starts where the last column ends, at 95 + 90; the line spacing does not apply
    // between sections.
    EXPECT_EQ(frameOf(0, 1), CGRectMake(185, 0, 90, 90));
    EXPECT_EQ(collection->contentSize(), (CGSize{275, 200}));
    collection->setContentOffset({0, 0});
    EXPECT_EQ(collection->maximumContentOffset().y, 0);
}

TEST_F(Collections, CellsAreMadeForVisibleItemsAndReusedWhenScrolling) {
    items->counts = {60};  // 20 rows of 3
    collection->reloadData();
    EXPECT_EQ(collection->visibleCells().size(), 6u);  // rows at 10 and 110 show in 200 points
    const int made = items->made;
    collection->scrollToItemAtIndexPath({0, 30}, UICollectionViewScrollPosition::Top, false);
    // Item 30 opens the line at 10 + 10 × 100 = 1010.
    EXPECT_EQ(collection->contentOffset().y, 1010);
    auto shown = collection->indexPathsForVisibleItems();
    EXPECT_EQ(shown.front(), (NSIndexPath{0, 30}));
    EXPECT_EQ(collection->cellForItemAtIndexPath({0, 30})->tag(), 30);
    // Six cells show again. At most one line of new ones may be made; the rest must be reused.
    EXPECT_LE(items->made, made + 3);
    // Points are in content coordinates; item 31 spans x 115 to 205.
    EXPECT_EQ(collection->indexPathForItemAtPoint({120, 1020}), (NSIndexPath{0, 31}));
    EXPECT_FALSE(collection->indexPathForItemAtPoint({105, 1020}));  // in a gap
}

TEST_F(Collections, TapSelectsAndInsertsMoveTheSelection) {
    window->tap({150, 50});
    EXPECT_EQ(items->log, (std::vector<std::string>{"select 1"}));
    EXPECT_TRUE(collection->cellForItemAtIndexPath({0, 1})->isSelected());
    // The model changes first, so that its count fits the insert when the view asks.
    items->counts[0] = 8;
    collection->insertItemsAtIndexPaths({{0, 0}});
    // The selection stays with the item, which the insert moved from 1 to 2.
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 2}}));
    EXPECT_TRUE(collection->cellForItemAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(collection->cellForItemAtIndexPath({0, 1})->isSelected());
    items->counts[0] = 7;
    collection->deleteItemsAtIndexPaths({{0, 2}});
    EXPECT_TRUE(collection->indexPathsForSelectedItems().empty());
}

}  // namespace
}  // namespace qvt
