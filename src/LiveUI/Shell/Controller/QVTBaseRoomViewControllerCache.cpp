// The pre-class download as the room screen shows it: the overlay with its progress, the media file's
// cancel button, and the choice after a failure.

#include "LiveUI/Shell/Controller/QVTBaseRoomViewController.h"

#include "Base/Logging/Log.h"
#include "LiveUI/Context/QVTDataConvertor.h"
#include "LiveUI/Context/Network/QVTNetworkMonitor.h"
#include "LiveUI/Toolkit/Alert/QVTAlertQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UILabel.h"

namespace qvt {

// Runs the download that comes before joining and shows its state. downloadResource() builds the
// downloader once and starts it; the downloader then reports through its weak delegate, and the
// four roomResourceDownload callbacks turn those reports into one overlay held in downloadingHud_.
// A start creates the overlay if there is none, while the join and failure callbacks hide and drop
// it, so the next run makes a new one. A run ends in joinClassRoom(), or in an alert whose buttons
// retry, join or leave.
void QVTBaseRoomViewController::downloadResource() {
    const auto& info = context_->classInfo;
    const auto& user = context_->currentUserInfo;
    if (!info || !user || !options_.download) {
        joinClassRoom();
        return;
    }
    // A retry reuses this downloader, so options_ is read only when the first one is made.
    if (!resourceDownload_) {
        auto services = *options_.download;
        // The reporter's device facts and time are the room's.
        if (!services.device.facts) services.device = context_->services.core.device;
        if (!services.clock) services.clock = context_->services.core.clock;
        if (!services.reachabilityStatus) {
            // The closure lives on inside the downloader, so it holds the monitor weakly and
            // answers -1 once the monitor has gone.
            std::weak_ptr<QVTNetworkMonitor> monitor = context_->services.networkMonitor;
            services.reachabilityStatus = [monitor]() -> std::int64_t {
                auto m = monitor.lock();
                return m ? m->reachabilityStatus().get() : -1;
            };
        }
        resourceDownload_ = QVTRoomResourceDownload::make(std::move(services));
        resourceDownload_->delegate = std::weak_ptr<QVTRoomResourceDownloadDelegate>(self());
    }
    QVT_LOG_INFO(services().log(), "downloadResource resourceModel = {}", info->resourceModel ? info->resourceModel->description() : "");
    // A false result joins at once. After true, joining is left to the callbacks.
    if (!resourceDownload_->downloadResource(*info, *user, QVTDataConvertor::convertLiveUIEnvToLiveCoreEnv(info->env)))
        joinClassRoom();
}

void QVTBaseRoomViewController::cancelDownload() {
    if (resourceDownload_) resourceDownload_->cancelDownload();
}

void QVTBaseRoomViewController::clearResourceCache() {
    if (resourceDownload_) resourceDownload_->clearResourceCache();
}

void QVTBaseRoomViewController::roomResourceDownloadStarted(std::int64_t index, std::int64_t total,
                                                            const QVTDownloadResourceModel& resource, bool cancellable) {
    (void)resource;
    // Later files reuse the overlay, which also keeps the cancel action registered once; adding it
    // per file would cancel several times for one tap.
    if (!downloadingHud_) {
        downloadingHud_ = std::make_shared<MBProgressHUD>(topLevelView()->bounds());
        downloadingHud_->setMode(MBProgressHUDMode::DeterminateHorizontalBar);
        downloadingHud_->label()->setText("课件资源下载中...");
        downloadingHud_->removeFromSuperViewOnHide = true;
        topLevelView()->addSubview(downloadingHud_);
        downloadingHud_->showAnimated(true);
        std::weak_ptr<QVTBaseRoomViewController> weak = self();
        downloadingHud_->button()->addTarget(
            [weak](UIControl&) {
                if (auto me = weak.lock()) me->cancelDownload();
            },
            UIControlEventTouchUpInside);
    }
    auto& button = downloadingHud_->button();
    if (cancellable) button->setTitle(std::string("取消下载"), UIControlStateNormal);
    button->setHidden(!cancellable);
    // The index is shown as given: 2 of 5 reads "当前下载2/总文件数5".
    downloadingHud_->detailsLabel()->setText("当前下载" + std::to_string(index) + "/总文件数" + std::to_string(total));
    downloadingHud_->setProgress(0);
}

void QVTBaseRoomViewController::roomResourceDownloadProgress(float progress, const QVTDownloadResourceModel& resource) {
    (void)resource;
    if (downloadingHud_) downloadingHud_->setProgress(progress);
}

void QVTBaseRoomViewController::roomResourceDownloadJoin(bool complete) {
    if (downloadingHud_) {
        // The pointer is dropped while the hiding animation still runs; the superview keeps the
        // overlay until removeFromSuperViewOnHide takes it out.
        downloadingHud_->hideAnimated(true);
        downloadingHud_.reset();
    }
    if (complete) log("downloadFinished");
    joinClassRoom();
}

void QVTBaseRoomViewController::roomResourceDownloadFailed(const QVTResourceDownloadAlert& failure) {
    if (downloadingHud_) {
        downloadingHud_->hideAnimated(true);
        downloadingHud_.reset();
    }
    // The overlay comes down even for a user who has already left; only the alert is withheld.
    if (leftBeforeJoin_) return;
    auto alert = QVTAlertController::alertControllerWithTitle(failure.title, failure.message, UIAlertControllerStyle::Alert);
    std::weak_ptr<QVTBaseRoomViewController> weak = self();
    alert->addAction(UIAlertAction::actionWithTitle(failure.retryTitle, UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        auto me = weak.lock();
        // Checked again, since the user can leave while the alert is open.
        if (!me || me->leftBeforeJoin_) return;
        me->log("downloadFailed to redownload");
        me->downloadResource();
    }));
    // Copied out because the button's handler runs after this call, when the failure reference may
    // no longer be valid.
    const bool joins = failure.secondJoins;
    alert->addAction(UIAlertAction::actionWithTitle(failure.secondTitle, UIAlertActionStyle::Default, [weak, joins](UIAlertAction&) {
        auto me = weak.lock();
        if (!me) return;
        if (joins)
            me->joinClassRoom();
        else
            me->leaveBeforeRoom();
    }));
    presentOrCache(alert);
}

}  // namespace qvt
