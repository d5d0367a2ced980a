// The document and whiteboard view models in a room against the local classroom service: the
// scripted teacher opens a document and turns a page; the document follows and so does the
// document whiteboard area.

#include "DocumentFakes.h"
#include "Base/Core/Settings.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/Foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace qvt {
namespace {

// The classroom service with a scenario of our own.
class ScenarioService {
public:
    // Returns only once the service has announced its port, so url() is usable straight after
    // construction. A failed start throws, which SetUp() turns into a skip or a failure.
    explicit ScenarioService(const std::string& scenarioFile) {
        ChildProcess::Options options;
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the number
        // chosen is read from the service's output.
        options.args = {"node", std::string(QVT_SOURCE_DIR) + "/tools/classroom/server.js", "--port", "0", "--host",
                        "127.0.0.1"};
        options.env = {{"QVT_CLASSROOM_SCENARIO", scenarioFile}};
        options.onLine = [this](const std::string& line) {
            boost::system::error_code ec;
            auto v = boost::json::parse(line, ec);
            // Output that is not a JSON object is ignored, so ordinary log lines do no harm.
            if (ec || !v.is_object()) return;
            const auto* type = v.as_object().if_contains("type");
            // The lock covers port_, which this callback writes while ready and url() read it.
            std::lock_guard<std::mutex> lock(mutex_);
            if (type && *type == "listening") port_ = v.as_object().at("port").to_number<int>();
        };
        options.ready = [this](const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            return port_ != 0;
        };
        options.readyLimit = std::chrono::seconds(60);  // a busy machine starts node slowly
        if (child_.start(std::move(options)) != ChildProcess::StartResult::started)
            throw std::runtime_error("classroom service did not start: " + child_.error());
    }
    ~ScenarioService() { child_.stop(); }
    std::string url() {
        std::lock_guard<std::mutex> lock(mutex_);
        return "http://127.0.0.1:" + std::to_string(port_);
    }

private:
    std::mutex mutex_;
    int port_ = 0;
    // Members are destroyed in reverse order, so the child goes first, while the mutex and port
    // used by its callbacks still exist.
    ChildProcess child_;  // last
};

// The outer optional is empty until the callback arrives; the inner one is empty when the join
// succeeded. The test waits on the first and then checks the second.
struct Joined : QVTLiveRoomDelegate {
    std::optional<std::optional<QVTError>> result;
    void roomDidJoin(const std::optional<QVTError>& error) override { result = error; }
};

class DocumentClassroomTest : public testing::ClockTest {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() / ("qvt-docvm-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const auto scenario = folder / "documents.json";
        // The temporary stream closes at the end of this statement, so the scenario is fully on
        // disk before the service is started with its path.
        std::ofstream(scenario) << R"({"name": "documents", "start": "join", "speed": 1,
            "steps": [{"at": 0, "do": "join"},
                      {"at": 0.3, "do": "openDoc", "docID": "doc-1", "docName": "Fractions", "docType": 1, "page": 1},
                      {"at": 0.8, "do": "gotoPage", "page": 2}]})";
        try {
            service = std::make_unique<ScenarioService>(scenario.string());
        } catch (const std::exception& e) {
            QVT_SKIP_OR_FAIL() << e.what();
        }
        // Both hosts have to point at the local service before the test creates its room;
        // TearDown() resets them so that later tests do not inherit a dead address.
        Settings::set("APIHost", service->url());
        Settings::set("DataReportServerHost", service->url());
    }
    void TearDown() override {
        // The room is null if setup stopped early. It leaves and is released before the queue is
        // polled, so that work it has queued runs while the settings and folder are still in
        // place.
        if (room) room->leave();
        room.reset();
        MainQueue::shared()->poll();
        Settings::reset("APIHost");
        Settings::reset("DataReportServerHost");
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<ScenarioService> service;
    testing::TestRoomServices roomServices;
    std::shared_ptr<QVTLiveRoom> room;
};

TEST_F(DocumentClassroomTest, TheTeachersDocumentAndPageReachTheDocumentAndItsWhiteboard) {
    roomServices.channelFactory = nullptr;
    auto info = QVTRoomInfo::initWithRoomID("20001", "1001", "Sample class", QVTUser::initWithUID("t-9001", 2),
                                            QVTCoreRoomTypeSmallClass, QVTClassStatusInClass,
                                            QVTRoomModuleDocument | QVTRoomModuleDoodle);
    auto user = QVTUser::initWithUIDToken("s-1001", "local-student-token", "Student Wang", "", 1);
    // The room is asserted right after this call without running the queue, so the callback has to
    // come before the call returns.
    QVTLiveRoom::createRoomWithInfo(info, user, roomServices.services(),
                                    [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError>) { room = r; });
    ASSERT_TRUE(room);
    auto joined = std::make_shared<Joined>();
    room->setDelegate(joined);
    room->setConfig(std::make_shared<QVTFeatureConfig>());
    // The pages stand in for the web engine; they start loading at once, as real ones do.
    auto log = std::make_shared<std::vector<std::string>>();
    auto documents = room->documentVM();
    ASSERT_TRUE(documents);
    // This is a copy: only the factory is replaced and the other services are handed back as they
    // were. It has to happen before the join, since the scenario opens its document 0.3 after
    // that.
    auto services = documents->services();
    services.factory = std::make_shared<testing::FakeFactory>(log);
    documents->setServices(services);

    ASSERT_TRUE(room->join());
    ASSERT_TRUE(runUntil([&] { return joined->result.has_value(); }));
    ASSERT_FALSE(*joined->result) << (*joined->result)->localizedDescription();
    auto doodle = room->doodleVM();
    ASSERT_TRUE(doodle && doodle->documentArea());

    // The document and the whiteboard are awaited together, because one may reach page 2 before
    // the other. On a timeout the page log is printed to show how far things got.
    ASSERT_TRUE(runUntil([&] {
        auto current = documents->currentDocument();
        return current && current->documentId == "doc-1" && current->pageIndex == 2 &&
               doodle->documentDoodleAreaPageId() == 2;
    }, 20)) << testing::joined(*log);
    EXPECT_EQ(doodle->documentDoodleAreaId(), "doc-1");
    EXPECT_EQ(doodle->documentArea()->currentDocument(), "doc-1");
    EXPECT_EQ(doodle->documentArea()->currentPage(), 2);
    // Shows that the page turn reached the fake page itself, with page 2 and step 0, and not just
    // the models.
    EXPECT_NE(testing::joined(*log).find("goToPage 2 0"), std::string::npos);
}

}  // namespace
}  // namespace qvt
