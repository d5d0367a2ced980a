#pragma once

// The demo's pre-class run: asks the classroom service for the class as a host knows it, fetches the
// resources it names into the offline cache through the room screen's download step, prints the run
// (start of each file, a progress summary, the end) and then lets the student join. During the class
// it prints which copy each document opens.

#include "LiveCore/Offline/QVTResourceCache.h"
#include "LiveUI/Shell/QVTRoomResourceDownload.h"
#include "Platform/Runtime/Dispatch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {
class QVTDocumentVM;
}

namespace qvt::demo {

class DemoOffline final : public QVTRoomResourceDownloadDelegate, public std::enable_shared_from_this<DemoOffline> {
public:
    using Printer = std::function<void(const std::string& line)>;

    struct Options {
        std::string serviceUrl;
        // Plain http only against the local service the demo started.
        bool localService = false;
        QVTClassInfo classInfo;  // room and app id; the service's answer adds status and resources
        QVTUserInfo user;
        std::uint64_t coreEnv = 0;
        double timeout = 120;  // seconds of real time for the run
    };

    static std::shared_ptr<DemoOffline> make(Printer printer, Options options);

    // `join` once the class may be joined; `stop` with an exit status when it may not.
    void run(std::function<void()> join, std::function<void(int code)> stop);
    // The cache the run fills; the room opens documents from it.
    const QVTResourceCacheFolderPtr& cacheFolder() const { return folder_; }
    // Prints, for every document the room opens, whether it comes from the offline cache.
    static void watchDocuments(const Printer& printer, QVTDocumentVM& documents);

    // QVTRoomResourceDownloadDelegate
    void roomResourceDownloadStarted(std::int64_t index, std::int64_t total, const QVTDownloadResourceModel& resource,
                                     bool cancellable) override;
    void roomResourceDownloadProgress(float progress, const QVTDownloadResourceModel& resource) override;
    void roomResourceDownloadJoin(bool complete) override;
    void roomResourceDownloadFailed(const QVTResourceDownloadAlert& alert) override;

private:
    DemoOffline(Printer printer, Options options);
    void classAnswered(const QVTClassInfo& info);
    void summariseFile();
    void join();
    void stop(int code);

    Printer print_;
    Options options_;
    QVTResourceCacheFolderPtr folder_;
    std::shared_ptr<QVTRoomResourceDownload> download_;
    std::function<void()> join_;
    std::function<void(int)> stop_;
    bool done_ = false;
    // The file under way: its kind, progress reports and the furthest fraction.
    std::optional<std::string> file_;
    int reports_ = 0;
    float furthest_ = 0;
    DelayedCall timeout_;
};

}  // namespace qvt::demo
