#pragma once

#include "Platform/UIKit/NSIndexPath.h"
#include "Platform/UIKit/ReusableCells.h"
#include "Platform/UIKit/UIScrollView.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UICollectionView;
class UITapGestureRecognizer;

// An item of a collection: its own views go into the content view. Reused like table cells.
class UICollectionViewCell : public UIView {
public:
    explicit UICollectionViewCell(const CGRect& frame = CGRectZero);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    virtual void prepareForReuse() {}

private:
    friend class UICollectionView;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    bool selected_ = false;
    bool highlighted_ = false;
};
using UICollectionViewCellPtr = std::shared_ptr<UICollectionViewCell>;

enum class UICollectionViewScrollDirection { Vertical, Horizontal };
enum class UICollectionViewScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual long numberOfSectionsInCollectionView(UICollectionView& c) { (void)c; return 1; }
    virtual long numberOfItemsInSection(UICollectionView& c, long section) = 0;
    virtual UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) = 0;
};

// The collection's delegate; the flow layout's per-item and per-section answers are here too (nothing
// means "use the layout's own value").
class UICollectionViewDelegateFlowLayout : public UIScrollViewDelegate {
public:
    virtual std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) { (void)c, (void)p; return std::nullopt; }
    virtual std::optional<UIEdgeInsets> insetForSectionAtIndex(UICollectionView& c, long s) { (void)c, (void)s; return std::nullopt; }
    virtual std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView& c, long s) { (void)c, (void)s; return std::nullopt; }
    virtual std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView& c, long s) { (void)c, (void)s; return std::nullopt; }
    virtual bool shouldSelectItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) { (void)c, (void)p; return true; }
    virtual void didSelectItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) { (void)c, (void)p; }
    virtual void didDeselectItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) { (void)c, (void)p; }
    virtual void willDisplayCell(UICollectionView& c, UICollectionViewCell& cell, const NSIndexPath& p) { (void)c, (void)cell, (void)p; }
    virtual void didEndDisplayingCell(UICollectionView& c, UICollectionViewCell& cell, const NSIndexPath& p) { (void)c, (void)cell, (void)p; }
};
using UICollectionViewDelegate = UICollectionViewDelegateFlowLayout;

// Items in lines: a vertical flow fills rows left to right and stacks them downwards, a horizontal flow
// fills columns top to bottom and lines them up to the right. Within a line the spare room is shared
// between the gaps (a line of one item is centred) and each item is centred across the line.
class UICollectionViewFlowLayout {
public:
    UICollectionViewScrollDirection scrollDirection = UICollectionViewScrollDirection::Vertical;
    CGSize itemSize{50, 50};
    CGFloat minimumLineSpacing = 10;
    CGFloat minimumInteritemSpacing = 10;
    UIEdgeInsets sectionInset;

    struct Attributes {
        NSIndexPath indexPath;
        CGRect frame;
    };
    // Places every item of the collection's data for a view of `bounds` size; returns the content size.
    CGSize prepare(UICollectionView& view, CGSize bounds);
    const std::vector<std::vector<Attributes>>& attributes() const { return sections_; }
    std::optional<Attributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const;

private:
    std::vector<std::vector<Attributes>> sections_;
};

// A scrolling grid of reusable cells placed by a flow layout; only the items in view have cells.
class UICollectionView : public UIScrollView {
public:
    using CellFactory = std::function<UICollectionViewCellPtr(const std::string& reuseIdentifier)>;

    UICollectionView(const CGRect& frame, std::shared_ptr<UICollectionViewFlowLayout> layout);
    ~UICollectionView() override;

    const std::shared_ptr<UICollectionViewFlowLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<UICollectionViewFlowLayout> layout);
    void setDataSource(std::weak_ptr<UICollectionViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<UICollectionViewDelegateFlowLayout> delegate);
    std::shared_ptr<UICollectionViewDelegateFlowLayout> flowDelegate() const { return delegate_.lock(); }

    void registerClass(CellFactory factory, const std::string& identifier);
    // A pooled cell, else a new one from the registration; an unregistered identifier gives a plain cell
    // and a log line (the platform stops the app there).
    UICollectionViewCellPtr dequeueReusableCellWithReuseIdentifier(const std::string& identifier, const NSIndexPath& p);

    void reloadData();
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    long numberOfSections() const;
    long numberOfItemsInSection(long section) const;
    std::optional<UICollectionViewFlowLayout::Attributes> layoutAttributesForItemAtIndexPath(const NSIndexPath& p) const;
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point) const;
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell& cell) const;
    UICollectionViewCellPtr cellForItemAtIndexPath(const NSIndexPath& p) const;
    std::vector<UICollectionViewCellPtr> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    void scrollToItemAtIndexPath(const NSIndexPath& p, UICollectionViewScrollPosition position, bool animated);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool b) { allowsSelection_ = b; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool b) { allowsMultipleSelection_ = b; }
    const std::vector<NSIndexPath>& indexPathsForSelectedItems() const { return selected_; }
    void selectItemAtIndexPath(const std::optional<NSIndexPath>& p, bool animated, UICollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const NSIndexPath& p, bool animated);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override { tileCells(); }

private:
    void relayout();
    void tileCells();
    void clearVisible();
    void enqueue(const NSIndexPath& p, UICollectionViewCellPtr cell);
    void handleTap(CGPoint point);
    void changeItems(const std::vector<NSIndexPath>& paths, int delta);

    std::shared_ptr<UICollectionViewFlowLayout> layout_;
    std::weak_ptr<UICollectionViewDataSource> dataSource_;
    std::weak_ptr<UICollectionViewDelegateFlowLayout> delegate_;
    ReusableCells<UICollectionViewCell> cells_;
    std::vector<NSIndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool loaded_ = false;
    bool tiling_ = false;
    CGSize laidOutFor_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
};

using UICollectionViewPtr = std::shared_ptr<UICollectionView>;

}  // namespace qvt
