// A class's courseware fetched before class is what the web view then shows: the room screen's run
// fills the offline cache from the local classroom service, the document view model opens the
// teacher's document through the store, and the real web engine loads the course from the store's
// local server while the online copy is unavailable.

#include "LiveUI/Shell/QVTRoomResourceDownload.h"

#include "LiveCore/Component/Room/QVTOfflineDocumentFetcher.h"
#include "LiveCore/Offline/OfflineService.h"
#include "LiveCore/Offline/QVTResourceFetcher.h"
#include "LiveCore/ViewModel/Document/DocumentFakes.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWareKinds.h"
#include "Platform/WebKit/WKWebView.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace qvt {
namespace {

std::shared_ptr<WKWebView> webViewIn(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    if (auto web = std::dynamic_pointer_cast<WKWebView>(view)) return web;
    for (const auto& sub : view->subviews())
        if (auto web = webViewIn(sub)) return web;
    return nullptr;
}

struct JoinWatch final : QVTRoomResourceDownloadDelegate {
    std::optional<bool> joined;
    std::optional<int> failed;
    void roomResourceDownloadJoin(bool complete) override { joined = complete; }
    void roomResourceDownloadFailed(const QVTResourceDownloadAlert& alert) override { failed = alert.code; }
};

struct QuietReporter final : QVTResourceDownloadReporting {
    void setUserID(const std::string&, const std::string&, const std::string&, const std::string&, std::uint64_t) override {}
    void reportKeyEventWithReportInfo(const boost::json::object&) override {}
};

class OfflineCoursewareShown : public testing::DocumentVMFixture {
protected:
    bool logHas(const std::string& line) const { return std::find(log->begin(), log->end(), line) != log->end(); }

    // The room screen's run for a class with the "fractions" course (and the runtime when asked) into
    // `folder`; answers the course's remote address.
    std::string fetchBeforeClass(const QVTResourceCacheFolderPtr& folder, bool runtime) {
        QVTRoomResourceDownloadServices services;
        services.cacheFolder = folder;
        services.reporter = std::make_shared<QuietReporter>();
        services.managerSettings.allowPlainHTTP = true;
        services.managerSettings.packageFolder = tmp_.path() / "packages";
        services.managerSettings.freeSpace = [] { return std::int64_t{1} << 40; };
        auto shell = QVTRoomResourceDownload::make(std::move(services));
        auto watch = std::make_shared<JoinWatch>();
        shell->delegate = watch;
        QVTClassInfo klass;
        klass.roomID = "20001";
        klass.appID = "1001";
        klass.classStatus = 1;
        QVTClassResourceModel resources;
        resources.docRemoteUrl = service_.url("/offline/remote/fractions/index.html") + (runtime ? "?cocos=1.0.0" : "");
        resources.docDownloadUrl = service_.url("/offline/courseware/fractions.zip");
        if (runtime) resources.cocosDownloadUrl = service_.url("/offline/runtime/runtime.zip");
        klass.resourceModel = resources;
        QVTUserInfo student;
        student.uid = "s-1001";
        EXPECT_TRUE(shell->downloadResource(klass, student, 0));
        EXPECT_TRUE(runUntil([&] { return watch->joined || watch->failed; }));
        EXPECT_EQ(watch->joined, std::optional<bool>(true)) << "failed with " << watch->failed.value_or(0);
        return resources.docRemoteUrl;
    }

    // Runs a script in the page and answers its text result.
    std::string evaluate(WKWebView& web, const std::string& script) {
        std::optional<std::string> answer;
        web.evaluateJavaScript(script, [&](std::optional<boost::json::value> r, std::optional<NSError>) {
            answer = r && r->is_string() ? std::string(r->get_string()) : std::string("(no text)");
        });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); })) << script;
        return answer.value_or("");
    }

    testing::TempDir tmp_;
    testing::OfflineService service_;
};

TEST_F(OfflineCoursewareShown, TheWebViewShowsTheCourseFromTheCacheNotTheOnlineCopy) {
    std::string why;
    ASSERT_TRUE(WKWebView::engineAvailable(&why)) << why;
    // Only a cached copy can load.
    service_.command({{"cmd", "offlineConfig"}, {"remoteDown", true}});
    for (const bool runtime : {true, false}) {
        SCOPED_TRACE(runtime ? "course on the web runtime: the local server" : "plain course: a file of the cache");
        auto folder = std::make_shared<QVTResourceCacheFolder>(
            tmp_.path() / (runtime ? "with-runtime" : "plain") / "QVTResourceCaches", clock_);
        const std::string remote = fetchBeforeClass(folder, runtime);

        make();
        auto documents = vm->services();
        documents.factory = std::make_shared<QVTDocumentCourseWareKinds>();
        auto fetcher = std::make_shared<QVTOfflineDocumentFetcher>(folder);
        documents.resourceFetcher = fetcher;
        vm->setServices(documents);
        log->clear();
        open("W1", 1, remote);
        auto doc = vm->findDocumentModelFormDocumentId("W1");
        ASSERT_TRUE(doc);
        // The screen lays the pane out, as a host does.
        doc->documentModelView()->setFrame(CGRectMake(0, 0, 960, 540));
        ASSERT_TRUE(runUntil([&] { return logHas("didLoad W1 0") || logHas("didLoad W1 1"); }));
        EXPECT_TRUE(logHas("didLoad W1 0"));

        const std::string page = "/coursewares/fractions/index.html";
        const std::string local = runtime ? fetcher->fetcher().webServer()->baseURL() + page
                                          : "file://" + folder->root().string() + page;
        ASSERT_TRUE(doc->courseWare());
        EXPECT_TRUE(doc->courseWare()->usingOfflineUrl);
        EXPECT_EQ(doc->offlineUrl, local);
        auto web = webViewIn(doc->documentModelView());
        ASSERT_TRUE(web);
        EXPECT_EQ(evaluate(*web, "document.getElementById('c').textContent + '|' + location.href"), "fractions offline|" + local);
        // The package's own script, beside its page, ran too.
        EXPECT_EQ(evaluate(*web, "document.title"), "fractions");
    }
}

}  // namespace
}  // namespace qvt
