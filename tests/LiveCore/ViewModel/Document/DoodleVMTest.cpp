// The whiteboard view model: the area registry and its error codes, the document area's id and page,
// authorisation, recorded data, and the sync manager's events on real areas.

#include "DoodleSDK/DoodleTestSupport.h"
#include "DoodleSDK/Controller/QVTDoodleUserInteractionDataSource.h"
#include "DoodleSDK/MessageRef/DoodleMessages.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/UIKit/UIView.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "support/TestSupport.h"
#include "support/LiveCoreSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qvt {
namespace {

struct AreaAnnouncements final : QVTDoodleVMDocumentDelegate {
    std::vector<std::string> log;
    void documentDoodleAreaUpdateDoodleAreaId(const std::string& id) override { log.push_back("id " + id); }
    void documentDoodleAreaUpdateDoodlePageId(std::uint64_t page) override { log.push_back("page " + std::to_string(page)); }
};

class DoodleVMTest : public testing::ClockTest {
protected:
    // Calling this again replaces the view model, which starts with no session and no areas, while
    // the announcement recorder stays the same and keeps its earlier entries.
    void make(const std::string& uid = "1001") {
        auto teacher = QVTUser::initWithUIDToken("t-9001", "", "Teacher", "", 2);
        vm = QVTDoodleVM::initWithRoomInfo(QVTRoomInfo::initWithRoomID("R1", "A1", "Class", teacher, 2, 2, 15),
                                           QVTUser::initWithUIDToken(uid, "", "Lin", "", 1), testing::processServices());
        vm->setDoodleVMDocumentDelegate(announcements);
    }
    // Areas can't be created before the session exists (error 6), so tests that need areas start
    // here. ASSERT_FALSE on the optional error passes when there is no error; on failure it leaves
    // this helper alone, not the calling test.
    void makeWithSession() {
        make();
        ASSERT_FALSE(vm->createDoodleWithServerUrl(std::nullopt, ""));
    }
    std::shared_ptr<UIView> view() { return std::make_shared<UIView>(CGRect{{0, 0}, {800, 600}}); }
    // No error maps to 0, so the tables can hold success and failure in one column.
    static std::int64_t code(const std::optional<QVTError>& e) { return e ? e->code() : 0; }

    std::shared_ptr<AreaAnnouncements> announcements = std::make_shared<AreaAnnouncements>();
    std::shared_ptr<QVTDoodleVM> vm;
};

TEST_F(DoodleVMTest, TheAreaRegistryAnswersItsErrorCodes) {
    makeWithSession();
    auto container = view();
    struct Row {
        const char* what;
        std::function<std::optional<QVTError>()> call;
        std::int64_t code;
    };
    // The rows run in order on one view model and lean on earlier ones: "A" must exist before it
    // can be refused as a duplicate, and the rename to "C" must come before the rows that use the
    // old name. The calls are lambdas so nothing runs while the table is built.
    const std::vector<Row> rows = {
        {"blank id", [&] { return vm->createDoodleArea(" \t", 1, container, 1); }, 1},
        {"no view", [&] { return vm->createDoodleArea("A", 1, nullptr, 1); }, 2},
        {"option 0", [&] { return vm->createDoodleArea("A", 1, container, 0); }, 3},
        {"created", [&] { return vm->createDoodleArea("A", 1, container, 3); }, 0},
        {"created again", [&] { return vm->createDoodleArea("A", 2, container, 1); }, 5},
        {"option 16 passes the check", [&] { return vm->createDoodleArea("B", 1, container, 16); }, 0},
        {"unknown area", [&] { return vm->setDoodleAreaPageId("Z", 2); }, 4},
        {"blank area", [&] { return vm->revokeInDoodleArea(""); }, 1},
        {"renamed", [&] { return vm->changeDoodleArea("A", "C"); }, 0},
        {"renamed to blank", [&] { return vm->changeDoodleArea("A", " "); }, 1},
        {"old name still answers", [&] { return vm->setDoodleAreaPenColor("A", 0xFF00AFE9); }, 0},
        {"old name taken", [&] { return vm->createDoodleArea("A", 1, container, 1); }, 5},
        {"destroying an unknown area", [&] { return vm->destoryDoodleArea("Z"); }, 0},
        {"destroying a blank id", [&] { return vm->destoryDoodleArea(""); }, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(code(r.call()), r.code) << r.what;
    const auto error = vm->createDoodleArea("", 1, container, 1);
    EXPECT_EQ(error->domain(), "com.nimbo.QVTLiveCore.DoodleVM");
    EXPECT_EQ(error->localizedDescription(), "空doodleAreaId");
    EXPECT_EQ(doodle_errorDescriptionWithCode(0), "");
    EXPECT_EQ(doodle_errorDescriptionWithCode(7), "");

    // Getters: the colour reads back sign-extended; failures give zero and the code.
    std::optional<QVTError> e;
    // The colour was set through the old name "A" and is read through "C", so both names reach one
    // area. 0xFF00AFE9 as a signed 32-bit value is -(0x00FF5017), that is -16732183; read as
    // unsigned it would be 4278235113.
    EXPECT_EQ(vm->getDoodleAreaPenColor("C", &e), -16732183);
    EXPECT_FALSE(e);
    EXPECT_EQ(vm->getDoodleAreaRevocableCount("Z", &e), 0u);
    EXPECT_EQ(code(e), 4);
    EXPECT_EQ(vm->getDoodleAreaContentSize(" ", &e), (CGSize{0, 0}));
    EXPECT_EQ(code(e), 1);
    EXPECT_EQ(vm->getDoodleAreaContentSize("C", &e), (CGSize{800, 600}));
}

TEST_F(DoodleVMTest, AreasNeedASessionAndAUserIdTheWhiteboardCanCarry) {
    make();
    EXPECT_EQ(code(vm->createDoodleArea("A", 1, view(), 1)), 6);
    struct Row {
        const char* uid;
        bool accepted;
    };
    // The limit is the largest signed 32-bit number: 2147483647 passes and 2147483648 does not.
    // "s-1001" passes despite its prefix, while "guest" has no digits and "000" comes to zero, and
    // both are refused.
    for (const Row& r : {Row{"1001", true}, Row{"s-1001", true}, Row{"2147483647", true}, Row{"2147483648", false},
                         Row{"98765432101", false}, Row{"guest", false}, Row{"000", false}}) {
        make(r.uid);
        const auto error = vm->createDoodleWithServerUrl(std::nullopt, "");
        EXPECT_EQ(!error, r.accepted) << r.uid;
        // The manager exists exactly when the id was accepted; a refused id leaves it null.
        EXPECT_EQ(vm->whiteboardManager() != nullptr, r.accepted) << r.uid;
        if (error) {
            EXPECT_NE(error->localizedDescription().find(r.uid), std::string::npos);
        }
    }
}

TEST_F(DoodleVMTest, NoOneDrawsOnANewAreaUntilAuthorised) {
    makeWithSession();
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(view()));
    ASSERT_FALSE(vm->createDoodleArea("A", 1, view(), 2));
    EXPECT_FALSE(vm->documentArea()->permissionEnabled());
    EXPECT_FALSE(vm->isUserEnabledOnArea("A"));
    vm->handleDocumentViewPermissionWithAuthorize(true, 0);
    EXPECT_TRUE(vm->documentArea()->permissionEnabled());
    EXPECT_FALSE(vm->isUserEnabledOnArea("A"));  // only the document area follows the teacher
    ASSERT_FALSE(vm->setDoodleArea("A", true));
    EXPECT_TRUE(vm->isUserEnabledOnArea("A"));
}

TEST_F(DoodleVMTest, TheDocumentAreaAnnouncesItsIdAndPage) {
    makeWithSession();
    auto container = view();
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(container));
    // Creating the area announces twice, a temporary id and then page 0; the size is asserted
    // first because the next lines index the log.
    ASSERT_EQ(announcements->log.size(), 2u);
    EXPECT_TRUE(announcements->log[0].starts_with("id WAIT_DEFAULT_1001_"));
    EXPECT_EQ(announcements->log[1], "page 0");
    announcements->log.clear();
    vm->setDocumentDoodleAreaId("D1", 2);
    vm->setDocumentDoodleAreaId("D1", 2);  // the same: nothing
    vm->setDoodleAreaPageId("D1", 3);
    // Three calls give three entries: the first yields id and page, the repeat yields none, and
    // the page-only change yields "page 3" without naming the id again.
    EXPECT_EQ(announcements->log, (std::vector<std::string>{"id D1", "page 2", "page 3"}));
    EXPECT_EQ(vm->documentArea()->currentDocument(), "D1");
    EXPECT_EQ(vm->documentArea()->currentPage(), 3);

    // Destroying it removes its view from the container and forgets the document area.
    ASSERT_EQ(container->subviews().size(), 1u);
    announcements->log.clear();
    ASSERT_FALSE(vm->destoryDoodleArea("D1"));
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_FALSE(vm->isSingleDocument());
    EXPECT_EQ(vm->documentDoodleAreaId(), "");
    // The listener is told of the loss too, as an empty id and page 0, in the same order as at
    // creation.
    EXPECT_EQ(announcements->log, (std::vector<std::string>{"id ", "page 0"}));
    EXPECT_EQ(code(vm->scrollDoodleArea("D1", {0, 10})), 4);
}

TEST_F(DoodleVMTest, TheSyncManagerMovesTheSharedAreaOnlyForTheDocumentItShows) {
    makeWithSession();
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(view()));
    auto sync = QVTDoodleSyncManager::initWithDoodleVM(vm, nullptr, QVTLiveServices::defaultLogger());
    auto a = QVTDocumentModel::initWithDocumentId("A", "a", 1);
    auto b = QVTDocumentModel::initWithDocumentId("B", "b", 1);
    auto video = QVTDocumentModel::initWithDocumentId("V", "v", 7);
    // The page is set before loading because the load carries it to the area: page 2 is what the
    // later check finds.
    a->pageIndex = 2;
    sync->documentWillLoad(a.get());
    sync->documentWillLoad(video.get());  // audio and video have no whiteboard
    EXPECT_EQ(vm->documentDoodleAreaId(), "A");
    // B is not on the shared area, so its move to page 5 changes nothing and A stays on page 2.
    sync->documentDidChangePage(b.get(), 5, 0);
    EXPECT_EQ(vm->documentArea()->currentPage(), 2);
    sync->documentDidChangePage(a.get(), 3, 1);
    EXPECT_EQ(vm->documentArea()->currentPage(), 3);
    // Only the height comes from the document; the width stays at the container's 800.
    sync->documentHeightChange(a.get(), 1500);
    EXPECT_EQ(vm->documentArea()->contentSize(), (CGSize{800, 1500}));
    sync->documentDidScroll(a.get(), {0, 40});
    EXPECT_EQ(vm->documentArea()->contentOffset(), (CGPoint{0, 40}));

    // A line on A's page, then A closes: its lines go and the area no longer shows its page.
    auto line = testing::makeLine(9001, 1, 1, "A", 3);
    line->status = kQVTLineStatusWhole;
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({1, 1}, 0));
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({5, 5}, 1));
    // Encoding the line and passing the packet to showDoodle takes it through the message format
    // instead of placing the object on the area directly.
    vm->showDoodle(DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "A", *line).sendData, "A");
    ASSERT_EQ(vm->documentArea()->viewModel.currentDocumentPageLines().size(), 1u);
    sync->documentDidClose(a.get());
    EXPECT_TRUE(vm->documentArea()->getLinesWithDocument("A", 3).empty());
    // Closing empties the shared area but keeps it, so the next document can load into it without
    // a new view.
    EXPECT_EQ(vm->documentArea()->currentDocument(), "");
    EXPECT_TRUE(vm->isSingleDocument());
    // Closing another document leaves the area where it is.
    sync->documentWillLoad(b.get());
    sync->documentDidClose(a.get());
    EXPECT_EQ(vm->documentArea()->currentDocument(), "B");
}

TEST_F(DoodleVMTest, WithoutASharedAreaClosingADocumentDestroysItsArea) {
    makeWithSession();
    auto container = view();
    ASSERT_FALSE(vm->createDoodleArea("A", 1, container, 1));
    // Without a document area the manager finds areas by the document's id, so the area named "A"
    // follows document A's page.
    auto sync = QVTDoodleSyncManager::initWithDoodleVM(vm, nullptr, QVTLiveServices::defaultLogger());
    auto a = QVTDocumentModel::initWithDocumentId("A", "a", 1);
    sync->documentDidChangePage(a.get(), 4, 0);
    EXPECT_EQ(vm->getDoodleViewControllerWithDoodleAreaId("A")->currentPage(), 4);
    sync->documentDidClose(a.get());
    EXPECT_FALSE(vm->getDoodleViewControllerWithDoodleAreaId("A"));
    EXPECT_TRUE(container->subviews().empty());
}

TEST_F(DoodleVMTest, RecordedDataIsShownOnceAndOnlyWhatCouldNotBeShownWaits) {
    makeWithSession();
    auto line = testing::makeLine(9001, 1, 1, "A", 1);
    line->status = kQVTLineStatusWhole;
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({1, 1}, 0));
    const auto packet = DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "A", *line).sendData;
    vm->playbackDoodleData(packet);  // no document area yet: kept
    EXPECT_EQ(vm->cachedDoodleDatas().size(), 1u);
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(view()));
    // The area has its temporary id until this call. The packet is addressed to "A", so the id has
    // to match before the kept data is shown.
    vm->setDocumentDoodleAreaId("A", 1);
    vm->showCachedDoodleDataIfNeeded();
    EXPECT_TRUE(vm->cachedDoodleDatas().empty());
    EXPECT_EQ(vm->documentArea()->viewModel.allLines().size(), 1u);
    vm->playbackDoodleData(packet);  // shown at once, not kept for a second showing
    EXPECT_TRUE(vm->cachedDoodleDatas().empty());
    // The reset clears the lines and the document but keeps the area, which is why documentArea()
    // is still used after it.
    vm->playbackResetStatus();
    EXPECT_TRUE(vm->documentArea()->viewModel.allLines().empty());
    EXPECT_EQ(vm->documentArea()->currentDocument(), "");

    // Through the playback center: its recorded packets reach the view model, and after the reset they
    // wait for the replayed document to move the area.
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, QVTRoomInfo{},
                                                                         QVTUser::initWithUID("S1", 1), testing::processServices());
    vm->setUpMessageCenter(center);
    // The subject carries text, so the packet's bytes are copied unchanged into a string, zero
    // bytes included.
    center->doodleDataSubject().sendNext(std::string(packet.begin(), packet.end()));
    EXPECT_EQ(vm->cachedDoodleDatas().size(), 1u);
    vm->setDocumentDoodleAreaId("A", 1);
    vm->showCachedDoodleDataIfNeeded();
    EXPECT_EQ(vm->documentArea()->viewModel.currentDocumentPageLines().size(), 1u);

    // Without an area the kept data is bounded.
    makeWithSession();
    // The call above has just made a new view model without an area, so packets are kept until the
    // limit is reached; the three extra ones must not raise the count.
    for (std::size_t i = 0; i < QVTDoodleVM::kMaxCachedDoodleDatas + 3; ++i) vm->playbackDoodleData(packet);
    EXPECT_EQ(vm->cachedDoodleDatas().size(), QVTDoodleVM::kMaxCachedDoodleDatas);
}

TEST_F(DoodleVMTest, AReplayKeepsAClosedDocumentsLinesAndASeekShowsTheReplayedPageAgain) {
    makeWithSession();
    auto center = QVTActionPlaybackMessageCenter::initWithMessageChannel(nullptr, nullptr, QVTRoomInfo{},
                                                                         QVTUser::initWithUID("S1", 1), testing::processServices());
    // Attaching the playback center is what sets this test apart from the live one, where closing
    // a document removed its lines.
    vm->setUpMessageCenter(center);
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(view()));
    auto sync = QVTDoodleSyncManager::initWithDoodleVM(vm, nullptr, QVTLiveServices::defaultLogger());
    auto a = QVTDocumentModel::initWithDocumentId("A", "a", 1);
    a->pageIndex = 1;
    auto line = testing::makeLine(9001, 1, 1, "A", 1);
    line->status = kQVTLineStatusWhole;
    line->addWePointModel(QVTPointModel::initWithDoodlePoint({1, 1}, 0));
    const auto packet = DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, "A", *line).sendData;
    // Counts the lines on the page being shown, so it drops to 0 on close even while lines are
    // still stored.
    auto shown = [&] { return vm->documentArea()->viewModel.currentDocumentPageLines().size(); };

    sync->documentWillLoad(a.get());
    // The document is loaded first so the packet finds document A, page 1 on the area and is shown
    // at once.
    center->doodleDataSubject().sendNext(std::string(packet.begin(), packet.end()));
    ASSERT_EQ(shown(), 1u);
    // The teacher closes A and opens it again: the recording has no second copy of its lines.
    sync->documentDidClose(a.get());
    EXPECT_EQ(shown(), 0u);
    sync->documentWillLoad(a.get());
    // No packet was sent since the close, so this line can only be the one the area had stored.
    EXPECT_EQ(shown(), 1u);

    // A seek replays from the start: the same document and page come again and show the replayed line.
    center->resetPlaybackStatus();
    // If the old id stayed, loading A again could pass for no change, as repeating an id and page
    // does elsewhere, and the page would not be set up anew.
    EXPECT_EQ(vm->documentDoodleAreaId(), "");
    sync->documentWillLoad(a.get());
    center->doodleDataSubject().sendNext(std::string(packet.begin(), packet.end()));
    EXPECT_EQ(vm->documentArea()->currentDocument(), "A");
    EXPECT_EQ(shown(), 1u);
}

// Every area event the screens hear, named by the area's document.
struct AreaEventLog final : QVTDoodleVMDelegate {
    std::vector<std::string> log;
    void doodleAreaAllLineCountChange(const std::string& id, std::uint64_t n) override {
        log.push_back(fmt::format("all {} {}", id, n));
    }
    void doodleAreaCurrentPageLineCountChange(const std::string& id, std::uint64_t n) override {
        log.push_back(fmt::format("page {} {}", id, n));
    }
    void doodleAreaContentSizeChange(const std::string& id, CGSize s) override {
        log.push_back(fmt::format("size {} {}x{}", id, s.width, s.height));
    }
    void doodleAreaContentOffsetChange(const std::string& id, CGPoint p) override {
        log.push_back(fmt::format("offset {} {},{}", id, p.x, p.y));
    }
    void doodleAreaInTouchBeginWithOperaUId(std::uint64_t uid) override { log.push_back(fmt::format("begin {}", uid)); }
    void doodleAreaInTouchEndWithOperaUId(std::uint64_t uid) override { log.push_back(fmt::format("end {}", uid)); }
    void doodleAreaOpenTriangleWithPointList(const std::string& id, const std::vector<QVTPointPtr>& points,
                                             double angle) override {
        log.push_back(fmt::format("triangle '{}' {} {}", id, points.size(), angle));
    }
};

TEST_F(DoodleVMTest, TheAreasEventsReachTheScreensNamedByTheirDocument) {
    makeWithSession();
    auto events = std::make_shared<AreaEventLog>();
    vm->setDelegate(events);
    auto container = view();
    ASSERT_FALSE(vm->setDocumentDoodleAreaInView(container));
    vm->setDocumentDoodleAreaId("A", 1);
    auto area = vm->documentArea();
    // The renderer is the area's view, filling the container.
    EXPECT_EQ(vm->hostViewOfArea(area), area->drawView());
    EXPECT_EQ(area->drawView()->superview(), container);
    // Creating the area and naming its document may already have logged events; clearing leaves
    // those of the steps below.
    events->log.clear();

    // The content is made taller than the 600-high container before scrolling, so an offset of 300
    // lies within it: 1200 - 600 leaves 600 to scroll.
    vm->setDoodleAreaContentSize("A", {800, 1200});
    vm->scrollDoodleArea("A", {0, 300});
    // Drawing has to be allowed first, or the touches below would add no line.
    vm->setDoodleArea("A", true);
    auto touch = area->touchSource();
    touch->touchesBegan({10, 10});
    touch->touchesEnded({20, 20});
    QVTDoodleUserInteractionDataSource teacher(9001, "t", {});
    auto square = testing::makeLine(9001, 2, 1, "A", 1);
    for (CGPoint p : {CGPoint{100, 50}, CGPoint{100, 350}, CGPoint{620, 350}, CGPoint{0, 283}, CGPoint{80, 800},
                      CGPoint{7, 8}})
        square->addWePointModel(QVTPointModel::initWithDoodlePoint(p, 0));
    area->dataSourceAddSquare(teacher, square);
    // The new line's two counts come before "begin 1001", because the line is added before the
    // stroke is announced. The square adds to neither count; it is reported as the opening of a
    // triangle with an empty id, no points and angle 0.
    EXPECT_EQ(events->log, (std::vector<std::string>{"size A 800x1200", "offset A 0,300", "all A 1", "page A 1",
                                                      "begin 1001", "end 1001", "triangle '' 0 0"}));
}

}  // namespace
}  // namespace qvt
