/*
 * Lays rows out in sections inside a scroll view and shows cells just for the rows in sight.
 * measure() asks the data source and delegate for counts and heights and records row positions in
 * sections_; tileCells() compares those with the bounds, puts departed cells aside for reuse and
 * asks the data source for missing ones. reloadData() runs both, and setting a data source or
 * delegate clears loaded_ to put that work off until layout. Inserts and deletes are checked
 * against the data source's new counts before use, with a full reload as the fallback. Selection
 * is kept by index path in selected_, apart from the cells.
 */
#include "Platform/UIKit/UITableView.h"

#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/Runtime/Problems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvt {

// ---- UITableViewCell ----

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), reuseIdentifier_(std::move(reuseIdentifier)), style_(style) {
    setBackgroundColor(UIColor::whiteColor());
    contentView_ = std::make_shared<UIView>(bounds());
    // The content view follows the cell when the table gives it the row's size.
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    // Made on first request, so a cell that does not use the label goes without one;
    // layoutSubviews and updateSelectedLook therefore test the pointer.
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

const std::shared_ptr<UILabel>& UITableViewCell::detailTextLabel() {
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>();
        detailTextLabel_->setFont(UIFont::systemFontOfSize(12));
        detailTextLabel_->setTextColor(UIColor::grayColor());
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

const std::shared_ptr<UIImageView>& UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void UITableViewCell::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = contentView_->bounds();
    CGFloat x = 15;
    if (imageView_ && imageView_->image()) {
        const CGSize s = imageView_->image()->size();
        imageView_->setFrame({{x, (b.size.height - s.height) / 2}, s});
        // The text starts after the image with a 15-point gap: an image 30 wide moves x from 15 to
        // 60.
        x += s.width + 15;
    }
    // What is left after the right margin, or 0 in a cell too narrow for it; 320 points without an
    // image leave 290.
    const CGFloat w = std::max(0.0, b.size.width - x - 15);
    // The two-label layouts need a detail label that has been asked for; until then the text label
    // takes the full height.
    if (style_ == UITableViewCellStyle::Subtitle && detailTextLabel_) {
        // The pair meets at the middle: in a 44-point cell the title runs from 2 to 22 and the
        // detail from 22 to 40.
        if (textLabel_) textLabel_->setFrame({{x, b.size.height / 2 - 20}, {w, 20}});
        detailTextLabel_->setFrame({{x, b.size.height / 2}, {w, 18}});
    } else if (style_ == UITableViewCellStyle::Value1 && detailTextLabel_) {
        if (textLabel_) textLabel_->setFrame({{x, 0}, {w / 2, b.size.height}});
        detailTextLabel_->setTextAlignment(NSTextAlignment::Right);
        detailTextLabel_->setFrame({{x + w / 2, 0}, {w / 2, b.size.height}});
    } else if (textLabel_) {
        textLabel_->setFrame({{x, 0}, {w, b.size.height}});
    }
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

void UITableViewCell::setSelected(bool selected, bool animated) {
    (void)animated;
    selected_ = selected;
    updateSelectedLook();
}

void UITableViewCell::setHighlighted(bool highlighted, bool animated) {
    (void)animated;
    highlighted_ = highlighted;
    updateSelectedLook();
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    // The old view has to leave the cell here, since after the assignment nothing else in the cell
    // refers to it. Passing null while the cell shows as selected brings in the default grey view.
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateSelectedLook();
}

void UITableViewCell::updateSelectedLook() {
    // Selection and highlighting share one look, so ending the highlight leaves a selected cell
    // marked.
    const bool show = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyle::None;
    if (show && !selectedBackgroundView_) {
        selectedBackgroundView_ = std::make_shared<UIView>(bounds());
        selectedBackgroundView_->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
    }
    if (!selectedBackgroundView_) return;
    // Inserted once, at the bottom, so that it lies behind the content view; repeated calls while
    // it is showing change nothing.
    if (show && !selectedBackgroundView_->superviewPtr()) {
        selectedBackgroundView_->setFrame(bounds());
        insertSubview(selectedBackgroundView_, 0);
    } else if (!show) {
        selectedBackgroundView_->removeFromSuperview();
    }
    if (textLabel_) textLabel_->setHighlighted(show);
}

// ---- UITableView ----

UITableView::UITableView(const CGRect& frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == UITableViewStyle::Grouped ? UIColor::colorWithWhite(0.94, 1) : UIColor::whiteColor());
    // Grouped tables get a gap above and below each section even without header views.
    if (style == UITableViewStyle::Grouped) sectionHeaderHeight_ = sectionFooterHeight_ = 18;
    tap_ = std::make_shared<UITapGestureRecognizer>();
    // Lets the views inside a cell go on receiving the touch that also selects the row.
    tap_->cancelsTouchesInView = false;
    tap_->addTarget([this](UIGestureRecognizer& g) {
        // Locations in the table's own coordinates include the content offset, so they compare
        // directly with the row tops.
        if (g.state() == UIGestureRecognizerStateRecognized) handleTap(g.locationInView(this));
    });
    addGestureRecognizer(tap_);
}

// The tap action captures a bare this and the recogniser may outlive the table.
UITableView::~UITableView() { tap_->removeTarget(nullptr); }

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Marks the content as stale without reading it, so setting the data source and the delegate
    // in a row costs one reload, at the next layout.
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
    delegate_ = delegate;
    // The base class keeps its own weak pointer for the scroll callbacks; both have to refer to
    // the same object.
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
    loaded_ = false;
    setNeedsLayout();
}

void UITableView::setRowHeight(CGFloat height) {
    // An unchanged height stops here, as a reload would needlessly drop the selection and the
    // cells.
    if (!std::isfinite(height) || height < 0 || height == rowHeight_) return;
    rowHeight_ = height;
    if (loaded_) reloadData();
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // The header's height is part of every row's position, so the rows have to be measured again.
    if (loaded_) reloadData();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) reloadData();
}

void UITableView::registerClass(CellFactory factory, const std::string& identifier) {
    cells_.registerFactory(std::move(factory), identifier);
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto cell = cells_.dequeue(identifier);
    // enqueue() puts a cell aside for reuse only when it carries an identifier, so it is stamped
    // here whatever the factory gave it.
    if (cell) cell->reuseIdentifier_ = identifier;
    return cell;
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier, const NSIndexPath& path) {
    // Unlike the version without a path, this one does not return null: an unknown identifier is
    // reported and gets a plain cell.
    if (auto cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
    reportProblemf("UITableView: no cell registered for identifier \"%s\" (row %ld of section %ld)\n",
                 identifier.c_str(), path.row, path.section);
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
}

// Rebuilds the geometry from top to bottom, with y as the running edge. It leaves the visible
// cells as they are, so callers follow it with tileCells() to place them.
void UITableView::measure() {
    // The delegate is asked for header views afresh, so the previous ones leave the table first.
    for (auto& s : sections_)
        if (s.header) s.header->removeFromSuperview();
    sections_.clear();
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    const CGFloat width = bounds().size.width;
    CGFloat y = 0;
    if (tableHeaderView_) {
        tableHeaderView_->setFrame({{0, 0}, {width, tableHeaderView_->frame().size.height}});
        y += tableHeaderView_->frame().size.height;
    }
    // A negative count is treated as 0, and without a data source there are no sections.
    const long count = source ? std::max(0L, source->numberOfSectionsInTableView(*this)) : 0;
    for (long s = 0; s < count; ++s) {
        Section section;
        section.header = delegate ? delegate->viewForHeaderInSection(*this, s) : nullptr;
        section.headerTop = y;
        // The delegate's height wins; failing that the table's default applies, or 28 when there
        // is a header view but the default is 0 or less.
        section.headerHeight = std::max(0.0, (delegate ? delegate->heightForHeaderInSection(*this, s) : std::nullopt)
                                                 .value_or(section.header && sectionHeaderHeight_ <= 0 ? 28 : sectionHeaderHeight_));
        y += section.headerHeight;
        const long rows = std::max(0L, source->numberOfRowsInSection(*this, s));
        for (long r = 0; r < rows; ++r) {
            const NSIndexPath p{s, r};
            CGFloat h = (delegate ? delegate->heightForRowAtIndexPath(*this, p) : std::nullopt).value_or(rowHeight_);
            // A height that is negative or not finite becomes 0. This keeps rowTops in ascending
            // order, which the binary searches in tileCells() and indexPathForRowAtPoint() depend
            // on.
            if (!std::isfinite(h) || h < 0) h = 0;
            section.rowTops.push_back(y);
            section.rowHeights.push_back(h);
            y += h;
        }
        section.footerHeight = std::max(0.0, (delegate ? delegate->heightForFooterInSection(*this, s) : std::nullopt).value_or(sectionFooterHeight_));
        y += section.footerHeight;
        if (section.header) {
            section.header->setFrame({{0, section.headerTop}, {width, section.headerHeight}});
            addSubview(section.header);
        }
        sections_.push_back(std::move(section));
    }
    if (tableFooterView_) {
        tableFooterView_->setFrame({{0, y}, {width, tableFooterView_->frame().size.height}});
        y += tableFooterView_->frame().size.height;
    }
    setContentSize({width, y});
}

// Extends the geometry without asking about existing rows. The inserts must be sorted and must
// continue directly after the last row of their sections; applyRowChanges checks this before
// calling.
void UITableView::appendRows(const std::vector<NSIndexPath>& inserts) {
    auto delegate = delegate_.lock();
    const CGFloat width = bounds().size.width;
    CGFloat shift = 0;
    auto next = inserts.begin();
    for (long s = 0; s < numberOfSections(); ++s) {
        auto& sec = sections_[static_cast<std::size_t>(s)];
        // Sections below an insertion move down by the heights added so far: two 44-point rows in
        // section 0 push section 1 down by 88.
        if (shift != 0) {
            sec.headerTop += shift;
            for (auto& top : sec.rowTops) top += shift;
            if (sec.header) sec.header->setFrame({{0, sec.headerTop}, {width, sec.headerHeight}});
        }
        // New rows start where the last one ends, or right under the header in an empty section.
        CGFloat y = sec.rowTops.empty() ? sec.headerTop + sec.headerHeight : sec.rowTops.back() + sec.rowHeights.back();
        const CGFloat rowsEnd = y;
        for (; next != inserts.end() && next->section == s; ++next) {
            CGFloat h = (delegate ? delegate->heightForRowAtIndexPath(*this, *next) : std::nullopt).value_or(rowHeight_);
            if (!std::isfinite(h) || h < 0) h = 0;
            sec.rowTops.push_back(y);
            sec.rowHeights.push_back(h);
            y += h;
        }
        // Added after the section has been handled, so its own header and old rows stay put and
        // just the sections below move.
        shift += y - rowsEnd;
    }
    if (tableFooterView_ && shift != 0) {
        CGRect f = tableFooterView_->frame();
        f.origin.y += shift;
        tableFooterView_->setFrame(f);
    }
    setContentSize({width, contentSize().height + shift});
}

void UITableView::clearVisible() {
    // Taken out of the table before enqueue() calls the delegate, which then finds no visible
    // cells left; the clear() makes the moved-from container certainly empty.
    auto cells = std::move(cells_.visible);
    cells_.visible.clear();
    for (auto& [path, cell] : cells) enqueue(path, std::move(cell));
}

void UITableView::enqueue(const NSIndexPath& path, UITableViewCellPtr cell) {
    cell->removeFromSuperview();
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, path);
    // A cell without an identifier could not be found again, so it is let go.
    if (!cell->reuseIdentifier().empty()) cells_.putAside(std::move(cell));
}

void UITableView::reloadData() {
    // Set first: tileCells() does nothing without it, and a delegate that scrolls to a row during
    // the reload would otherwise start another one.
    loaded_ = true;
    // The old cells go before measuring because their index paths may mean other rows in the new
    // data.
    clearVisible();
    selected_.clear();
    measure();
    // Content that shrank leaves the offset within it.
    const CGPoint o = contentOffset();
    const CGPoint hi = maximumContentOffset();
    if (o.y > hi.y) setContentOffset({o.x, hi.y});
    tileCells();
}

void UITableView::tileCells() {
    // Data source and delegate callbacks below may cause another layout; the flag turns such a
    // nested call away while the visible cells are being changed.
    if (!loaded_ || tiling_) return;
    tiling_ = true;
    auto source = dataSource_.lock();
    const CGRect b = bounds();
    const CGFloat top = b.origin.y, bottom = b.origin.y + b.size.height;
    std::vector<NSIndexPath> wanted;
    for (long s = 0; s < numberOfSections(); ++s) {
        const auto& sec = sections_[static_cast<std::size_t>(s)];
        // Rows lie end to end: start at the first whose top is below the area's top, or the one
        // reaching into it, and stop below its bottom.
        std::size_t r = static_cast<std::size_t>(std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), top) - sec.rowTops.begin());
        while (r > 0 && sec.rowTops[r - 1] + sec.rowHeights[r - 1] > top) --r;
        // With 44-point rows and an area from 100 to 300, the search finds row 3 (top 132), steps
        // back to row 2, which reaches to 132, and runs on to row 6 (top 264).
        for (; r < sec.rowTops.size() && sec.rowTops[r] < bottom; ++r) {
            const CGFloat y0 = sec.rowTops[r], y1 = y0 + sec.rowHeights[r];
            // Rows of height 0 exist in the counts but get no cell.
            if (y1 > top && y0 < bottom && sec.rowHeights[r] > 0) wanted.push_back({s, static_cast<long>(r)});
        }
    }
    for (auto it = cells_.visible.begin(); it != cells_.visible.end();) {
        // The loops above fill wanted in ascending order of section and row, as a binary search
        // needs.
        if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            ++it;
            continue;
        }
        auto cell = std::move(it->second);
        const NSIndexPath p = it->first;
        // Erased before enqueue(), so the delegate no longer finds the cell among the visible
        // ones.
        it = cells_.visible.erase(it);
        enqueue(p, std::move(cell));
    }
    for (const auto& p : wanted) {
        // A row new to the screen gets an empty slot here, which is filled below; a row already
        // showing keeps its cell and just takes the current frame.
        auto& slot = cells_.visible[p];
        const CGRect rect = rectForRowAtIndexPath(p);
        if (!slot) {
            UITableViewCellPtr cell = source ? source->cellForRowAtIndexPath(*this, p) : nullptr;
            if (!cell) cell = std::make_shared<UITableViewCell>();  // the platform stops the app on a missing cell
            slot = cell;
            cell->setFrame(rect);
            // A reused cell may still carry another row's state, so it is set to match selected_
            // either way.
            cell->setSelected(std::find(selected_.begin(), selected_.end(), p) != selected_.end());
            // Placed at the bottom, so that section headers stay in front of the cells.
            insertSubview(cell, 0);
            if (auto d = delegate_.lock()) d->willDisplayCell(*this, *cell, p);
        } else {
            slot->setFrame(rect);
        }
    }
    tiling_ = false;
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    if (!loaded_) {
        reloadData();
        return;
    }
    // measure() makes the content as wide as the bounds, so a difference means the table was
    // resized. Heights are asked for again, as they may depend on the width.
    if (std::abs(contentSize().width - bounds().size.width) > 1e-9) measure();
    tileCells();
}

long UITableView::numberOfRowsInSection(long section) const {
    // Answering 0 for an unknown section lets validPath() reject it without a check of its own.
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<long>(sections_[static_cast<std::size_t>(section)].rowTops.size());
}

bool UITableView::validPath(const NSIndexPath& p) const { return p.row >= 0 && p.row < numberOfRowsInSection(p.section); }

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& p) const {
    if (!validPath(p)) return CGRectZero;
    const auto& sec = sections_[static_cast<std::size_t>(p.section)];
    return {{0, sec.rowTops[static_cast<std::size_t>(p.row)]}, {bounds().size.width, sec.rowHeights[static_cast<std::size_t>(p.row)]}};
}

CGRect UITableView::rectForHeaderInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return CGRectZero;
    const auto& sec = sections_[static_cast<std::size_t>(section)];
    return {{0, sec.headerTop}, {bounds().size.width, sec.headerHeight}};
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) const {
    // The point is in content coordinates; beside the table there is no row, whatever its height.
    if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
    for (long s = 0; s < numberOfSections(); ++s) {
        const auto& sec = sections_[static_cast<std::size_t>(s)];
        // The last row starting at or above the point; zero-height rows before it hold nothing.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), point.y);
        while (it != sec.rowTops.begin()) {
            const std::size_t r = static_cast<std::size_t>(--it - sec.rowTops.begin());
            if (point.y < sec.rowTops[r] + sec.rowHeights[r]) return NSIndexPath{s, static_cast<long>(r)};
            // A row of real height that ends above the point shows the point is past this
            // section's rows, so the next section is tried. Points on headers and footers
            // therefore match nothing.
            if (sec.rowHeights[r] > 0) break;
        }
    }
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
    return cells_.indexPathOf(cell);
}

UITableViewCellPtr UITableView::cellForRowAtIndexPath(const NSIndexPath& path) const {
    return cells_.cellAt(path);
}

std::vector<UITableViewCellPtr> UITableView::visibleCells() const {
    return cells_.visibleCells();
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    return cells_.visibleIndexPaths();
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& path, UITableViewScrollPosition position, bool animated) {
    // Row positions exist only after a load, and this may be called before the first layout.
    if (!loaded_) reloadData();
    if (!validPath(path)) return;
    const CGRect r = rectForRowAtIndexPath(path);
    const CGFloat h = bounds().size.height;
    CGFloat y = contentOffset().y;
    switch (position) {
        case UITableViewScrollPosition::Top: y = r.origin.y; break;
        // A 44-point row at 500 in a table 400 high gives 500 + 22 - 200 = 322.
        case UITableViewScrollPosition::Middle: y = r.origin.y + r.size.height / 2 - h / 2; break;
        case UITableViewScrollPosition::Bottom: y = r.origin.y + r.size.height - h; break;
        // Moves just far enough to show the whole row, and not at all when it is already in view.
        case UITableViewScrollPosition::None:
            if (r.origin.y < y) y = r.origin.y;
            else if (r.origin.y + r.size.height > y + h) y = r.origin.y + r.size.height - h;
            break;
    }
    // Rows near either end cannot reach the wanted place: the first row at the bottom would need
    // an offset above the minimum's edge, so it stops at the minimum.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // Selections are stored in the order they were made, so the topmost one has to be searched
    // for.
    return *std::min_element(selected_.begin(), selected_.end());
}

void UITableView::selectRowAtIndexPath(const std::optional<NSIndexPath>& path, bool animated, UITableViewScrollPosition position) {
    if (!loaded_) reloadData();
    if (!allowsMultipleSelection_ || !path) {
        // Loops over a copy because deselectRowAtIndexPath() erases from selected_. A null path
        // clears the selection even when several rows may be selected.
        for (const auto& p : std::vector<NSIndexPath>(selected_))
            if (!path || p != *path) deselectRowAtIndexPath(p, animated);
    }
    if (!path || !validPath(*path)) return;
    if (std::find(selected_.begin(), selected_.end(), *path) == selected_.end()) selected_.push_back(*path);
    // A row out of sight has no cell to update; tileCells() applies the selection when the row
    // appears.
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*path, position, animated);
}

// Does not call the delegate; handleTap() does so itself for the user's own actions.
void UITableView::deselectRowAtIndexPath(const NSIndexPath& path, bool animated) {
    std::erase(selected_, path);
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
}

void UITableView::handleTap(CGPoint point) {
    // A tap on a moving table is not taken as a choice of row.
    if (!allowsSelection_ || isDragging() || isDecelerating()) return;
    auto keep = shared_from_this();
    auto path = indexPathForRowAtPoint(point);
    if (!path) return;
    auto delegate = delegate_.lock();
    const bool wasSelected = std::find(selected_.begin(), selected_.end(), *path) != selected_.end();
    // With multiple selection a second tap turns the row off, and willSelectRowAtIndexPath is not
    // asked.
    if (allowsMultipleSelection_ && wasSelected) {
        deselectRowAtIndexPath(*path, false);
        if (delegate) delegate->didDeselectRowAtIndexPath(*this, *path);
        return;
    }
    if (delegate) path = delegate->willSelectRowAtIndexPath(*this, *path);
    // The delegate may refuse with no path or answer with a different one, so the result is
    // checked before use.
    if (!path || !validPath(*path)) return;
    if (!allowsMultipleSelection_) {
        // Earlier selections are dropped here, where the delegate can be told, so that
        // selectRowAtIndexPath() has none left to drop silently. The delegate hears of the
        // deselections before the new selection.
        for (const auto& p : std::vector<NSIndexPath>(selected_)) {
            if (p == *path) continue;
            deselectRowAtIndexPath(p, false);
            if (delegate) delegate->didDeselectRowAtIndexPath(*this, p);
        }
    }
    selectRowAtIndexPath(*path, false, UITableViewScrollPosition::None);
    if (delegate) delegate->didSelectRowAtIndexPath(*this, *path);
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation) {
    (void)animation;
    for (const auto& p : paths) {
        auto it = cells_.visible.find(p);
        if (it == cells_.visible.end()) continue;
        auto cell = std::move(it->second);
        cells_.visible.erase(it);
        // Giving up the cell is what reloads the row: tileCells() finds no cell for it and asks
        // the data source. Rows out of sight need nothing, as they are fetched when they appear.
        enqueue(p, std::move(cell));
    }
    // Reloaded rows may have new heights, which move the rows below them.
    measure();
    tileCells();
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation) {
    (void)animation;
    // Inside a batch the changes are just collected; deletes and inserts have to be checked
    // together against the final counts.
    if (updateDepth_ > 0) {
        pendingInserts_.insert(pendingInserts_.end(), paths.begin(), paths.end());
        return;
    }
    applyRowChanges({}, paths);
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation) {
    (void)animation;
    if (updateDepth_ > 0) {
        pendingDeletes_.insert(pendingDeletes_.end(), paths.begin(), paths.end());
        return;
    }
    applyRowChanges(paths, {});
}

void UITableView::endUpdates() {
    // Nested batches take effect at the outermost end, and a call without a matching begin is
    // ignored.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    // Taken out before they are applied, so callbacks that start a new batch begin with empty
    // lists.
    auto deletes = std::move(pendingDeletes_);
    auto inserts = std::move(pendingInserts_);
    pendingDeletes_.clear();
    pendingInserts_.clear();
    if (!deletes.empty() || !inserts.empty()) applyRowChanges(deletes, inserts);
}

// Expects the data source to hold the new rows already. Deletes use the row numbers from before
// the change and inserts those from after it.
void UITableView::applyRowChanges(const std::vector<NSIndexPath>& deletes, const std::vector<NSIndexPath>& inserts) {
    // A table not yet loaded reads the new data in full, so there is nothing to adjust.
    if (!loaded_) {
        reloadData();
        return;
    }
    auto source = dataSource_.lock();
    std::vector<long> expected;
    for (long s = 0; s < numberOfSections(); ++s) expected.push_back(numberOfRowsInSection(s));
    // Deletes are checked against these counts and not the falling ones: both rows of a two-row
    // section can go in either order.
    const std::vector<long> before = expected;
    auto inSection = [&](const NSIndexPath& p) { return p.section >= 0 && p.section < numberOfSections() && p.row >= 0; };
    for (const auto& p : deletes) {
        if (!inSection(p) || p.row >= before[static_cast<std::size_t>(p.section)]) {
            reportProblemf("UITableView: delete of row %ld in section %ld is out of range; reloading\n", p.row, p.section);
            reloadData();
            return;
        }
        --expected[static_cast<std::size_t>(p.section)];
    }
    for (const auto& p : inserts) {
        // The upper limit for an inserted row depends on the final count, so it is checked further
        // down.
        if (!inSection(p)) {
            reportProblemf("UITableView: insert of row %ld in section %ld is out of range; reloading\n", p.row, p.section);
            reloadData();
            return;
        }
        ++expected[static_cast<std::size_t>(p.section)];
    }
    const long sections = source ? source->numberOfSectionsInTableView(*this) : 0;
    bool consistent = sections == numberOfSections();
    // Five rows with two deleted and one inserted must now be reported as 5 - 2 + 1 = 4.
    for (long s = 0; consistent && s < sections; ++s)
        consistent = source->numberOfRowsInSection(*this, s) == expected[static_cast<std::size_t>(s)];
    for (const auto& p : inserts) consistent = consistent && p.row < expected[static_cast<std::size_t>(p.section)];
    if (!consistent) {
        reportProblemf("UITableView: the data source's row counts do not match the inserted and deleted rows; reloading\n");
        reloadData();
        return;
    }
    // Selections follow their rows: deletes by the old numbering, then inserts by the new.
    std::vector<NSIndexPath> sortedDeletes = deletes, sortedInserts = inserts;
    std::sort(sortedDeletes.begin(), sortedDeletes.end());
    std::sort(sortedInserts.begin(), sortedInserts.end());
    // From the highest row down, so that the remaining deletes keep their old numbers: with row 5
    // selected, deleting 3 and then 1 takes it to 4 and then 3.
    for (auto it = sortedDeletes.rbegin(); it != sortedDeletes.rend(); ++it) {
        std::erase(selected_, *it);
        for (auto& sel : selected_)
            if (sel.section == it->section && sel.row > it->row) --sel.row;
    }
    // In ascending order, each insert is already at its final number: a selected row 3 with
    // inserts at 1 and 4 goes to 4 and then 5.
    for (const auto& p : sortedInserts)
        for (auto& sel : selected_)
            if (sel.section == p.section && sel.row >= p.row) ++sel.row;
    // Rows only added after the last row of their sections (a chat line arriving): the rows above
    // keep their places and cells, only the new ones are measured.
    bool appendsOnly = deletes.empty() && std::abs(contentSize().width - bounds().size.width) <= 1e-9;
    for (std::size_t i = 0; appendsOnly && i < sortedInserts.size(); ++i) {
        const auto& p = sortedInserts[i];
        const bool sameAsBefore = i > 0 && sortedInserts[i - 1].section == p.section;
        // In a section of three rows, inserts at 3 and 4 count as appended, while 2, or 4 alone,
        // takes the full path.
        const long want = sameAsBefore ? sortedInserts[i - 1].row + 1 : before[static_cast<std::size_t>(p.section)];
        appendsOnly = p.row == want;
    }
    if (appendsOnly) {
        appendRows(sortedInserts);
        tileCells();
        return;
    }
    // The cells are filed under the old row numbers, which may now name other rows, so they are
    // given up and fetched again.
    clearVisible();
    measure();
    const CGPoint o = contentOffset();
    // Deleted rows may have left the offset beyond the end of the shorter content.
    if (o.y > maximumContentOffset().y) setContentOffset({o.x, maximumContentOffset().y});
    tileCells();
}

}  // namespace qvt
