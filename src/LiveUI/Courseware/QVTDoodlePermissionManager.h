#pragma once

// Decides whether the student may draw and whether the draw-tool panel shows, from the class status,
// the network, the teacher's drawing permission and the panel's mode. Each output reaches the delegate
// only when it changes. It sends nothing anywhere: the room screen feeds it and acts on its outputs.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Reactive/Property.h"

#include <cstdint>
#include <memory>

namespace qvt {

class QVTDoodlePermissionManager;
class QVTNetworkMonitor;

class QVTDoodlePermissionManagerDelegate {
public:
    virtual ~QVTDoodlePermissionManagerDelegate() = default;
    virtual void doodlePermissionManagerDrawToolHiddenChange(QVTDoodlePermissionManager& manager, bool hidden) {
        (void)manager, (void)hidden;
    }
    virtual void doodlePermissionManagerDoodlePermissionChange(QVTDoodlePermissionManager& manager, bool permission) {
        (void)manager, (void)permission;
    }
};

// Main thread only.
class QVTDoodlePermissionManager {
public:
    // The reachability comes from the context's network monitor (none: the network counts as up).
    // The outputs start as no permission and a hidden panel; the delegate, set afterwards, hears only
    // later changes.
    explicit QVTDoodlePermissionManager(QVTClassRoomContextPtr context);
    ~QVTDoodlePermissionManager();
    QVTDoodlePermissionManager(const QVTDoodlePermissionManager&) = delete;
    QVTDoodlePermissionManager& operator=(const QVTDoodlePermissionManager&) = delete;

    std::weak_ptr<QVTDoodlePermissionManagerDelegate> delegate;

    // 1 not started, 2 in class, 3 ended; 0 until set.
    void setClassStatus(std::uint64_t status);
    std::uint64_t classStatus() const { return classStatus_.get(); }
    // The teacher granted (or withdrew) this student's drawing permission.
    void liveCorePermissionChange(bool permission);
    // The panel is in draw mode.
    void drawToolPermissionChange(bool permission);
    bool getDrawToolPermission() const { return drawToolPermission_.get(); }

    // The outputs.
    bool doodlePermission() const { return doodlePermission_.get(); }
    bool doodleDrawToolHidden() const { return doodleDrawToolHidden_.get(); }

    // The rule: in class, network (anything but "no network") and teacher and draw mode; before class,
    // draw mode alone; otherwise never.
    static bool calculatePermission(std::uint64_t classStatus, std::int64_t reachability, bool liveCorePermission,
                                    bool drawToolPermission);

private:
    void observe();
    bool rule() const;

    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTNetworkMonitor> networkMonitor_;
    Property<std::uint64_t> classStatus_{0};
    Property<bool> liveCorePermission_{false};
    Property<bool> drawToolPermission_{false};
    Property<bool> doodlePermission_{false};
    Property<bool> doodleDrawToolHidden_{false};
    // Last: the observations end first when the manager goes.
    DisposeBag bag_;
};

}  // namespace qvt
