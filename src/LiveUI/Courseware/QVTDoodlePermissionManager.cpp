/*
 * Recomputes the drawing permission when one of its inputs changes and tells the delegate when a
 * result differs. The setters only store their value in a property; the subscriptions made once at
 * construction run rule() and store the outcome in two output properties, whose own subscriptions
 * call the delegate. The draw mode updates the permission alone, while the other inputs also set
 * the panel's hidden flag from it.
 */
#include "LiveUI/Courseware/QVTDoodlePermissionManager.h"

#include "LiveUI/Context/Network/QVTNetworkMonitor.h"

namespace qvt {

namespace {
constexpr std::uint64_t kClassNotStarted = 1;
constexpr std::uint64_t kClassInProgress = 2;
constexpr std::int64_t kNotReachable = 0;
}  // namespace

QVTDoodlePermissionManager::QVTDoodlePermissionManager(QVTClassRoomContextPtr context)
    : context_(std::move(context)) {
    if (context_) networkMonitor_ = context_->services.networkMonitor;
    // Comes after networkMonitor_ is set, because observe() chooses its first subscription by it.
    observe();
}

QVTDoodlePermissionManager::~QVTDoodlePermissionManager() = default;

void QVTDoodlePermissionManager::setClassStatus(std::uint64_t status) { classStatus_.set(status); }
void QVTDoodlePermissionManager::liveCorePermissionChange(bool permission) { liveCorePermission_.set(permission); }
void QVTDoodlePermissionManager::drawToolPermissionChange(bool permission) { drawToolPermission_.set(permission); }

// Status 2 with reachability -1, the teacher's grant and draw mode gives true; the same with
// reachability 0 gives false. Status 1 with draw mode gives true even with reachability 0 and no
// grant. Status 0 or 3 gives false.
bool QVTDoodlePermissionManager::calculatePermission(std::uint64_t classStatus, std::int64_t reachability,
                                                     bool liveCorePermission, bool drawToolPermission) {
    switch (classStatus) {
    case kClassInProgress:
        // Only a report of no network counts: the monitor's "not reported yet" is reachable.
        return reachability != kNotReachable && drawToolPermission && liveCorePermission;
    case kClassNotStarted:
        return drawToolPermission;
    default:
        return false;
    }
}

bool QVTDoodlePermissionManager::rule() const {
    // Without a monitor -1 is used, which differs from kNotReachable and so passes the network
    // test.
    const std::int64_t reachability = networkMonitor_ ? networkMonitor_->reachabilityStatus().get() : -1;
    return calculatePermission(classStatus_.get(), reachability, liveCorePermission_.get(),
                               drawToolPermission_.get());
}

void QVTDoodlePermissionManager::observe() {
    // The panel's mode alone moves the permission but not the panel's visibility, so a student in
    // document mode keeps the panel to switch back to drawing.
    auto fromOtherInput = [this] {
        // The order matters: the hidden flag is the opposite of the permission just stored.
        doodlePermission_.set(rule());
        doodleDrawToolHidden_.set(!doodlePermission_.get());
    };
    if (networkMonitor_) {
        bag_ += networkMonitor_->reachabilityStatus().values().distinctUntilChanged().subscribeNext(
            [fromOtherInput](std::int64_t) { fromOtherInput(); });
    } else {
        // No reachability report will come to run the rule, so it runs once here. With the
        // starting status 0 it leaves no permission and a hidden panel.
        fromOtherInput();
    }
    bag_ += classStatus_.values().distinctUntilChanged().subscribeNext(
        [fromOtherInput](std::uint64_t) { fromOtherInput(); });
    bag_ += liveCorePermission_.values().distinctUntilChanged().subscribeNext(
        [fromOtherInput](bool) { fromOtherInput(); });
    bag_ += drawToolPermission_.values().distinctUntilChanged().subscribeNext(
        [this](bool) { doodlePermission_.set(rule()); });

    // The delegate is looked up at each change, so one set or replaced later receives the
    // following changes.
    bag_ += doodlePermission_.values().distinctUntilChanged().subscribeNext([this](bool permission) {
        if (auto d = delegate.lock()) d->doodlePermissionManagerDoodlePermissionChange(*this, permission);
    });
    bag_ += doodleDrawToolHidden_.values().distinctUntilChanged().subscribeNext([this](bool hidden) {
        if (auto d = delegate.lock()) d->doodlePermissionManagerDrawToolHiddenChange(*this, hidden);
    });
}

}  // namespace qvt
