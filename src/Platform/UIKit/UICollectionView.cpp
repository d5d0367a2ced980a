/*
 * Shows a scrolling grid of items while keeping cells only for those in view. The flow layout asks
 * for counts and sizes and caches a frame for each item; the view then matches its cells to the
 * frames that meet its bounds, taking cells from the data source and putting those that leave
 * aside for reuse. A new data source or delegate only marks the content as not loaded, and the
 * next layout pass reloads it. Later passes recompute the frames if the size changed, or else just
 * update the cells. Selection is a list of index paths kept apart from the cells, so it outlives
 * their recycling.
 */
#include "Platform/UIKit/UICollectionView.h"

#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvt {

UICollectionViewCell::UICollectionViewCell(const CGRect& frame) : UIView(frame) {
    // The content view starts at the cell's size and follows it through the flexible mask, which
    // matters because cells are often created empty and given their frame later.
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

// ---- Flow layout ----

CGSize UICollectionViewFlowLayout::prepare(UICollectionView& view, CGSize bounds) {
    // The frames are rebuilt from nothing. Each section adds one vector, even when it has no
    // items, so section and row can index the result directly.
    sections_.clear();
    const long source = view.numberOfSections();
    auto delegate = view.flowDelegate();
    const bool vertical = scrollDirection == UICollectionViewScrollDirection::Vertical;
    // "Along" runs within a line (x for a vertical flow), "across" from line to line.
    const CGFloat lineLength = vertical ? bounds.width : bounds.height;
    CGFloat across = 0;
    CGFloat longest = 0;
    for (long s = 0; s < source; ++s) {
        // Each delegate answer is optional; without a delegate or an answer, the layout's own
        // property applies.
        const UIEdgeInsets inset = (delegate ? delegate->insetForSectionAtIndex(view, s) : std::nullopt).value_or(sectionInset);
        const CGFloat lineSpacing = (delegate ? delegate->minimumLineSpacingForSectionAtIndex(view, s) : std::nullopt).value_or(minimumLineSpacing);
        const CGFloat itemSpacing = (delegate ? delegate->minimumInteritemSpacingForSectionAtIndex(view, s) : std::nullopt).value_or(minimumInteritemSpacing);
        const CGFloat startAlong = vertical ? inset.left : inset.top;
        const CGFloat endAlong = vertical ? inset.right : inset.bottom;
        // Insets wider than the line leave a room of 0 instead of a negative one; items with a
        // positive length then go one to a line.
        const CGFloat room = std::max(0.0, lineLength - startAlong - endAlong);
        across += vertical ? inset.top : inset.left;
        std::vector<Attributes> items;
        const long count = view.numberOfItemsInSection(s);
        long i = 0;
        bool firstLine = true;
        while (i < count) {
            // Gather one line: at least one item, then as many as fit with the minimum spacing.
            std::vector<CGSize> sizes;
            CGFloat used = 0;
            for (; i < count; ++i) {
                CGSize size = (delegate ? delegate->sizeForItemAtIndexPath(view, {s, i}) : std::nullopt).value_or(itemSize);
                // A NaN, infinite or negative length would spread into the position of all that
                // follows, so it counts as 0.
                if (!std::isfinite(size.width) || size.width < 0) size.width = 0;
                if (!std::isfinite(size.height) || size.height < 0) size.height = 0;
                const CGFloat along = vertical ? size.width : size.height;
                const CGFloat need = sizes.empty() ? along : used + itemSpacing + along;
                // The first item is accepted whatever its length, so the outer loop always
                // advances. With a room of 300, items of 90 and a spacing of 10, the line grows to
                // 90, 190 and 290; a fourth item would need 390 and starts the next line. The
                // small tolerance keeps rounding from pushing out an item that fits exactly.
                if (!sizes.empty() && need > room + 1e-9) break;
                used = need;
                sizes.push_back(size);
            }
            // Line spacing goes between lines only, not before the first or after the last.
            if (!firstLine) across += lineSpacing;
            firstLine = false;
            CGFloat thickness = 0;
            for (const auto& z : sizes) thickness = std::max(thickness, vertical ? z.height : z.width);
            const std::size_t n = sizes.size();
            CGFloat gap = itemSpacing, along = startAlong;
            // A lone item is centred, which also avoids dividing by n - 1 = 0 below. With a room
            // of 300 and a leading inset of 10, an item of 90 starts at 10 + 105 = 115; one longer
            // than the room starts at the inset.
            if (n == 1) {
                along = startAlong + std::max(0.0, room - (vertical ? sizes[0].width : sizes[0].height)) / 2;
            } else {
                CGFloat total = 0;
                for (const auto& z : sizes) total += vertical ? z.width : z.height;
                // Spare room is shared between the items, so the line reaches both insets. Three
                // items of 90 in a room of 300 get gaps of 15. The last line is treated alike: two
                // such items stand 120 apart.
                gap = std::max(itemSpacing, (room - total) / static_cast<CGFloat>(n - 1));
            }
            // By now i points past the line, so stepping back by n gives the row of its first
            // item.
            const long first = i - static_cast<long>(n);
            for (std::size_t k = 0; k < n; ++k) {
                const CGSize z = sizes[k];
                const CGFloat a = vertical ? z.width : z.height, t = vertical ? z.height : z.width;
                // Thinner items are centred across the line: one of 30 in a line of 50 is moved by
                // 10.
                const CGFloat offsetAcross = across + (thickness - t) / 2;
                const CGRect frame = vertical ? CGRect{{along, offsetAcross}, z} : CGRect{{offsetAcross, along}, z};
                items.push_back({{s, first + static_cast<long>(k)}, frame});
                along += a + gap;
            }
            // The loop adds a gap after the last item too, so it is taken off again. The sum
            // exceeds the line length only when an item is too long for it.
            longest = std::max(longest, along - gap + endAlong);
            across += thickness;
        }
        across += vertical ? inset.bottom : inset.right;
        sections_.push_back(std::move(items));
    }
    longest = std::max(longest, lineLength);
    // The content is made larger than the bounds along the line only for such an overlong item;
    // otherwise it matches them and scrolls in one direction.
    return vertical ? CGSize{longest > lineLength + 1e-9 ? longest : bounds.width, across}
                    : CGSize{across, longest > lineLength + 1e-9 ? longest : bounds.height};
}

std::optional<UICollectionViewFlowLayout::Attributes> UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const {
    // The answer reflects the last prepare, so an index path added to the data source since then
    // gives nullopt.
    if (p.section < 0 || p.section >= static_cast<long>(sections_.size())) return std::nullopt;
    const auto& items = sections_[static_cast<std::size_t>(p.section)];
    if (p.row < 0 || p.row >= static_cast<long>(items.size())) return std::nullopt;
    return items[static_cast<std::size_t>(p.row)];
}

// ---- Collection view ----

UICollectionView::UICollectionView(const CGRect& frame, std::shared_ptr<UICollectionViewFlowLayout> layout)
    : UIScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {
    tap_ = std::make_shared<UITapGestureRecognizer>();
    // Touches still reach the views inside a cell while the tap is being recognised.
    tap_->cancelsTouchesInView = false;
    // The target holds a plain this pointer, so it must not run once the view is destroyed.
    tap_->addTarget([this](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerStateRecognized) handleTap(g.locationInView(this));
    });
    addGestureRecognizer(tap_);
}

UICollectionView::~UICollectionView() { tap_->removeTarget(nullptr); }

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewFlowLayout> layout) {
    // Null is ignored, and the constructor replaces null by a default layout, so layout_ can be
    // dereferenced without a check elsewhere.
    if (!layout) return;
    layout_ = std::move(layout);
    if (loaded_) relayout();
}

void UICollectionView::setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // The present cells stay until the next layout pass, where the cleared flag leads to a full
    // reload.
    loaded_ = false;
    setNeedsLayout();
}

void UICollectionView::setDelegate(std::weak_ptr<UICollectionViewDelegateFlowLayout> delegate) {
    delegate_ = delegate;
    // The base class gets the same object, so one delegate serves both scrolling and items.
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
    loaded_ = false;
    setNeedsLayout();
}

void UICollectionView::registerClass(CellFactory factory, const std::string& identifier) {
    cells_.registerFactory(std::move(factory), identifier);
}

UICollectionViewCellPtr UICollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier, const NSIndexPath& p) {
    auto cell = cells_.dequeue(identifier);
    if (!cell) {
        // An identifier without a cell is reported, but a plain cell is still returned so that the
        // caller can use the result without a null check.
        reportProblemf("UICollectionView: no cell registered for identifier \"%s\" (item %ld of section %ld)\n",
                     identifier.c_str(), p.row, p.section);
        cell = std::make_shared<UICollectionViewCell>();
    }
    cell->reuseIdentifier_ = identifier;
    return cell;
}

long UICollectionView::numberOfSections() const {
    auto source = dataSource_.lock();
    // A data source that is gone counts as zero sections, and a negative answer is raised to zero.
    return source ? std::max(0L, source->numberOfSectionsInCollectionView(const_cast<UICollectionView&>(*this))) : 0;
}

long UICollectionView::numberOfItemsInSection(long section) const {
    auto source = dataSource_.lock();
    // The section is checked first, so the data source is not asked about one it does not have.
    if (!source || section < 0 || section >= numberOfSections()) return 0;
    return std::max(0L, source->numberOfItemsInSection(const_cast<UICollectionView&>(*this), section));
}

void UICollectionView::relayout() {
    // Remembering the size lets layoutSubviews tell a resize from mere scrolling, which moves only
    // the origin of the bounds.
    laidOutFor_ = bounds().size;
    setContentSize(layout_->prepare(*this, laidOutFor_));
    const CGPoint o = contentOffset(), hi = maximumContentOffset();
    // Content may have shrunk under the current position: if the largest offset is now 300, an
    // offset of 600 is pulled back to 300. This comes before tileCells so that the cells are
    // chosen for the final position.
    if (o.x > hi.x || o.y > hi.y) setContentOffset({std::min(o.x, hi.x), std::min(o.y, hi.y)});
    tileCells();
}

void UICollectionView::reloadData() {
    // The flag must be set before relayout, because tileCells does nothing without it. The cells
    // are put aside first so that each visible item is asked for anew, and the selection is
    // dropped without telling the delegate.
    loaded_ = true;
    clearVisible();
    selected_.clear();
    relayout();
}

void UICollectionView::clearVisible() {
    // The map is emptied before the delegate hears about any cell, so a callback that queries the
    // view no longer finds these cells as visible.
    auto cells = std::move(cells_.visible);
    cells_.visible.clear();
    for (auto& [p, c] : cells) enqueue(p, std::move(c));
}

void UICollectionView::enqueue(const NSIndexPath& p, UICollectionViewCellPtr cell) {
    cell->removeFromSuperview();
    // The delegate is told before the cell is put aside, so the cell cannot be handed out for
    // another item during that call.
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, p);
    cells_.putAside(std::move(cell));
}

void UICollectionView::tileCells() {
    // Data source and delegate calls below may lead back here; a nested pass would change the
    // visible cells while they are being walked, so it returns at once.
    if (!loaded_ || tiling_) return;
    tiling_ = true;
    // The origin of the bounds is the scroll offset, so this is the visible window in content
    // coordinates. The comparisons are strict: with a window from y 0 to 400, an item starting at
    // 400 gets no cell yet.
    const CGRect b = bounds();
    std::vector<NSIndexPath> wanted;
    for (const auto& section : layout_->attributes())
        for (const auto& a : section)
            if (a.frame.minX() < b.maxX() && b.minX() < a.frame.maxX() && a.frame.minY() < b.maxY() && b.minY() < a.frame.maxY()) wanted.push_back(a.indexPath);
    // The binary search below needs sorted paths.
    std::sort(wanted.begin(), wanted.end());
    for (auto it = cells_.visible.begin(); it != cells_.visible.end();) {
        if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            ++it;
            continue;
        }
        auto cell = std::move(it->second);
        const NSIndexPath p = it->first;
        it = cells_.visible.erase(it);
        enqueue(p, std::move(cell));
    }
    auto source = dataSource_.lock();
    for (const auto& p : wanted) {
        // The path was taken from this layout's attributes, so the value exists as long as no
        // callback changes the layout during the loop.
        const CGRect frame = layout_->layoutAttributesForItemAtIndexPath(p)->frame;
        auto& slot = cells_.visible[p];
        // An item that already has a cell only gets its frame updated; the data source is not
        // asked again.
        if (slot) {
            slot->setFrame(frame);
            continue;
        }
        UICollectionViewCellPtr cell = source ? source->cellForItemAtIndexPath(*this, p) : nullptr;
        // A blank cell stands in when the data source is gone or returns null, so a filled slot is
        // never null.
        if (!cell) cell = std::make_shared<UICollectionViewCell>();
        slot = cell;
        cell->setFrame(frame);
        // A recycled cell may still carry the look of its previous item, so the state is set from
        // the list each time.
        cell->setSelected(std::find(selected_.begin(), selected_.end(), p) != selected_.end());
        insertSubview(cell, 0);
        if (auto d = delegate_.lock()) d->willDisplayCell(*this, *cell, p);
    }
    tiling_ = false;
}

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    if (!loaded_) {
        reloadData();
    } else if (bounds().size != laidOutFor_) {
        relayout();
    } else {
        tileCells();
    }
}

void UICollectionView::changeItems(const std::vector<NSIndexPath>& paths, int delta) {
    // The data source must already hold the new items when this is called, since the counts are
    // read again from it. Only the sign of delta matters.
    if (!loaded_) {
        reloadData();
        return;
    }
    std::vector<NSIndexPath> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    if (delta < 0) {
        // Deletions are in the old numbering, so they run from the highest row down. With row 3
        // selected and rows 1 and 3 deleted, row 3 is dropped first; going upwards it would become
        // 2 and wrongly survive.
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            std::erase(selected_, *it);
            for (auto& s : selected_)
                if (s.section == it->section && s.row > it->row) --s.row;
        }
    } else {
        // Insertions are in the final numbering, so they run upwards. With row 2 selected and rows
        // 1 and 3 inserted, it becomes 3 and then 4.
        for (const auto& p : sorted)
            for (auto& s : selected_)
                if (s.section == p.section && s.row >= p.row) ++s.row;
    }
    std::erase_if(selected_, [&](const NSIndexPath& p) { return p.row >= numberOfItemsInSection(p.section); });
    // Any item may have a new index path now, so no cell can stay under its old one.
    clearVisible();
    relayout();
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) { changeItems(paths, 1); }
void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) { changeItems(paths, -1); }

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    for (const auto& p : paths) {
        auto it = cells_.visible.find(p);
        // An item out of view has no cell to replace; it gets a fresh one when it scrolls in. The
        // selection is kept, and tileCells applies it to the new cell.
        if (it == cells_.visible.end()) continue;
        auto cell = std::move(it->second);
        cells_.visible.erase(it);
        enqueue(p, std::move(cell));
    }
    relayout();
}

std::optional<UICollectionViewFlowLayout::Attributes> UICollectionView::layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const {
    return layout_->layoutAttributesForItemAtIndexPath(p);
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) const {
    // The point is in content coordinates, and items without a cell are found too, since the
    // search uses the layout's frames.
    for (const auto& section : layout_->attributes())
        for (const auto& a : section)
            if (a.frame.contains(point)) return a.indexPath;
    return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) const {
    return cells_.indexPathOf(cell);
}

UICollectionViewCellPtr UICollectionView::cellForItemAtIndexPath(const NSIndexPath& p) const {
    return cells_.cellAt(p);
}

std::vector<UICollectionViewCellPtr> UICollectionView::visibleCells() const {
    return cells_.visibleCells();
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    return cells_.visibleIndexPaths();
}

void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& p, UICollectionViewScrollPosition position, bool animated) {
    // Frames do not exist before the first load, so a call made early forces it.
    if (!loaded_) reloadData();
    auto a = layout_->layoutAttributesForItemAtIndexPath(p);
    if (!a) return;
    const CGRect f = a->frame;
    const CGSize b = bounds().size;
    CGPoint o = contentOffset();
    switch (position) {
        case UICollectionViewScrollPosition::Top: o.y = f.origin.y; break;
        // An item at y 1000 with height 100 in a view 400 high gives 1000 + 50 - 200 = 850. Each
        // position changes one axis and leaves the other alone.
        case UICollectionViewScrollPosition::CenteredVertically: o.y = f.origin.y + f.size.height / 2 - b.height / 2; break;
        case UICollectionViewScrollPosition::Bottom: o.y = f.origin.y + f.size.height - b.height; break;
        case UICollectionViewScrollPosition::Left: o.x = f.origin.x; break;
        case UICollectionViewScrollPosition::CenteredHorizontally: o.x = f.origin.x + f.size.width / 2 - b.width / 2; break;
        case UICollectionViewScrollPosition::Right: o.x = f.origin.x + f.size.width - b.width; break;
        case UICollectionViewScrollPosition::None: scrollRectToVisible(f, animated); return;
    }
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // Items near either end cannot reach the wished position, so the offset stops at the limit.
    // The clamp needs the minimum not to exceed the maximum.
    setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)}, animated);
}

void UICollectionView::selectItemAtIndexPath(const std::optional<NSIndexPath>& p, bool animated, UICollectionViewScrollPosition position) {
    if (!loaded_) reloadData();
    if (!allowsMultipleSelection_ || !p) {
        // The loop walks a copy because deselecting erases from selected_. A nullopt path clears
        // the whole selection. The delegate is not told; handleTap does that for taps.
        for (const auto& s : std::vector<NSIndexPath>(selected_))
            if (!p || s != *p) deselectItemAtIndexPath(s, animated);
    }
    if (!p || !layout_->layoutAttributesForItemAtIndexPath(*p)) return;
    if (std::find(selected_.begin(), selected_.end(), *p) == selected_.end()) selected_.push_back(*p);
    // An item out of view has no cell here and picks up its selected state in tileCells.
    if (auto cell = cellForItemAtIndexPath(*p)) cell->setSelected(true);
    if (position != UICollectionViewScrollPosition::None) scrollToItemAtIndexPath(*p, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(const NSIndexPath& p, bool animated) {
    (void)animated;
    std::erase(selected_, p);
    if (auto cell = cellForItemAtIndexPath(p)) cell->setSelected(false);
}

void UICollectionView::handleTap(CGPoint point) {
    if (!allowsSelection_ || isDragging() || isDecelerating()) return;
    // A delegate may release the last outside reference to the view during a callback, so it is
    // held until the end.
    auto keep = shared_from_this();
    auto p = indexPathForItemAtPoint(point);
    if (!p) return;
    auto delegate = delegate_.lock();
    const bool wasSelected = std::find(selected_.begin(), selected_.end(), *p) != selected_.end();
    // With multiple selection a tap toggles the item. With single selection, tapping the selected
    // item again still asks the delegate and reports a selection.
    if (allowsMultipleSelection_ && wasSelected) {
        deselectItemAtIndexPath(*p, false);
        if (delegate) delegate->didDeselectItemAtIndexPath(*this, *p);
        return;
    }
    if (delegate && !delegate->shouldSelectItemAtIndexPath(*this, *p)) return;
    if (!allowsMultipleSelection_) {
        // The others are deselected here, not left to selectItemAtIndexPath, so that the delegate
        // hears about each one.
        for (const auto& s : std::vector<NSIndexPath>(selected_)) {
            if (s == *p) continue;
            deselectItemAtIndexPath(s, false);
            if (delegate) delegate->didDeselectItemAtIndexPath(*this, s);
        }
    }
    selectItemAtIndexPath(*p, false, UICollectionViewScrollPosition::None);
    if (delegate) delegate->didSelectItemAtIndexPath(*this, *p);
}

}  // namespace qvt
