#pragma once

#include "Platform/Runtime/Executor.h"
#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UICollectionView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UITableView.h"

#include <memory>
#include <string>
#include <vector>

namespace qvt {

class QVTSettingTableViewTextCell;

class QVTSettingTableViewTextCellDelegate {
public:
    virtual ~QVTSettingTableViewTextCellDelegate() = default;
    // The cell's switch was tapped (switchOn already holds the new state).
    virtual void onSwitchChanged(QVTSettingTableViewTextCell&) {}
    virtual void extraBtnClick(UIButton&) {}
};

// A settings row: a text, an optional switch drawn as a picture ("switchOn" / "switchOff") and an
// optional outlined extra button. The switch and the extra button start hidden; the switch starts on.
class QVTSettingTableViewTextCell : public UITableViewCell {
public:
    // The row laid out for the pad (`isPad`) or the phone, its buttons wired; a switch set off the
    // main thread is drawn on `mainExecutor`.
    static std::shared_ptr<QVTSettingTableViewTextCell> settingTableViewTextCell(bool isPad, ExecutorPtr mainExecutor);
    QVTSettingTableViewTextCell(bool isPad, ExecutorPtr mainExecutor);
    ~QVTSettingTableViewTextCell() override;

    std::weak_ptr<QVTSettingTableViewTextCellDelegate> delegate;

    const std::shared_ptr<UILabel>& qvt_textLabel() const { return textLabel_; }
    const std::shared_ptr<UIButton>& rightSwitchButton() const { return rightSwitchButton_; }
    const std::shared_ptr<UIButton>& extraBtn() const { return extraBtn_; }
    const NSLayoutConstraintPtr& textLabelLeftConstraint() const { return textLabelLeft_; }
    const NSLayoutConstraintPtr& textLabelTopConstraint() const { return textLabelTop_; }
    const NSLayoutConstraintPtr& switchTopConstraint() const { return switchTop_; }
    const NSLayoutConstraintPtr& extraBtnWidth() const { return extraBtnWidth_; }
    const NSLayoutConstraintPtr& extraBtnHeight() const { return extraBtnHeight_; }

    bool isSwitchOn() const { return switchOn_; }
    // Stores the state and shows its picture; off the main queue the picture follows on it.
    void setSwitchOn(bool on);

private:
    void onButtonClicked();
    void showSwitchImage();

    ExecutorPtr mainExecutor_;

    bool switchOn_ = true;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UIButton> rightSwitchButton_;
    std::shared_ptr<UIButton> extraBtn_;
    NSLayoutConstraintPtr textLabelLeft_, textLabelTop_, switchTop_, extraBtnWidth_, extraBtnHeight_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

// The row that lists the class lines, two a line.
class QVTSettingRoutesTableViewCell : public UITableViewCell {
public:
    explicit QVTSettingRoutesTableViewCell(bool isPad);
    const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }

private:
    std::shared_ptr<UICollectionView> collectionView_;
};

// One line name in the line list.
class QVTSettingCollectionTextCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "QVTSettingCollectionTextCell";
    explicit QVTSettingCollectionTextCell(bool isPad);
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    // The name, underlined over its whole length, in `color`.
    void updateTextLabel(const std::string& text, UIColor color);

private:
    std::shared_ptr<UILabel> textLabel_;
};

}  // namespace qvt
