/*
 * Declares a classroom trouble dialog, its row cell and the delegate that hears which button was
 * tapped. The panel owns its cells and a table helper; the helper points back to the panel without
 * owning it. Changing a hide flag reloads the table and resizes the dialog, while taps travel from
 * a cell's button through the panel to the delegate. Get the panel from loadFromNib(), since a
 * panel made by the constructor alone does not react to taps.
 */
#pragma once

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITableView.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTClassroomErrorView;
// Defined in the source file only; a shared_ptr member needs no more than this declaration.
class QVTClassroomErrorViewRows;

// What the student chose in the trouble panel; empty defaults.
class QVTClassroomErrorViewDelegate {
public:
    virtual ~QVTClassroomErrorViewDelegate() = default;
    // Each call passes the panel, so one delegate can serve several and tell them apart.
    virtual void refreshButtonClickedInClassroomErrorView(QVTClassroomErrorView&) {}
    virtual void changeRouteButtonClickedInClassroomErrorView(QVTClassroomErrorView&) {}
    virtual void helpButtonClickedInClassroomErrorView(QVTClassroomErrorView&) {}
    virtual void closeButtonClickedInClassroomErrorView(QVTClassroomErrorView&) {}
};

// One remedy of the trouble panel: icon, text and a button.
class QVTClassroomErrorViewTableViewCell : public UITableViewCell {
public:
    explicit QVTClassroomErrorViewTableViewCell(bool isPad);
    ~QVTClassroomErrorViewTableViewCell() override;
    const std::shared_ptr<UIImageView>& leftImageView() const { return leftImageView_; }
    const std::shared_ptr<UILabel>& qvt_label() const { return label_; }
    const std::shared_ptr<UIButton>& rightButton() const { return rightButton_; }
    // The constraints are handed out so that a size can be changed through its constant. The
    // icon's height follows its width.
    const NSLayoutConstraintPtr& rightButtonWidthConstraint() const { return rightButtonWidth_; }
    const NSLayoutConstraintPtr& rightButtonHeightConstraint() const { return rightButtonHeight_; }
    const NSLayoutConstraintPtr& leftImageViewWidthConstraint() const { return leftImageViewWidth_; }
    const NSLayoutConstraintPtr& leftImageViewToTextLabelConstraint() const { return leftImageViewToTextLabel_; }

private:
    std::shared_ptr<UIImageView> leftImageView_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIButton> rightButton_;
    // Named handles to constraints that are also in constraints_, which is the list the destructor
    // deactivates.
    NSLayoutConstraintPtr rightButtonWidth_, rightButtonHeight_, leftImageViewWidth_, leftImageViewToTextLabel_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

// The classroom trouble panel: a small dialog listing reload, change line and help, each with a
// button, and a close button. It only reports; the room decides. Main queue only.
class QVTClassroomErrorView : public UIView {
public:
    // The panel, built with its rows and its buttons wired (the room pins it over its view).
    static std::shared_ptr<QVTClassroomErrorView> loadFromNib(QVTClassRoomContextPtr context);
    // Use loadFromNib: the buttons are wired there.
    explicit QVTClassroomErrorView(QVTClassRoomContextPtr context);
    ~QVTClassroomErrorView() override;

    // Weak, so the panel does not keep its listener alive. Once the listener is gone, or if none
    // was set, taps do nothing.
    std::weak_ptr<QVTClassroomErrorViewDelegate> delegate;
    void setDelegate(std::weak_ptr<QVTClassroomErrorViewDelegate> d) { delegate = std::move(d); }

    // Leave a row out and resize the table.
    void setHideChangeRouteButton(bool hide);
    void setHideHelpButton(bool hide);
    bool isHideChangeRouteButton() const { return hideChangeRouteButton_; }
    // The table helper reads both flags to decide which cell belongs to a section.
    bool isHideHelpButton() const { return hideHelpButton_; }

    // Outlets.
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<UIButton>& backgroundButton() const { return backgroundButton_; }
    const NSLayoutConstraintPtr& contentViewWidthConstraint() const { return contentViewWidth_; }
    // Its constant is overwritten whenever a hide flag is set, so a value set from outside lasts
    // only until then.
    const NSLayoutConstraintPtr& tableViewHeightConstraint() const { return tableViewHeight_; }
    const NSLayoutConstraintPtr& tableViewLeadingConstraint() const { return tableViewLeading_; }
    // The three cells exist even while their row is hidden, so these are not null after
    // construction.
    const std::shared_ptr<QVTClassroomErrorViewTableViewCell>& refreshCell() const { return refreshCell_; }
    const std::shared_ptr<QVTClassroomErrorViewTableViewCell>& changeRouteCell() const { return changeRouteCell_; }
    const std::shared_ptr<QVTClassroomErrorViewTableViewCell>& helpCell() const { return helpCell_; }

    // Visible rows, one section each.
    std::int64_t numberOfSections() const;

private:
    // The helper reads the private pad_ to work out row heights.
    friend class QVTClassroomErrorViewRows;
    // Runs once, from the constructor, and ends with the first reloadRows().
    void setUp();
    // Call it once, on a panel owned by a shared_ptr; a second call would add the actions again.
    void wireButtons();
    // Has to follow each change of a hide flag, or the rows and the table's height would disagree.
    void reloadRows();
    void onButtonClicked(UIButton& sender);
    std::string text(std::string_view key) const;
    std::shared_ptr<QVTClassroomErrorViewTableViewCell> makeRow(const char* icon, std::string_view textKey,
                                                                std::string_view buttonKey);

    // May be null: texts then fall back to their keys and sizes to the phone's.
    QVTClassRoomContextPtr context_;
    // Read once at construction; fonts, insets and row heights all follow from it.
    bool pad_ = false;
    bool hideChangeRouteButton_ = false;
    bool hideHelpButton_ = false;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<UIButton> backgroundButton_;
    NSLayoutConstraintPtr contentViewWidth_, tableViewHeight_, tableViewLeading_;
    // Holds the panel's own layout; each cell keeps and releases its own list.
    std::vector<NSLayoutConstraintPtr> constraints_;
    std::shared_ptr<QVTClassroomErrorViewTableViewCell> refreshCell_, changeRouteCell_, helpCell_;
    // Holds a plain pointer to this panel, which the destructor clears in case the table still
    // uses the helper.
    std::shared_ptr<QVTClassroomErrorViewRows> rows_;
};

}  // namespace qvt
