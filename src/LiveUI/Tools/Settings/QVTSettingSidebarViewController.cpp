/*
 * Runs the classroom's settings panel, a table in which each row is a section of its own and
 * footers form the gaps. Rows are made on first use and kept, and a rebuild of cellArrays_ decides
 * which are shown and in what order. The room pushes state in through the setters, while the
 * student's switches and taps go out through the delegate. Impl and its Routes answer the table
 * and the route grid from the panel's own fields, so those fields must be updated before a reload.
 */
#include "LiveUI/Tools/Settings/QVTSettingSidebarViewController.h"

#include "LiveUI/Tools/Barrage/QVTBarrageSettingModel.h"
#include "LiveUI/Tools/QVTToolsColors.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/AVCaptureDevice.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"

namespace qvt {

namespace {

// Applies to all rows but the route grid, whose height depends on the number of routes.
constexpr CGFloat kRowHeight = 36;

// Granted, or not asked yet (the system asks when the device is first used).
bool permissionAllows(const QVTCapturePermission& permission, AVMediaType type) {
    const auto status = permission.status(type);
    return status != AVAuthorizationStatus::Restricted && status != AVAuthorizationStatus::Denied;
}

}  // namespace

// The table's and the line list's data source and delegate, and the rows' delegate. Holds the panel
// by a plain pointer that the panel clears when it goes.
class QVTSettingSidebarViewController::Impl final : public UITableViewDataSource,
                                                    public UITableViewDelegate,
                                                    public QVTSettingTableViewTextCellDelegate {
public:
    explicit Impl(QVTSettingSidebarViewController* owner) : owner(owner) {}
    // Null once the panel is destroyed, so the callbacks check it before use.
    QVTSettingSidebarViewController* owner;

    // Serves the two-column grid of route names. It reaches the panel through impl.owner, so
    // clearing that one pointer cuts off the table and the grid together.
    class Routes final : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    public:
        explicit Routes(Impl& impl) : impl(impl) {}
        Impl& impl;

        long numberOfItemsInSection(UICollectionView&, long) override {
            return impl.owner ? static_cast<long>(impl.owner->routeNameArrays_.size()) : 0;
        }
        UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) override {
            auto cell = c.dequeueReusableCellWithReuseIdentifier(QVTSettingCollectionTextCell::kReuseIdentifier, p);
            auto* text = dynamic_cast<QVTSettingCollectionTextCell*>(cell.get());
            const auto* o = impl.owner;
            // The index is checked against the current list before the name is read; a cell
            // outside it is returned without new text.
            if (text && o && p.item() >= 0 && static_cast<std::size_t>(p.item()) < o->routeNameArrays_.size()) {
                // A selectedRoute_ beyond the list matches no item, so nothing is highlighted.
                const bool selected = static_cast<std::uint64_t>(p.item()) == o->selectedRoute_;
                text->updateTextLabel(o->routeNameArrays_[static_cast<std::size_t>(p.item())],
                                      selected ? UIColor::colorWithHex(kQVTToolsBlue) : UIColor::colorWithHex(0xFFFFFF));
            }
            return cell;
        }
        std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView& c, const NSIndexPath&) override {
            const bool pad = impl.owner && impl.owner->isPad();
            // Half the width puts two names on a line, e.g. 150 each in a 300 wide grid. The
            // heights 18 and 14 are repeated in heightForRowAtIndexPath and must change together.
            return CGSize{c.bounds().size.width / 2, pad ? CGFloat(18) : CGFloat(14)};
        }
        std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView&, long) override {
            // These gaps are also part of the row height computed in heightForRowAtIndexPath; if
            // they differ, the grid no longer fits its row.
            return impl.owner && impl.owner->isPad() ? 30 : 20;
        }
        // Must stay 0: two halves already fill the line, and any gap would push the second name
        // onto the next one.
        std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView&, long) override { return 0; }
        void didSelectItemAtIndexPath(UICollectionView& c, const NSIndexPath& p) override {
            // The highlight follows only when the room sets selectedRoute.
            c.deselectItemAtIndexPath(p, false);
            if (impl.owner) impl.owner->routeTapped(p.item());
        }
    };
    std::shared_ptr<Routes> routes = std::make_shared<Routes>(*this);

    // Sections stand for rows here, so an index into cellArrays_ is a section number, and the
    // space below a row can be set through its footer.
    long numberOfSectionsInTableView(UITableView&) override {
        return owner ? static_cast<long>(owner->cellArrays_.size()) : 0;
    }
    long numberOfRowsInSection(UITableView&, long) override { return 1; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        if (owner && p.section >= 0 && static_cast<std::size_t>(p.section) < owner->cellArrays_.size() &&
            owner->cellArrays_[static_cast<std::size_t>(p.section)])
            return owner->cellArrays_[static_cast<std::size_t>(p.section)];
        // The table needs a cell in any case, so a section outside the list gets a blank one.
        return std::make_shared<UITableViewCell>();
    }
    std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        if (!owner || cellAt(p.section) != owner->routesViewCell_) return kRowHeight;
        // g lines of two names: g rows of text and g - 1 gaps.
        const auto n = static_cast<std::int64_t>(owner->routeNameArrays_.size());
        // Rounds up, so an odd last name gets its own line. Five routes give g = 3: on a pad 3 *
        // 18 + 2 * 30 = 114, on a phone 3 * 14 + 2 * 20 = 82.
        const std::int64_t g = (n + 1) / 2;
        // Without this, no routes would give a negative height, since g - 1 is -1.
        if (g == 0) return 0;
        const bool pad = owner->isPad();
        return static_cast<CGFloat>(g) * (pad ? 18 : 14) + static_cast<CGFloat>(g - 1) * (pad ? 30 : 20);
    }
    std::optional<CGFloat> heightForFooterInSection(UITableView&, long section) override {
        if (!owner) return 0;
        const auto cell = cellAt(section);
        // Must come before the comparisons: a row that was never made is a null field, and a null
        // cell would match it.
        if (!cell) return 0;
        // Compares with the fields and not with the accessors, which would create rows merely to
        // measure them.
        const auto& o = *owner;
        if (cell == o.titleViewCell_ || cell == o.fullScreenSettingViewCell_ || cell == o.cameraAuthorizeViewCell_ ||
            cell == o.microphoneAuthorizeViewCell_ || cell == o.barrageViewCell_)
            return 18;
        if (cell == o.routeTitleViewCell_) return 20;
        if (cell == o.routesViewCell_) return 10;
        if (cell == o.protectionEyeCell_) return o.isPad() ? 30 : 18;
        return 0;
    }
    std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override {
        auto footer = std::make_shared<UIView>();
        // Clear, so the panel's dark background shows through the gaps.
        footer->setBackgroundColor(UIColor::clearColor());
        return footer;
    }
    void onSwitchChanged(QVTSettingTableViewTextCell& cell) override {
        if (owner) owner->onSwitchChanged(cell);
    }
    void extraBtnClick(UIButton&) override {
        if (owner) owner->callDelegate([o = owner](auto& d) { d.settingSidebarViewControllerExtraBtnClick(*o); });
    }

private:
    // The caller must have checked owner already, as it is used here without a test. Answers null
    // for a section outside the list.
    std::shared_ptr<UITableViewCell> cellAt(long section) const {
        if (section < 0 || static_cast<std::size_t>(section) >= owner->cellArrays_.size()) return nullptr;
        return owner->cellArrays_[static_cast<std::size_t>(section)];
    }
};

// The barrage settings may be null; they are then loaded on first use.
QVTSettingSidebarViewController::QVTSettingSidebarViewController(QVTClassRoomContextPtr context,
                                                                 std::shared_ptr<QVTBarrageSettingModel> barrageSettings)
    : impl_(std::make_shared<Impl>(this)), context_(std::move(context)), barrageSettings_(std::move(barrageSettings)) {}

const std::shared_ptr<QVTBarrageSettingModel>& QVTSettingSidebarViewController::barrageSettings() {
    // Loads the saved settings from the documents folder once and keeps that model, so later reads
    // and writes go to the same object.
    if (!barrageSettings_) barrageSettings_ = QVTBarrageSettingModel::getData(context_->services.documentsFolder);
    return barrageSettings_;
}

// Impl is shared and may outlive the panel; with the pointer cleared, a late callback finds null
// and answers with defaults.
QVTSettingSidebarViewController::~QVTSettingSidebarViewController() { impl_->owner = nullptr; }

// Without a context the phone sizes are used.
bool QVTSettingSidebarViewController::isPad() const { return context_ && context_->services.isPad(); }

std::string QVTSettingSidebarViewController::text(std::string_view key) const {
    return context_->services.text(key);
}

void QVTSettingSidebarViewController::callDelegate(const std::function<void(QVTSettingSidebarViewControllerDelegate&)>& call) {
    // The locked pointer keeps the delegate alive until the call returns, even if the call drops
    // its last other owner.
    if (auto d = delegate.lock()) call(*d);
}

// Takes the label as it will be shown, so callers translate it first. Impl becomes the cell's
// delegate, which is how a switch change gets back to onSwitchChanged.
std::shared_ptr<QVTSettingTableViewTextCell> QVTSettingSidebarViewController::makeTextCell(std::string_view label,
                                                                                           bool withSwitch) {
    auto cell = QVTSettingTableViewTextCell::settingTableViewTextCell(isPad(), context_->services.mainExecutor);
    cell->qvt_textLabel()->setText(std::string(label));
    cell->rightSwitchButton()->setHidden(!withSwitch);
    cell->delegate = std::static_pointer_cast<QVTSettingTableViewTextCellDelegate>(impl_);
    return cell;
}

// MARK: - Rows, each made once on first use

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::titleViewCell() {
    if (!titleViewCell_) {
        titleViewCell_ = makeTextCell(text("liveui_setting"), false);
        // The title shares the text cell with the other rows and differs by its larger font.
        titleViewCell_->qvt_textLabel()->setFont(UIFont::systemFontOfSize(isPad() ? 24 : 18));
    }
    return titleViewCell_;
}

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::fullScreenSettingViewCell() {
    if (!fullScreenSettingViewCell_) {
        fullScreenSettingViewCell_ = makeTextCell(text("liveui_dialog_big_setting_layout_textview_66"), true);
        fullScreenSettingViewCell_->switchTopConstraint()->setActive(true);
    }
    return fullScreenSettingViewCell_;
}

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::routeTitleViewCell() {
    if (!routeTitleViewCell_) routeTitleViewCell_ = makeTextCell(text("liveui_dialog_big_setting_layout_textview_tv_switch"), false);
    return routeTitleViewCell_;
}

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::protectionEyeCell() {
    if (!protectionEyeCell_) {
        protectionEyeCell_ = makeTextCell(text("liveui_dialog_big_setting_layout_textview_tv_eye_mode"), true);
        const auto& defaults = context_ ? context_->services.userDefaults : nullptr;
        // Starts from the stored choice, and off when there is no defaults store.
        protectionEyeCell_->setSwitchOn(defaults && defaults->boolForKey(kQVTOpenProtectionEyeKey));
    }
    return protectionEyeCell_;
}

const std::shared_ptr<QVTSettingRoutesTableViewCell>& QVTSettingSidebarViewController::routesViewCell() {
    if (!routesViewCell_) {
        routesViewCell_ = std::make_shared<QVTSettingRoutesTableViewCell>(isPad());
        // One Routes object serves as both data source and delegate; the casts pick the interface
        // that each setter takes.
        routesViewCell_->collectionView()->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(impl_->routes));
        routesViewCell_->collectionView()->setDelegate(std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(impl_->routes));
    }
    return routesViewCell_;
}

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::cameraAuthorizeViewCell() {
    if (!cameraAuthorizeViewCell_) {
        cameraAuthorizeViewCell_ = makeTextCell(text("摄像头"), true);
        cameraAuthorizeViewCell_->switchTopConstraint()->setActive(true);
    }
    return cameraAuthorizeViewCell_;
}

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::microphoneAuthorizeViewCell() {
    if (!microphoneAuthorizeViewCell_) {
        microphoneAuthorizeViewCell_ = makeTextCell(text("麦克风"), true);
        microphoneAuthorizeViewCell_->switchTopConstraint()->setActive(true);
    }
    return microphoneAuthorizeViewCell_;
}

const std::shared_ptr<QVTSettingTableViewTextCell>& QVTSettingSidebarViewController::barrageViewCell() {
    if (!barrageViewCell_) {
        barrageViewCell_ = makeTextCell("弹幕", true);  // shown as it is, in every language
        barrageViewCell_->switchTopConstraint()->setActive(true);
        // This button opens the barrage's own settings; its visibility follows the switch, in
        // setOpenBarrage and onSwitchChanged.
        barrageViewCell_->extraBtn()->setTitle(text("liveui_setting"), UIControlStateNormal);
    }
    return barrageViewCell_;
}

// MARK: - View

void QVTSettingSidebarViewController::loadView() {
    // The base class must run first, since view() is used right below.
    UIViewController::loadView();
    const bool pad = isPad();
    auto* root = view().get();
    root->setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(0.79));

    tableView_ = std::make_shared<UITableView>();
    tableView_->setBackgroundColor(UIColor::clearColor());
    tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    // The list does not scroll, so rows that do not fit cannot be reached by dragging.
    tableView_->setScrollEnabled(false);
    tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(impl_));
    tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(impl_));
    root->addSubview(tableView_);
    const CGFloat side = pad ? 40 : 20;
    tableView_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(root).offset(pad ? 40 : 30);
        make.left().equalTo(root).offset(side);
        make.right().equalTo(root).offset(-side);
        // A positive offset from the bottom reaches past it: the table ends 133 points below the
        // panel's edge, while the right side uses a negative offset to stay inside.
        make.bottom().equalTo(root).offset(133);
    });

    helpButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    helpButton_->setTitle(text("liveui_dialog_other_setting_layout_textview_tv_question_btn"), UIControlStateNormal);
    helpButton_->setTitleColor(UIColor::colorWithHex(kQVTToolsBlue), UIControlStateNormal);
    helpButton_->titleLabel()->setFont(UIFont::systemFontOfSize(pad ? 18 : 14));
    helpButton_->setBackgroundColor(UIColor::colorWithHex(0xF5F7FF));
    helpButton_->layer()->setCornerRadius(pad ? 25 : 18);
    // Applies a choice made through setHelpBtnHidden before the button existed.
    helpButton_->setHidden(helpBtnHidden_);
    root->addSubview(helpButton_);  // above the table
    helpButton_->mas_makeConstraints([&](MASConstraintMaker& make) {
        make.width().equalTo(pad ? 240 : 140);
        make.height().equalTo(pad ? 50 : 36);
        make.centerX().equalTo(root);
        make.bottom().equalTo(root).offset(-30);
    });
    // The panel owns the button and the button keeps the action, so a strong pointer here would
    // keep the panel alive for good. shared_from_this also requires that the panel is already
    // owned by a shared_ptr when its view loads.
    std::weak_ptr<QVTSettingSidebarViewController> weak =
        std::static_pointer_cast<QVTSettingSidebarViewController>(shared_from_this());
    helpButton_->addTarget(
        [weak](UIControl&) {
            // The lock holds the panel for the whole delegate call, even if the delegate closes
            // it.
            if (auto self = weak.lock())
                self->callDelegate([&](auto& d) { d.helpButtonClickedInSettingSidebarViewController(*self); });
        },
        UIControlEventTouchUpInside);
}

void QVTSettingSidebarViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The switches start on unless access is denied or restricted; a permission not yet asked for
    // counts as on.
    setOpenCamera(permissionAllows(context_->services.capturePermission, AVMediaType::Video));
    setOpenMicrophone(permissionAllows(context_->services.capturePermission, AVMediaType::Audio));
    // The saved barrage choice; its settings button shows while it is on.
    setOpenBarrage(barrageSettings()->switchOn());
    // Comes last, so the rows already carry their switch states when the table first loads them.
    updateCellArraysAndreloadData();
}

void QVTSettingSidebarViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    updateCellArraysAndreloadData();
}

// Rebuilds the list from scratch; the push order is the order on screen. The cells themselves are
// kept, so switch states survive. With nothing hidden there are five sections without routes and
// seven with them.
void QVTSettingSidebarViewController::updateCellArraysAndreloadData() {
    cellArrays_.clear();
    cellArrays_.push_back(titleViewCell());
    cellArrays_.push_back(protectionEyeCell());
    // The route heading and the grid come and go together, so no heading is left standing over an
    // empty list.
    if (!routeNameArrays_.empty()) {
        cellArrays_.push_back(routeTitleViewCell());
        cellArrays_.push_back(routesViewCell());
    }
    if (!cameraCellHidden_) cellArrays_.push_back(cameraAuthorizeViewCell());
    if (!microphoneCellHidden_) cellArrays_.push_back(microphoneAuthorizeViewCell());
    if (!barrageCellHidden_) cellArrays_.push_back(barrageViewCell());
    // The setters may run before the view is loaded, when there is no table yet; viewDidLoad
    // rebuilds the list later.
    if (tableView_) tableView_->reloadData();
}

// MARK: - What the room sets

void QVTSettingSidebarViewController::setRouteNameArrays(std::vector<std::string> routes) {
    routeNameArrays_ = std::move(routes);
    routeTitleViewCell()->setHidden(routeNameArrays_.empty());
    // Both reloads are needed: this one refreshes the names in the grid, and the table's
    // recomputes the row height, which depends on how many there are.
    routesViewCell()->collectionView()->reloadData();
    updateCellArraysAndreloadData();
}

void QVTSettingSidebarViewController::setSelectedRoute(std::uint64_t index) {
    selectedRoute_ = index;
    // Moves the highlight by redrawing the grid. The table is left alone, since the number of
    // routes and so the height stay the same.
    routesViewCell()->collectionView()->reloadData();
}

void QVTSettingSidebarViewController::setFullScreen(bool fullScreen) {
    fullScreen_ = fullScreen;
    // The switch shows the opposite of the flag: full screen on means switch off. onSwitchChanged
    // turns it back when reporting.
    fullScreenSettingViewCell()->setSwitchOn(!fullScreen);
}

void QVTSettingSidebarViewController::setOpenCamera(bool open) {
    // The room's wish counts only as far as the permission allows: `open` with a denied camera
    // still shows off.
    cameraAuthorizeViewCell()->setSwitchOn(open && permissionAllows(context_->services.capturePermission, AVMediaType::Video));
}

void QVTSettingSidebarViewController::setOpenMicrophone(bool open) {
    microphoneAuthorizeViewCell()->setSwitchOn(open && permissionAllows(context_->services.capturePermission, AVMediaType::Audio));
}

void QVTSettingSidebarViewController::setOpenBarrage(bool open) {
    barrageViewCell()->setSwitchOn(open);
    // The settings button is offered only while the barrage is on. Nothing is saved here; that
    // happens when the student uses the switch.
    barrageViewCell()->extraBtn()->setHidden(!open);
}

void QVTSettingSidebarViewController::setCameraCellHidden(bool hidden) {
    cameraCellHidden_ = hidden;
    // The row leaves the list altogether, so its footer gap goes with it.
    updateCellArraysAndreloadData();
}

void QVTSettingSidebarViewController::setMicrophoneCellHidden(bool hidden) {
    microphoneCellHidden_ = hidden;
    updateCellArraysAndreloadData();
}

void QVTSettingSidebarViewController::setBarrageCellHidden(bool hidden) {
    barrageCellHidden_ = hidden;
    updateCellArraysAndreloadData();
}

void QVTSettingSidebarViewController::setHelpBtnHidden(bool hidden) {
    helpBtnHidden_ = hidden;
    // Before loadView there is no button; the stored flag is applied when it is made.
    if (helpButton_) helpButton_->setHidden(hidden);
}

// MARK: - What the student does

void QVTSettingSidebarViewController::onSwitchChanged(QVTSettingTableViewTextCell& cell) {
    const bool on = cell.isSwitchOn();
    if (&cell == fullScreenSettingViewCell_.get()) {
        // Inverted to undo setFullScreen: a switch turned on reports full screen as false.
        callDelegate([&](auto& d) { d.settingSidebarViewControllerIsFullScreenChanged(*this, !on); });
    } else if (&cell == cameraAuthorizeViewCell_.get()) {
        // Passes on what the student chose without looking at the permission; setOpenCamera is
        // where that is applied.
        callDelegate([&](auto& d) { d.settingSidebarViewControllerIsOpenCameraChanged(*this, on); });
    } else if (&cell == microphoneAuthorizeViewCell_.get()) {
        callDelegate([&](auto& d) { d.settingSidebarViewControllerIsOpenMicrophoneChanged(*this, on); });
    } else if (&cell == barrageViewCell_.get()) {
        // Updated here directly, so the button follows the switch without waiting for the room to
        // call setOpenBarrage.
        barrageViewCell_->extraBtn()->setHidden(!on);
        // Kept for the next room (a failed write keeps it for this one).
        barrageSettings()->setSwitchOn(on);
        callDelegate([&](auto& d) { d.settingSidebarViewControllerIsBarrageChanged(*this, on); });
    } else if (&cell == protectionEyeCell_.get()) {
        // Stored first, so a room made from the delegate's call already reads the new choice.
        if (context_ && context_->services.userDefaults) context_->services.userDefaults->setBool(on, kQVTOpenProtectionEyeKey);
        callDelegate([&](auto& d) { d.settingSidebarViewControllerIsOpenProtectionEyeCell(*this, on); });
    }
}

void QVTSettingSidebarViewController::routeTapped(std::int64_t index) {
    // A negative index is reported as route 0.
    const std::int64_t route = index < 0 ? 0 : index;
    const auto routes = routeNameArrays_;  // the delegate may change the list
    // Reports the tap together with the list it was made on, so the delegate can match the index
    // to a name even if the routes change during the call.
    callDelegate([&](auto& d) { d.settingSidebarViewControllerCurrentRouteChanged(*this, route, routes); });
}

}  // namespace qvt
