#pragma once

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Tools/Settings/QVTSettingTableViewTextCell.h"
#include "Platform/Reactive/DelegateProxy.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UITableView.h"
#include "Platform/UIKit/UIViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class QVTBarrageSettingModel;
class QVTSettingSidebarViewController;

// What the student does in the settings panel. Every operation has an empty default, so a delegate
// hears only what it overrides.
class QVTSettingSidebarViewControllerDelegate {
public:
    virtual ~QVTSettingSidebarViewControllerDelegate() = default;
    // The full-screen switch was tapped; the value is the opposite of the switch's new state.
    virtual void settingSidebarViewControllerIsFullScreenChanged(QVTSettingSidebarViewController&, bool) {}
    virtual void settingSidebarViewControllerIsOpenMicrophoneChanged(QVTSettingSidebarViewController&, bool) {}
    virtual void settingSidebarViewControllerIsOpenCameraChanged(QVTSettingSidebarViewController&, bool) {}
    virtual void settingSidebarViewControllerIsBarrageChanged(QVTSettingSidebarViewController&, bool) {}
    // A line name was tapped (its index, and every line name).
    virtual void settingSidebarViewControllerCurrentRouteChanged(QVTSettingSidebarViewController&, std::int64_t,
                                                                 const std::vector<std::string>&) {}
    virtual void helpButtonClickedInSettingSidebarViewController(QVTSettingSidebarViewController&) {}
    // The eye-protection switch was tapped; "qvt_openProtectionEye" already holds the new state.
    virtual void settingSidebarViewControllerIsOpenProtectionEyeCell(QVTSettingSidebarViewController&, bool) {}
    // The barrage-settings button was tapped.
    virtual void settingSidebarViewControllerExtraBtnClick(QVTSettingSidebarViewController&) {}
};

// The user default that keeps the eye-protection choice between rooms.
inline constexpr const char* kQVTOpenProtectionEyeKey = "qvt_openProtectionEye";

// The settings panel over the right side of a room: title, eye protection, the class lines, camera,
// microphone and barrage switches, and a help button. It decides nothing about the class: it shows
// what the room gives it, keeps the eye-protection choice in the user defaults and reports every
// action to its delegate.
class QVTSettingSidebarViewController : public UIViewController {
public:
    // `barrageSettings`: the saved barrage settings the barrage switch shows and keeps; none reads
    // them from the app's documents folder when the panel first needs them.
    explicit QVTSettingSidebarViewController(QVTClassRoomContextPtr context,
                                             std::shared_ptr<QVTBarrageSettingModel> barrageSettings = nullptr);
    ~QVTSettingSidebarViewController() override;

    std::weak_ptr<QVTSettingSidebarViewControllerDelegate> delegate;
    void setDelegate(std::weak_ptr<QVTSettingSidebarViewControllerDelegate> d) { delegate = std::move(d); }
    // Stored for the room; the panel does not read it.
    bool microphoneClosedByTeacher = false;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Line names in line order; none hides the line rows.
    void setRouteNameArrays(std::vector<std::string> routes);
    const std::vector<std::string>& routeNameArrays() const { return routeNameArrays_; }
    bool isRoutesCellHidden() const { return routeNameArrays_.empty(); }
    void setSelectedRoute(std::uint64_t index);
    std::uint64_t selectedRoute() const { return selectedRoute_; }

    // The full-screen switch shows the opposite.
    void setFullScreen(bool fullScreen);
    bool fullScreen() const { return fullScreen_; }
    // The switches are on only when the value is true and the device permission is not refused.
    void setOpenCamera(bool open);
    void setOpenMicrophone(bool open);
    void setOpenBarrage(bool open);

    void setCameraCellHidden(bool hidden);
    void setMicrophoneCellHidden(bool hidden);
    void setBarrageCellHidden(bool hidden);
    bool cameraCellHidden() const { return cameraCellHidden_; }
    bool microphoneCellHidden() const { return microphoneCellHidden_; }
    bool barrageCellHidden() const { return barrageCellHidden_; }
    void setHelpBtnHidden(bool hidden);
    bool helpBtnHidden() const { return helpBtnHidden_; }

    const std::shared_ptr<QVTBarrageSettingModel>& barrageSettings();

    void setRoomTopLevelView(std::shared_ptr<UIView> view) { roomTopLevelView_ = std::move(view); }
    const std::shared_ptr<UIView>& roomTopLevelView() const { return roomTopLevelView_; }

    // Outlets (made with the view).
    const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
    const std::shared_ptr<UIButton>& helpButton() const { return helpButton_; }
    // The row cells in display order, one per section.
    const std::vector<std::shared_ptr<UITableViewCell>>& cellArrays() const { return cellArrays_; }
    const std::shared_ptr<QVTSettingTableViewTextCell>& titleViewCell();
    const std::shared_ptr<QVTSettingTableViewTextCell>& fullScreenSettingViewCell();
    const std::shared_ptr<QVTSettingTableViewTextCell>& routeTitleViewCell();
    const std::shared_ptr<QVTSettingTableViewTextCell>& protectionEyeCell();
    const std::shared_ptr<QVTSettingRoutesTableViewCell>& routesViewCell();
    const std::shared_ptr<QVTSettingTableViewTextCell>& cameraAuthorizeViewCell();
    const std::shared_ptr<QVTSettingTableViewTextCell>& microphoneAuthorizeViewCell();
    const std::shared_ptr<QVTSettingTableViewTextCell>& barrageViewCell();

    // Rebuilds the row list and reloads the table.
    void updateCellArraysAndreloadData();

private:
    class Impl;
    friend class Impl;
    std::shared_ptr<Impl> impl_;
    bool isPad() const;
    std::string text(std::string_view key) const;
    std::shared_ptr<QVTSettingTableViewTextCell> makeTextCell(std::string_view key, bool withSwitch);
    void onSwitchChanged(QVTSettingTableViewTextCell& cell);
    void routeTapped(std::int64_t index);
    void callDelegate(const std::function<void(QVTSettingSidebarViewControllerDelegate&)>& call);
    QVTClassRoomContextPtr context_;
    std::vector<std::string> routeNameArrays_;
    std::uint64_t selectedRoute_ = 0;
    bool fullScreen_ = false;
    bool cameraCellHidden_ = false, microphoneCellHidden_ = false, barrageCellHidden_ = false;
    bool helpBtnHidden_ = false;
    std::shared_ptr<UIView> roomTopLevelView_;
    std::shared_ptr<QVTBarrageSettingModel> barrageSettings_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<UIButton> helpButton_;
    std::vector<std::shared_ptr<UITableViewCell>> cellArrays_;
    std::shared_ptr<QVTSettingTableViewTextCell> titleViewCell_, fullScreenSettingViewCell_, routeTitleViewCell_,
        protectionEyeCell_, cameraAuthorizeViewCell_, microphoneAuthorizeViewCell_, barrageViewCell_;
    std::shared_ptr<QVTSettingRoutesTableViewCell> routesViewCell_;
};

// Fans the panel's calls out to any number of listeners (the room screen, the courseware pane, a family).
// Its signals carry the panel as a reference_wrapper.
class QVTSettingSidebarViewControllerDelegateProxy final : public DelegateProxy<QVTSettingSidebarViewControllerDelegate> {
    using D = QVTSettingSidebarViewControllerDelegate;

public:
    void settingSidebarViewControllerIsFullScreenChanged(QVTSettingSidebarViewController& c, bool v) override {
        forward<&D::settingSidebarViewControllerIsFullScreenChanged>(c, v);
    }
    void settingSidebarViewControllerIsOpenMicrophoneChanged(QVTSettingSidebarViewController& c, bool v) override {
        forward<&D::settingSidebarViewControllerIsOpenMicrophoneChanged>(c, v);
    }
    void settingSidebarViewControllerIsOpenCameraChanged(QVTSettingSidebarViewController& c, bool v) override {
        forward<&D::settingSidebarViewControllerIsOpenCameraChanged>(c, v);
    }
    void settingSidebarViewControllerIsBarrageChanged(QVTSettingSidebarViewController& c, bool v) override {
        forward<&D::settingSidebarViewControllerIsBarrageChanged>(c, v);
    }
    void settingSidebarViewControllerCurrentRouteChanged(QVTSettingSidebarViewController& c, std::int64_t route,
                                                         const std::vector<std::string>& routes) override {
        forward<&D::settingSidebarViewControllerCurrentRouteChanged>(c, route, routes);
    }
    void helpButtonClickedInSettingSidebarViewController(QVTSettingSidebarViewController& c) override {
        forward<&D::helpButtonClickedInSettingSidebarViewController>(c);
    }
    void settingSidebarViewControllerIsOpenProtectionEyeCell(QVTSettingSidebarViewController& c, bool v) override {
        forward<&D::settingSidebarViewControllerIsOpenProtectionEyeCell>(c, v);
    }
    void settingSidebarViewControllerExtraBtnClick(QVTSettingSidebarViewController& c) override {
        forward<&D::settingSidebarViewControllerExtraBtnClick>(c);
    }
};

}  // namespace qvt
