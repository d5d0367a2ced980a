/*
 * Takes a student from the service's class answer, through an optional download of resources, to
 * one of two ends: join the class or stop with an exit status. The answer is laid over the class
 * details given in the options, and the result decides whether a download is made. The download
 * reports back through the delegate methods, which print and then choose the end. Both ends and
 * the timeout share one done flag, so the caller hears of at most one end, once. Apart from the
 * run, a wrapper around a document view model's fetcher prints which copy is opened.
 */
#include "DemoOffline.h"

#include "Base/HTTP/QVTNetService.h"
#include "LiveCore/Component/Report/QVTDataReportBaseInfo.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/Offline/QVTResourceManager.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Foundation/UserDefaults.h"

#include <boost/json.hpp>

#include <cmath>

namespace qvt::demo {

namespace json = boost::json;

namespace {

std::string kindName(std::uint64_t fileType) {
    switch (fileType) {
        case 0: return "runtime";
        case 1: return "courseware";
        case 2: return "media";
        default: return "file type " + std::to_string(fileType);
    }
}

// A missing key and a value that is not a string both give an empty string, so callers need a
// single test.
std::string text(const json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// The service's class as the host's model; none when the answer is not one.
std::optional<QVTClassInfo> classFromAnswer(const json::value& answer, QVTClassInfo info) {
    // Anything but a JSON object counts as unreadable. An empty object is accepted and leaves the
    // given details as they were.
    const auto* o = answer.if_object();
    if (!o) return std::nullopt;
    // Empty or missing ids do not overwrite those from the options: with room "12" given and no
    // "roomId" in the answer, the room stays "12".
    if (const auto room = text(*o, "roomId"); !room.empty()) info.roomID = room;
    if (const auto app = text(*o, "appId"); !app.empty()) info.appID = app;
    if (const auto* s = o->if_contains("classStatus"); s && s->is_int64()) info.classStatus = s->as_int64();
    const auto* r = o->if_contains("resourceModel");
    // Without a resource object the class is still valid, and the status and ids read so far are
    // kept.
    if (!r || !r->is_object()) return info;
    const auto& m = r->get_object();
    QVTClassResourceModel model;
    model.docRemoteUrl = text(m, "docRemoteUrl");
    model.docDownloadUrl = text(m, "docDownloadUrl");
    model.cocosDownloadUrl = text(m, "cocosDownloadUrl");
    // Entries that are not strings are skipped one by one; the rest of the list still counts.
    if (const auto* media = m.if_contains("mediaUrls"); media && media->is_array())
        for (const auto& u : media->get_array())
            if (u.is_string()) model.mediaUrls.emplace_back(u.get_string());
    // A missing or non-integer limit leaves the model's own default.
    if (const auto* space = m.if_contains("maxResourceSpace"); space && space->is_int64()) model.maxResourceSpace = space->as_int64();
    info.resourceModel = std::move(model);
    return info;
}

// Says which copy each document opens; the room's own fetcher decides.
class PrintingFetcher final : public QVTDocumentResourceFetcher {
public:
    // The inner fetcher must not be null, since both methods call it unchecked; watchDocuments()
    // makes sure of that.
    PrintingFetcher(std::shared_ptr<QVTDocumentResourceFetcher> inner, DemoOffline::Printer print)
        : inner_(std::move(inner)), print_(std::move(print)) {}
    std::optional<std::string> getLocalFilePathWithURLStr(const std::string& url) override {
        auto local = inner_->getLocalFilePathWithURLStr(url);
        print_(local ? "offline: document " + url + " opens the cached copy " + *local
                     : "offline: document " + url + " has no cached copy");
        // The inner result is returned unchanged, so printing has no effect on which copy is
        // opened.
        return local;
    }
    bool deleteLocalFileWithURLStr(const std::string& url) override {
        print_("offline: the cached copy of " + url + " did not load and is dropped");
        return inner_->deleteLocalFileWithURLStr(url);
    }

private:
    std::shared_ptr<QVTDocumentResourceFetcher> inner_;
    DemoOffline::Printer print_;
};

}  // namespace

std::shared_ptr<DemoOffline> DemoOffline::make(Printer printer, Options options) {
    // The constructor is private, which rules out make_shared. Going through make() also ensures
    // the shared ownership that run() relies on.
    return std::shared_ptr<DemoOffline>(new DemoOffline(std::move(printer), std::move(options)));
}

// The cache folder is made here and not in run(), so cacheFolder() can be handed to the room even
// when no download takes place.
DemoOffline::DemoOffline(Printer printer, Options options)
    : print_(std::move(printer)),
      options_(std::move(options)),
      folder_(std::make_shared<QVTResourceCacheFolder>(QVTResourceCacheDirectory(AppFolders::caches()), currentClock())) {}

void DemoOffline::run(std::function<void()> join, std::function<void(int code)> stop) {
    join_ = std::move(join);
    stop_ = std::move(stop);
    std::weak_ptr<DemoOffline> weak = shared_from_this();
    // One limit covers the request and the download together. When it passes, the run ends with
    // status 4 and the student does not join.
    timeout_ = dispatchAfter(options_.timeout, [weak] {
        if (auto self = weak.lock()) {
            self->print_("offline: the run did not end within " + std::to_string(static_cast<long long>(self->options_.timeout)) + " s");
            self->stop(4);
        }
    });
    // The class answer is a help, not a condition: an unreadable answer or a failed request leads
    // to joining without resources. The callbacks hold the object weakly, so a reply after its end
    // does nothing.
    QVTNetService::sharedInstance()->getWithUrl(
        options_.serviceUrl + "/offline/class", json::object{}, std::nullopt, nullptr,
        [weak](const json::value& answer) {
            auto self = weak.lock();
            if (!self) return;
            auto info = classFromAnswer(answer, self->options_.classInfo);
            if (!info) {
                self->print_("offline: the class information is not readable; joining without a pre-class run");
                self->join();
                return;
            }
            self->classAnswered(*info);
        },
        [weak](const QVTError& error) {
            if (auto self = weak.lock()) {
                self->print_("offline: no class information (" + error.localizedDescription() + "); joining without a pre-class run");
                self->join();
            }
        });
}

void DemoOffline::classAnswered(const QVTClassInfo& info) {
    // With no download needed, the presence of a resource model only selects the printed reason;
    // the student joins either way.
    if (!QVTRoomResourceDownload::needsDownloadForClass(info)) {
        print_(info.resourceModel ? "offline: the class has ended; nothing to fetch" : "offline: the class names no pre-class resources");
        join();
        return;
    }
    QVTRoomResourceDownloadServices services;
    services.cacheFolder = folder_;
    services.http = QVTNetService::sharedInstance();
    services.endpoints = QVTLiveEndpoints::fromSettings();
    services.deviceId = QVTIdentifierForVendor(UserDefaults::standardUserDefaults());
    services.device = QVTLiveDevice::fromProcess();
    services.clock = currentClock();
    // Plain http is allowed for the service the demo started itself and stays off for any other.
    services.managerSettings.allowPlainHTTP = options_.localService;
    services.managerSettings.packageFolder = QVTResourcePackageDirectory(AppFolders::temporary());
    // Asked anew at each call, so the download sees the present network state and not the one at
    // set-up.
    services.reachabilityStatus = [] { return QVTNetService::sharedInstance()->reachabilityStatusProperty().get(); };
    download_ = QVTRoomResourceDownload::make(std::move(services));
    // The delegate and download_ are both set before the download starts, because its callbacks
    // come to this object and the final one reads download_.
    download_->delegate = weak_from_this();
    print_("offline: pre-class run for class " + info.roomID.value_or("") + " into " + folder_->root().string());
    download_->downloadResource(info, options_.user, options_.coreEnv);
}

void DemoOffline::roomResourceDownloadStarted(std::int64_t index, std::int64_t total, const QVTDownloadResourceModel& resource,
                                              bool) {
    // The file before this one has no end event of its own here, so the start of the next closes
    // it. This must come before the counters are reset, or its summary would show zeros.
    summariseFile();
    file_ = kindName(resource.fileType);
    reports_ = 0;
    furthest_ = 0;
    print_("offline: start " + std::to_string(index) + "/" + std::to_string(total) + " " + *file_ + " " + resource.downloadUrl);
}

void DemoOffline::roomResourceDownloadProgress(float progress, const QVTDownloadResourceModel&) {
    ++reports_;
    // Keeps the highest fraction, so a report that falls back, say from 0.6 to 0.2, still leaves
    // 60% in the summary.
    if (progress > furthest_) furthest_ = progress;
}

// file_ marks an open file and is cleared after printing, so a second call prints nothing. A
// furthest fraction of 0.456 is rounded to 46%.
void DemoOffline::summariseFile() {
    if (!file_) return;
    print_("offline: progress " + *file_ + " " + std::to_string(static_cast<int>(std::lround(furthest_ * 100))) + "% in " +
           std::to_string(reports_) + " report(s)");
    file_.reset();
}

// A cancelled download joins as well; the flag only changes the printed line.
void DemoOffline::roomResourceDownloadJoin(bool complete) {
    summariseFile();
    if (complete)
        print_("offline: finished, cache holds " + std::to_string(download_->resourceManager().allCacheFileSize()) + " KiB");
    else
        print_("offline: cancelled; joining without the missing files");
    join();
}

void DemoOffline::roomResourceDownloadFailed(const QVTResourceDownloadAlert& alert) {
    summariseFile();
    print_("offline: failed with code " + std::to_string(alert.code) + " (" + alert.message + ")" +
           (alert.resource ? " at " + alert.resource->downloadUrl : std::string()));
    // The demo answers the screen's choice as a student would: into the class without a media file;
    // without the courseware it leaves.
    if (alert.secondJoins) {
        print_("offline: " + alert.secondTitle + ": joining without it");
        join();
    } else {
        print_("offline: " + alert.secondTitle + ": not joining");
        // Status 2 stands for a failure that rules out joining, as against 4 for the timeout.
        stop(2);
    }
}

// Whichever of join() and stop() comes first sets done_, and later calls to either return at once.
// The flag is not reset, so one object serves one run.
void DemoOffline::join() {
    if (done_) return;
    done_ = true;
    timeout_.cancel();
    if (join_) join_();
}

void DemoOffline::stop(int code) {
    if (done_) return;
    // Set before the download is cancelled: should the cancelling report back through the
    // delegate, its join() finds the run over and does not let the student in.
    done_ = true;
    timeout_.cancel();
    if (download_) download_->cancelDownload();
    if (stop_) stop_(code);
}

// Swaps the fetcher inside a copy of the services and sets the whole back, leaving the other
// services as they were. A view model without a fetcher is left alone. A second call would wrap
// the wrapper and print each line twice.
void DemoOffline::watchDocuments(const Printer& printer, QVTDocumentVM& documents) {
    auto services = documents.services();
    if (!services.resourceFetcher) return;
    services.resourceFetcher = std::make_shared<PrintingFetcher>(services.resourceFetcher, printer);
    documents.setServices(std::move(services));
}

}  // namespace qvt::demo
