#pragma once

#include "Platform/UIKit/NSIndexPath.h"
#include "Platform/UIKit/ReusableCells.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIScrollView.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class UITableView;

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class UITableViewCellSeparatorStyle { None, SingleLine };

// A row of a table: a content view that the cell's own views go into, optional text and picture, and a
// selected look. Cells are reused: prepareForReuse runs before one is handed out again.
class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    // Made on first use, inside the content view.
    const std::shared_ptr<UILabel>& textLabel();
    const std::shared_ptr<UILabel>& detailTextLabel();
    const std::shared_ptr<UIImageView>& imageView();

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
    // Shown behind the content while selected (a grey view unless set; none for selection style none).
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    friend class UITableView;
    void updateSelectedLook();
    std::string reuseIdentifier_;
    UITableViewCellStyle style_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_, detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIView> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(UITableView& tableView) { (void)tableView; return 1; }
    virtual long numberOfRowsInSection(UITableView& tableView, long section) = 0;
    virtual UITableViewCellPtr cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) = 0;
};

// Optional answers return nothing to mean "not implemented": the table's own value counts.
class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::optional<CGFloat> heightForRowAtIndexPath(UITableView& t, const NSIndexPath& p) { (void)t, (void)p; return std::nullopt; }
    virtual std::optional<CGFloat> heightForHeaderInSection(UITableView& t, long s) { (void)t, (void)s; return std::nullopt; }
    virtual std::optional<CGFloat> heightForFooterInSection(UITableView& t, long s) { (void)t, (void)s; return std::nullopt; }
    virtual std::shared_ptr<UIView> viewForHeaderInSection(UITableView& t, long s) { (void)t, (void)s; return nullptr; }
    virtual std::shared_ptr<UIView> viewForFooterInSection(UITableView& t, long s) { (void)t, (void)s; return nullptr; }
    // The row to select instead, or none to select nothing (the default: the row itself).
    virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView& t, const NSIndexPath& p) { (void)t; return p; }
    virtual void didSelectRowAtIndexPath(UITableView& t, const NSIndexPath& p) { (void)t, (void)p; }
    virtual void didDeselectRowAtIndexPath(UITableView& t, const NSIndexPath& p) { (void)t, (void)p; }
    virtual void willDisplayCell(UITableView& t, UITableViewCell& c, const NSIndexPath& p) { (void)t, (void)c, (void)p; }
    virtual void didEndDisplayingCell(UITableView& t, UITableViewCell& c, const NSIndexPath& p) { (void)t, (void)c, (void)p; }
};

// Rows in sections, one column, cells made on demand and reused: only the rows in the visible area have
// cells (in the view), and a cell that scrolls out goes back to the pool of its reuse identifier. A tap
// on a row selects it. Inserts and deletes must match the data source's new counts; when they do not,
// the table logs it and reloads (the platform stops the app there).
class UITableView : public UIScrollView {
public:
    using CellFactory = std::function<UITableViewCellPtr(const std::string& reuseIdentifier)>;

    explicit UITableView(const CGRect& frame = CGRectZero, UITableViewStyle style = UITableViewStyle::Plain);
    ~UITableView() override;

    UITableViewStyle style() const { return style_; }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);

    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat height);
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat h) { sectionHeaderHeight_ = h; }
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat h) { sectionFooterHeight_ = h; }
    CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(CGFloat h) { estimatedRowHeight_ = h; }
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    void setTableHeaderView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& tableHeaderView() const { return tableHeaderView_; }
    void setTableFooterView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& tableFooterView() const { return tableFooterView_; }

    // ---- Cells ----
    // Cells of `identifier` made by `factory` (the factory gets the identifier).
    void registerClass(CellFactory factory, const std::string& identifier);
    // A pooled cell of the identifier, else a new one from its registration, else none.
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The same, for a registered identifier; an unregistered one gives a plain cell and a log line
    // (the platform stops the app there).
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier, const NSIndexPath& indexPath);

    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    // Inserts and deletes between these two count as one change: deletes by the old rows, inserts by
    // the new ones, checked against the data source once at the end.
    void beginUpdates() { ++updateDepth_; }
    void endUpdates();

    long numberOfSections() const { return static_cast<long>(sections_.size()); }
    long numberOfRowsInSection(long section) const;
    CGRect rectForRowAtIndexPath(const NSIndexPath& path) const;
    CGRect rectForHeaderInSection(long section) const;
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point) const;
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell) const;
    // The cell of a visible row; none for a row out of view.
    UITableViewCellPtr cellForRowAtIndexPath(const NSIndexPath& path) const;
    std::vector<UITableViewCellPtr> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    void scrollToRowAtIndexPath(const NSIndexPath& path, UITableViewScrollPosition position, bool animated);

    // ---- Selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    const std::vector<NSIndexPath>& indexPathsForSelectedRows() const { return selected_; }
    // Selects without asking or telling the delegate.
    void selectRowAtIndexPath(const std::optional<NSIndexPath>& path, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& path, bool animated);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override { tileCells(); }

private:
    struct Section {
        CGFloat headerTop = 0, headerHeight = 0;
        CGFloat footerHeight = 0;
        std::vector<CGFloat> rowTops, rowHeights;
        std::shared_ptr<UIView> header;
    };
    void measure();
    // Rows added at the ends of their sections (`inserts` sorted): measures only the new rows and
    // moves what follows them; the rows already shown keep their cells.
    void appendRows(const std::vector<NSIndexPath>& inserts);
    void tileCells();
    void enqueue(const NSIndexPath& path, UITableViewCellPtr cell);
    void clearVisible();
    void handleTap(CGPoint point);
    bool validPath(const NSIndexPath& p) const;
    void applyRowChanges(const std::vector<NSIndexPath>& deletes, const std::vector<NSIndexPath>& inserts);
    std::vector<NSIndexPath> pendingDeletes_, pendingInserts_;

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    CGFloat rowHeight_ = 44;
    CGFloat sectionHeaderHeight_ = 0, sectionFooterHeight_ = 0;
    CGFloat estimatedRowHeight_ = 0;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    std::shared_ptr<UIView> tableHeaderView_, tableFooterView_;
    ReusableCells<UITableViewCell> cells_;
    std::vector<Section> sections_;
    std::vector<NSIndexPath> selected_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool loaded_ = false;
    int updateDepth_ = 0;
    bool tiling_ = false;
    std::shared_ptr<UITapGestureRecognizer> tap_;
};

using UITableViewPtr = std::shared_ptr<UITableView>;

}  // namespace qvt
