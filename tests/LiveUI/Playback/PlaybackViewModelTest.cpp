// The replay's view model: which addresses play, the markers, the stored player type, play on the clock.

#include "Base/HTTP/QVTNetService.h"
#include "LiveUI/Playback/QVTPlaybackViewModel.h"
#include "LiveUI/Playback/QVTPlaybackViews.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Playback/QVTPlaybackSliderView.h"
#include "LiveUI/support/ScreenTest.h"
#include "PlayerSDK/AVPlayer/QVTAVPlayer.h"
#include "PlayerSDK/QVTTXVodPlayer/QVTTXVodPlayer.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/UIKit/MBProgressHUD.h"
#include "support/MediaTestServer.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace qvt {
namespace {

using testing::testMedia;

// What the room screen would hear, in order.
struct PlaybackLog : QVTPlaybackViewModelDelegate {
    // Each callback adds one fixed string, and tests compare the whole list, so an extra or
    // repeated report fails them as surely as a missing one. Tests clear it to look at one phase
    // alone.
    std::vector<std::string> events;
    void playbackViewModelVideoInexistence(QVTPlaybackViewModel&) override { events.push_back("inexistence"); }
    void playbackViewModelVideoURLFetched(QVTPlaybackViewModel& vm) override {
        events.push_back("fetched");
        // Taken inside the callback: looked at later, the player's presence would not tell whether
        // it was already there when "fetched" was reported.
        fetchedWithPlayer = static_cast<bool>(vm.player());
    }
    void playbackViewModelStartPlay(QVTPlaybackViewModel&) override { events.push_back("start"); }
    void playbackViewModelPause(QVTPlaybackViewModel&) override { events.push_back("pause"); }
    void playbackViewModelFinished(QVTPlaybackViewModel&) override { events.push_back("finished"); }
    void playbackViewModelPlayFailed(QVTPlaybackViewModel&) override { events.push_back("failed"); }
    void openProtectionEyeBtn(bool open) override { events.push_back(open ? "eye on" : "eye off"); }
    void startPlaybackViewInteraction(const boost::json::object& m) override {
        // The id goes into the entry so that a test can tell which item was reported. at() throws
        // when the key is missing, so an item in a test's list that gets reported needs an "id".
        events.push_back("interaction start " + std::string(m.at("id").as_string()));
    }
    void stopPlaybackViewInteraction(const boost::json::object& m) override {
        events.push_back("interaction stop " + std::string(m.at("id").as_string()));
    }
    // Matches whole entries, so "start" is not found in "interaction start q1".
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    long count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
    bool fetchedWithPlayer = false;
};

// Two servers stand behind one address: the fake HTTP service answers the address check and the
// marker request, while the media server hands the player the real bytes. A test can therefore let
// the check pass and the playback fail, or the other way round.
class PlaybackVMTest : public testing::ScreenTest {
protected:
    PlaybackVMTest() : ScreenTest(testing::phoneDevice()) {
        // All digits, because the marker request goes out only for a numeric lesson. It is also
        // the first half of the resume key "1001-U1".
        context->classInfo->roomID = "1001";
        context->classInfo->classStatus = QVTHostClassStatusEnded;
        media.serveFile("/class.mp4", testMedia(6));
        // Answers the address check alone; without a good answer the address would be reported
        // missing.
        http().on("/class.mp4", [](const testing::HTTPTestRequest&) { return std::optional<testing::HTTPTestAnswer>(testing::HTTPTestAnswer{200, "{}"}); });
        // No markers by default. A test that wants some registers its own list before it calls
        // make, since the request goes out while the view model is being made.
        http().onJSON("/playback/interaction/list", R"({"status":1,"data":[]})");
        endAfterTest(vm);
    }
    testing::FakeHTTPService& http() { return *roomServices.http; }
    std::shared_ptr<UserDefaults> defaults() { return context->services.userDefaults; }

    // The new view model is fully built before the assignment destroys the old one. Tests that
    // make several in a loop reset vm first, so that two never share the log and the services.
    void make(const std::string& url, std::vector<std::string> lines = {}) {
        vm = std::make_unique<QVTPlaybackViewModel>(window->bounds(), url, std::move(lines), context, log);
        // As the room does on "fetched": video, control bar, cover, in that order.
        for (const auto& v : {vm->playbackVideoView(), vm->playbackControlView(), vm->playbackCoverView()})
            window->addSubview(v);
        // Tests read the log and the requests straight after make, so what was queued has to run
        // here.
        pump();
    }
    // The system player's item is ready and has read the whole (short) file.
    bool loaded() {
        // The cast gives null for the other kind of player, and the result is then false at once,
        // without waiting. Use this only with the system player.
        auto av = std::dynamic_pointer_cast<QVTAVPlayer>(vm->player());
        return av && runUntil([&] {
            auto item = av->playerItem();
            // The item may not exist yet or may still be opening; both mean waiting on, not
            // failing.
            if (!item || item->status() != AVPlayerItemStatus::ReadyToPlay) return false;
            auto r = item->loadedTimeRanges();
            // Only the first loaded range counts. The small tolerance takes up rounding: a range
            // from 0 to 5.9999995 of a 6-second file is the whole file.
            return !r.empty() && r.front().start + r.front().duration >= item->duration() - 1e-6;
        });
    }
    // One second of the clock, as the poll sees it.
    void second() {
        // Moving the clock makes timers due and the pump delivers what they queued, so the view
        // model's seconds are up to date when this returns.
        advance(1);
        pump();
    }

    testing::MediaTestServer media;
    std::shared_ptr<PlaybackLog> log = std::make_shared<PlaybackLog>();
    // Declared last and so destroyed first, while the log and the media server it works with still
    // exist.
    std::unique_ptr<QVTPlaybackViewModel> vm;
};

TEST(PlaybackAddresses, OnlyHttpAndHttpsWithAHostArePlayable) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:80/a.mp4", true}, {"https://cdn.example/v/a.m3u8?sign=1", true}, {"HTTPS://cdn.example/a", true},
        {"file:///etc/passwd", false}, {"ftp://host/a.mp4", false}, {"javascript:alert(1)", false},
        {"rtmp://host/live", false}, {"http://", false}, {"http:///a.mp4", false}, {"https://?x", false},
        {"", false}, {"cdn.example/a.mp4", false}, {"http://host/a b.mp4", true}, {"http://host/a\n.mp4", false},
        {"http://host/a.mp4#t=10", true}, {"http://ho st/a.mp4", false}, {"http://host\t/a.mp4", false},
    };
    for (auto& [url, ok] : cases) EXPECT_EQ(QVTPlaybackViewModel::isPlayableAddress(url), ok) << url;
}

TEST(PlaybackAddresses, EscapingKeepsWhatIsAlreadyEscaped) {
    // A "%" stays only when two hex digits follow. "%E4" is kept; in "100%.mp4" the next
    // characters are ".m", so the sign becomes "%25"; "a%2" has one digit left and becomes
    // "a%252". Bytes outside ASCII are escaped one by one, so a three-byte character gives three
    // groups.
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/a.mp4?x=1&y=2", "http://h/a.mp4?x=1&y=2"},
        {"http://h/%E4%BD%A0.mp4", "http://h/%E4%BD%A0.mp4"},
        {"http://h/\xE4\xBD\xA0.mp4", "http://h/%E4%BD%A0.mp4"},
        {"http://h/100%.mp4", "http://h/100%25.mp4"},
        // The fragment stays a fragment; a later "#" is data, a blank is escaped.
        {"http://h/a.mp4#t=1", "http://h/a.mp4#t=1"},
        {"http://h/a.mp4#t=1#x", "http://h/a.mp4#t=1%23x"},
        {"http://h/my class.mp4?name=a b", "http://h/my%20class.mp4?name=a%20b"},
        {"http://h/a%2", "http://h/a%252"},
    };
    for (auto& [in, out] : cases) EXPECT_EQ(QVTPlaybackViewModel::escapedForQuery(in), out) << in;
}

TEST_F(PlaybackVMTest, TheMainAddressAndTheLinesAreEscapedAlike) {
    // One line has a raw blank and the other an escaped one. Both must come out with "%20":
    // escaping the second again would give "%2520" and name another file.
    make(media.url("/class.mp4") + "#t=1", {"http://127.0.0.1:9/line one.mp4#t=2", "http://127.0.0.1:9/line%202.mp4"});
    EXPECT_EQ(vm->currentUrl(), std::optional<std::string>(media.url("/class.mp4") + "#t=1"));
    EXPECT_EQ(vm->vodUrlList(),
              (std::vector<std::string>{"http://127.0.0.1:9/line%20one.mp4#t=2", "http://127.0.0.1:9/line%202.mp4"}));
}

TEST_F(PlaybackVMTest, ARefusedAddressIsReportedMissingAndNeverReachesAPlayer) {
    for (const char* url : {"file:///tmp/class.mp4", "javascript:play()", "", "http://"}) {
        // The log is shared by all rounds, so each has to start empty for the exact comparison
        // below.
        log->events.clear();
        vm = std::make_unique<QVTPlaybackViewModel>(window->bounds(), url, std::vector<std::string>{}, context, log);
        pump();
        EXPECT_EQ(log->events, std::vector<std::string>{"inexistence"}) << url;
        EXPECT_FALSE(vm->player()) << url;
        EXPECT_FALSE(vm->currentUrl()) << url;
        // Neither the address check nor the marker request may go out, although the lesson number
        // is a valid one.
        EXPECT_TRUE(http().requests().empty()) << url;
        EXPECT_EQ(vm->coverView().tipLabel()->text(), "非常遗憾，该视频无法播放!");
    }
}

TEST_F(PlaybackVMTest, MakingItFetchesThenStartsAndAsksForTheMarkers) {
    // The three lines cover the three outcomes: kept as it is, dropped, and kept after escaping.
    make(media.url("/class.mp4"), {media.url("/line2.mp4"), "file:///tmp/x.mp4", "https://cdn.example/a b"});
    // Stops the test here when entries are missing, since the next lines index the list.
    ASSERT_GE(log->events.size(), 2u);
    EXPECT_EQ(log->events[0], "fetched");
    EXPECT_EQ(log->events[1], "start");
    EXPECT_TRUE(log->fetchedWithPlayer);
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTAVPlayer>(vm->player())) << "the system player unless the default says otherwise";
    EXPECT_EQ(vm->playerType(), 0u);
    EXPECT_TRUE(vm->isPlaying());
    // A line that is not a web address is dropped; a blank in one is escaped.
    EXPECT_EQ(vm->vodUrlList(), (std::vector<std::string>{media.url("/line2.mp4"), "https://cdn.example/a%20b"}));
    EXPECT_TRUE(vm->coverView().isHidden()) << "the auto-start plays through the cover";

    // The address is checked, and the markers are asked for with the token in the header only.
    EXPECT_EQ(http().count("/class.mp4"), 1u);
    auto lists = http().requests("/playback/interaction/list");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].headers["authorization"], "Bearer tok");
    EXPECT_EQ(lists[0].headers["content-type"], "application/json");
    // Compared as parsed values, so spacing does not matter but the type does: lessonId has to be
    // the number 1001, not the string "1001".
    EXPECT_EQ(boost::json::parse(lists[0].body), boost::json::parse(R"({"lessonId":1001})"));
    EXPECT_NE(lists[0].url.find("?trace_id="), std::string::npos);
    // Looks for the bare token text anywhere in the address, so a query parameter called "token"
    // would fail this too.
    EXPECT_EQ(lists[0].url.find("tok"), std::string::npos);
}

TEST_F(PlaybackVMTest, TheMarkerRequestNeedsANumericLessonAndSendsNoEmptyBearer) {
    struct Case {
        const char* roomId;
        std::optional<std::string> token;
        std::size_t requests;
        std::optional<std::string> authorization;
    };
    // With a numeric room the request goes out with or without a token, and only a non-empty token
    // adds the header. "10x" shows that leading digits are not enough: the whole id has to be a
    // number.
    const Case cases[] = {
        {"1001", std::string("tok"), 1, std::string("Bearer tok")},
        {"1001", std::nullopt, 1, std::nullopt},
        {"1001", std::string(""), 1, std::nullopt},
        {"R1", std::string("tok"), 0, std::nullopt},
        {"10x", std::string("tok"), 0, std::nullopt},
        {"", std::string("tok"), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        vm.reset();
        // The fake keeps the requests of earlier rounds, so only the difference belongs to this
        // one.
        const auto before = http().count("/playback/interaction/list");
        context->classInfo->roomID = c.roomId;
        context->currentUserInfo->token = c.token;
        make(media.url("/class.mp4"));
        auto lists = http().requests("/playback/interaction/list");
        ASSERT_EQ(lists.size() - before, c.requests) << c.roomId;
        // Without a request in this round, back() would be one from an earlier round, or would not
        // exist at all.
        if (!c.requests) continue;
        auto it = lists.back().headers.find("authorization");
        // An absent header becomes nullopt, which keeps it apart from a header that is there with
        // an empty value or a lone "Bearer".
        EXPECT_EQ(it == lists.back().headers.end() ? std::nullopt : std::optional<std::string>(it->second), c.authorization);
    }
}

TEST_F(PlaybackVMTest, TheStoredPlayerTypeChoosesTheTencentPlayer) {
    // Set before make, because the player is already chosen and created when make returns.
    defaults()->setBool(true, QVTPlaybackViewModel::kPlayerTypeKey);
    make(media.url("/class.mp4"));
    EXPECT_TRUE(std::dynamic_pointer_cast<QVTTXVodPlayer>(vm->player()));
    EXPECT_EQ(vm->playerType(), 3u);
}

TEST_F(PlaybackVMTest, AnAddressThatDoesNotAnswerIsReportedMissing) {
    struct Case {
        int status;
        bool missing;
    };
    for (const auto& c : {Case{200, false}, Case{404, true}, Case{500, true}}) {
        vm.reset();
        log->events.clear();
        // Held before make, since the check is sent during it. The answer then arrives at a point
        // the test picks, after the views are in place.
        http().hold("/class.mp4");
        make(media.url("/class.mp4"));
        http().answer("/class.mp4", testing::HTTPTestAnswer{c.status, "{}"});
        pump();
        EXPECT_EQ(log->has("inexistence"), c.missing) << c.status;
        // Shows that the check was really sent and that the answer above was used up by it, not
        // left waiting.
        EXPECT_EQ(http().pendingCount("/class.mp4"), 0u);
    }
}

TEST_F(PlaybackVMTest, TheResumeSecondIsSoughtOnlyAboveOne) {
    // 0 and 1 leave playback at the beginning, 2 and 4 are sought. The order matters: 4 comes
    // last, and the lines after the loop go on with that view model.
    for (const std::int64_t stored : {0, 1, 2, 4}) {
        vm.reset();
        defaults()->setInteger(stored, "1001-U1");
        make(media.url("/class.mp4"));
        EXPECT_EQ(vm->resumeKey(), "1001-U1");
        // Read before the clock moves, so the value can come only from the resume seek, not from
        // playing.
        EXPECT_EQ(vm->currentSeconds(), stored > 1 ? static_cast<std::uint64_t>(stored) : 0u) << stored;
    }
    // The player really starts there.
    ASSERT_TRUE(loaded());
    second();
    // Had the player started at the beginning, one second of clock could not bring it to 4. The
    // file is 6 seconds long, so there is still room to play.
    EXPECT_GE(vm->currentSeconds(), 4u);
}

TEST_F(PlaybackVMTest, PlaysOnTheClockReportsMarkersAndEndsWithTheCover) {
    // The third item's time cannot be read, so the item is dropped and the list still gives one
    // marker, from 2 to 4.
    http().onJSON("/playback/interaction/list",
                  R"({"status":1,"data":[{"cmd":"start","type":"xz","time":2,"id":"q1"},{"cmd":"stop","type":"xz","time":4,"id":"q1-end"},
                                         {"cmd":"start","type":"hb","time":"x","id":"broken"}]})");
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    log->events.clear();
    std::vector<std::uint64_t> seconds;
    // Eight rounds for a six-second file leave two to spare. The loop ends at the first
    // "finished", and the check after it fails if that never came.
    for (int i = 0; i < 8 && !log->has("finished"); ++i) {
        second();
        seconds.push_back(vm->currentSeconds());
    }
    ASSERT_TRUE(log->has("finished"));
    // The displayed second may repeat but must not go back, not even at second 2, where reporting
    // the interaction also makes the slider ask for a seek.
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    EXPECT_EQ(vm->totalSeconds(), 6u);
    EXPECT_EQ(log->count("interaction start q1"), 1);
    EXPECT_EQ(log->count("interaction stop q1-end"), 1);
    auto start = std::find(log->events.begin(), log->events.end(), "interaction start q1");
    auto stop = std::find(log->events.begin(), log->events.end(), "interaction stop q1-end");
    EXPECT_LT(start, stop);
    // The end: the cover is back on top with its play button; the bar shows play.
    auto& cover = vm->coverView();
    EXPECT_FALSE(cover.isHidden());
    EXPECT_FALSE(cover.playButton()->isHidden());
    EXPECT_TRUE(cover.tipLabel()->isHidden());
    // The last subview is drawn on top, so this is what puts the cover over the video and the bar.
    EXPECT_EQ(window->subviews().back().get(), &cover);
    EXPECT_FALSE(vm->isPlaying());
    EXPECT_EQ(vm->controlView().totalTimeLabel()->text(), "/ 00:06");
    // The marker lies over the slider's track from second 2 to second 4 of 6.
    pump();
    const auto markers = vm->controlView().slider()->interactionSliderBtnArr();
    ASSERT_EQ(markers.size(), 1u);
    const CGRect track = vm->controlView().slider()->bounds();
    // Second 2 of 6 is a third of the track, and the 2 seconds up to the stop are another third.
    // Half a point is allowed for rounding.
    EXPECT_NEAR(markers[0]->frame().origin.x, track.size.width / 3, 0.5);
    EXPECT_NEAR(markers[0]->frame().size.width, track.size.width / 3, 0.5);

    // The cover's play button starts again from the first frame.
    log->events.clear();
    ASSERT_TRUE(tap(cover.playButton()));
    EXPECT_TRUE(cover.isHidden());
    // Only the presence of "start" is checked, as the replay may report other things along with
    // it.
    EXPECT_TRUE(log->has("start"));
    EXPECT_TRUE(vm->isPlaying());
}

TEST_F(PlaybackVMTest, AMarkersCalloutTakesPlaybackToTheInteraction) {
    http().onJSON("/playback/interaction/list",
                  R"({"status":1,"data":[{"cmd":"start","type":"hb","time":2,"id":"red"},{"cmd":"stop","type":"hb","time":5,"id":"red-end"}]})");
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    // The poll brings the total length, and without the length the slider has no markers to tap.
    second();
    ASSERT_EQ(vm->totalSeconds(), 6u);
    // Playback has to be before the packet's start; otherwise the interaction could already have
    // been reported by playing, and the jump to 2 would prove nothing.
    ASSERT_LT(vm->currentSeconds(), 2u);
    log->events.clear();
    const auto before = vm->currentSeconds();
    // The middle of the slider is second 3 of 6, on the red packet's marker: its callout opens.
    ASSERT_TRUE(tap(vm->controlView().slider()));
    auto callout = vm->controlView().slider()->interactionBtn();
    ASSERT_TRUE(callout);
    // Opening the callout must not seek; only a tap on the callout does.
    EXPECT_EQ(vm->currentSeconds(), before);
    // The callout takes playback to the packet's start and tells the room.
    ASSERT_TRUE(tap(callout));
    EXPECT_EQ(vm->currentSeconds(), 2u);
    ASSERT_FALSE(log->events.empty());
    // The room hears of the interaction before anything else the jump causes.
    EXPECT_EQ(log->events.front(), "interaction start red");
    EXPECT_EQ(vm->controlView().currentTimeLabel()->text(), "00:02");
    // Playing on from there leaves it once.
    for (int i = 0; i < 3; ++i) second();
    EXPECT_EQ(log->count("interaction stop red-end"), 1);
    // Seconds 3 and 4 are still within two seconds of the start at 2, where playback would report
    // it, but an interaction already started is not reported again.
    EXPECT_EQ(log->count("interaction start red"), 1);
}

TEST_F(PlaybackVMTest, BufferingShowsTheLoadingOverlayUntilThePlayerIsReadyAgain) {
    media.serveFile("/long.mp4", testMedia(60));
    // Set before make, so that the player runs dry partway through instead of having the whole
    // file at hand.
    media.setByteLimit(media.fileSize("/long.mp4") / 6);
    make(media.url("/long.mp4"));
    auto& video = vm->videoView();
    // It is not enough that an overlay exists: it must lie on this video, be showing, and be the
    // topmost subview there.
    auto overlayOnVideo = [&] {
        const auto& hud = vm->loadingHud();
        return hud && hud->superview().get() == &video && hud->isShowing() && video.subviews().back() == hud;
    };
    // Play until the data runs out: the player buffers and the overlay covers the video.
    bool shown = false;
    // 240 steps of a quarter second cover all 60 seconds of the file. The assignment inside the
    // condition ends the loop at the first step that shows the overlay.
    for (int k = 0; k < 240 && !(shown = overlayOnVideo()); ++k) {
        advance(0.25);
        pump();
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(vm->loadingHud()->label()->text().value_or(""),
              context->services.roomManager->getLanguageForKey("liveui_play_loading_layout_textview_75"));
    // The data comes: ready again, the overlay goes and is not kept.
    media.clearByteLimit();
    ASSERT_TRUE(runUntil([&] { return !vm->loadingHud(); }));
    // Searches the views themselves, because the view model could drop its pointer and still leave
    // an overlay on the video.
    EXPECT_FALSE(findView<MBProgressHUD>([&](const MBProgressHUD& h) { return h.superview().get() == &video; }));
}

TEST_F(PlaybackVMTest, ASwipeOverTheVideoSeeksAndSnapsToTheInteractionItLandsIn) {
    media.serveFile("/long.mp4", testMedia(60));
    // The interaction runs from 3 to 50 of 60 seconds, so the test does not depend on how many
    // seconds a swipe of this length is worth.
    http().onJSON("/playback/interaction/list",
                  R"({"status":1,"data":[{"cmd":"start","type":"pd","time":3,"id":"tf"},{"cmd":"stop","type":"pd","time":50,"id":"tf-end"}]})");
    make(media.url("/long.mp4"));
    auto av = std::dynamic_pointer_cast<QVTAVPlayer>(vm->player());
    // Readiness is enough here; waiting for the whole file, as loaded() does, is not needed for a
    // seek.
    ASSERT_TRUE(av && runUntil([&] { return av->playerItem() && av->playerItem()->status() == AVPlayerItemStatus::ReadyToPlay; }));
    second();
    ASSERT_EQ(vm->totalSeconds(), 60u);
    ASSERT_LT(vm->currentSeconds(), 3u);
    log->events.clear();
    // A finger swipes right across the middle of the video.
    const CGRect b = window->bounds();
    const CGPoint from{b.width() * 0.2, b.height() * 0.4};
    auto finger = window->touchDown(from);
    // Six moves of 40 points add up to 240 sideways against 1 down, spread over 0.3 seconds, which
    // makes the gesture plainly horizontal.
    for (int i = 1; i <= 6; ++i) {
        advance(0.05);
        window->touchMove(finger, {from.x + 40.0 * i, from.y + 1});
    }
    window->touchUp(finger);
    pump();
    ASSERT_TRUE(runUntil([&] { return log->count("interaction start tf") > 0; }));
    // The swipe landed inside the true/false question: playback goes to its start and the room hears it.
    ASSERT_EQ(log->count("interaction start tf"), 1) << ::testing::PrintToString(log->events);
    EXPECT_EQ(vm->currentSeconds(), 3u);
    EXPECT_EQ(vm->controlView().currentTimeLabel()->text(), "00:03");
    // The displayed second changes at once, but the player's own seek finishes later, so this
    // waits for it. currentTime() is in milliseconds: 3000 is second 3.
    ASSERT_TRUE(runUntil([&] { return std::fabs(av->currentTime() - 3000) < 1; })) << av->currentTime();
}

TEST_F(PlaybackVMTest, SaveProgressKeepsAKnownSecondOnly) {
    defaults()->setInteger(42, "1001-U1");
    http().hold("/class.mp4");
    make(media.url("/class.mp4"));
    // Sought to 42 of an unknown length: nothing is stored.
    defaults()->setInteger(42, "1001-U1");
    // The position is 42 but the total is still unknown, so the stored value has to survive the
    // call.
    vm->saveProgress();
    EXPECT_EQ(defaults()->integerForKey("1001-U1"), 42);
    // Second 42 lies past the end of a six-second file; playback has to go back before it can run.
    vm->seekToTime(0);
    ASSERT_TRUE(loaded());
    second();
    second();
    ASSERT_GT(vm->totalSeconds(), 0u);
    ASSERT_GE(vm->currentSeconds(), 1u);
    vm->saveProgress();
    EXPECT_EQ(defaults()->integerForKey("1001-U1"), static_cast<std::int64_t>(vm->currentSeconds()));
}

TEST_F(PlaybackVMTest, TheBarsButtonsPauseResumeAndFlipEyeProtection) {
    make(media.url("/class.mp4"));
    auto& bar = vm->controlView();
    // The cover was added last and lies above the bar, so it has to be out of the way for the taps
    // to reach the buttons.
    vm->playbackControlView()->setHidden(false);
    vm->playbackCoverView()->setHidden(true);
    log->events.clear();
    // The button draws what a tap would do: the play triangle covers its centre, the two pause bars
    // leave it open and cover a point left of it.
    auto drawn = [&](double fx) {
        const CGRect r = bar.playOrPauseButton()->convertRectToView(bar.playOrPauseButton()->bounds(), nullptr);
        const auto p = pixelAt({r.origin.x + r.size.width * fx, r.midY()});
        return p.r > 200 && p.g > 200 && p.b > 200;
    };
    // Playing shows the two bars: open at 0.5, filled at 0.36. After the first tap the triangle
    // fills 0.5.
    EXPECT_FALSE(drawn(0.5));
    EXPECT_TRUE(drawn(0.36));
    ASSERT_TRUE(tap(bar.playOrPauseButton()));
    EXPECT_TRUE(drawn(0.5));
    ASSERT_TRUE(tap(bar.playOrPauseButton()));
    EXPECT_EQ(log->events, (std::vector<std::string>{"pause", "start"}));
    log->events.clear();
    ASSERT_TRUE(tap(bar.protectionEyeButton()));
    // One tap has three effects, and each is checked: the stored default, the title colour and the
    // report to the room.
    EXPECT_TRUE(defaults()->boolForKey(QVTPlaybackControlView::kProtectionEyeKey));
    EXPECT_EQ(bar.protectionEyeButton()->currentTitleColor(), UIColor::colorWithHex(0x5280FB));
    ASSERT_TRUE(tap(bar.protectionEyeButton()));
    EXPECT_FALSE(defaults()->boolForKey(QVTPlaybackControlView::kProtectionEyeKey));
    EXPECT_EQ(bar.protectionEyeButton()->currentTitleColor(), UIColor::whiteColor());
    EXPECT_EQ(log->events, (std::vector<std::string>{"eye on", "eye off"}));
}

TEST(PlaybackControlBar, TimesShowHoursFromAnHourOfTotal) {
    struct Case {
        std::uint64_t at, total;
        const char* text;
    };
    // The total decides the format, not the position, so the text keeps its width during a replay.
    // 3725 seconds are 1 h 2 min 5 s: "01:02:05" of 7200, but "02:05" of 3000, where the hour is
    // left out.
    const Case cases[] = {
        {0, 0, "00:00"}, {59, 3599, "00:59"}, {3599, 3599, "59:59"}, {0, 3600, "00:00:00"}, {3600, 3600, "01:00:00"},
        {3725, 7200, "01:02:05"}, {3725, 3000, "02:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(QVTPlaybackControlView::timeText(c.at, c.total), c.text) << c.at << "/" << c.total;
}

TEST_F(PlaybackVMTest, BackgroundSavesAndPausesAndOnlyWhatPlayedPlaysAgain) {
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    second();
    second();
    auto& center = *context->services.notificationCenter;
    log->events.clear();
    center.postNotificationName(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(log->events, std::vector<std::string>{"pause"});
    EXPECT_EQ(defaults()->integerForKey("1001-U1"), static_cast<std::int64_t>(vm->currentSeconds()));
    center.postNotificationName(UIApplicationDidBecomeActiveNotification);
    // The log was not cleared in between, so this is the "pause" from before plus one "start".
    EXPECT_EQ(log->events, (std::vector<std::string>{"pause", "start"}));
    // Paused by the student: the app coming back does not start it.
    vm->pause();
    log->events.clear();
    center.postNotificationName(UIApplicationDidEnterBackgroundNotification);
    center.postNotificationName(UIApplicationDidBecomeActiveNotification);
    // Going to the background while already paused reports no second "pause", and becoming active
    // reports no "start".
    EXPECT_TRUE(log->events.empty());
    EXPECT_FALSE(vm->isPlaying());
}

TEST_F(PlaybackVMTest, APlayerFailureIsReported) {
    // The check passes (the fake answers), the media server has no such file.
    http().on("/gone.mp4", [](const testing::HTTPTestRequest&) { return std::optional<testing::HTTPTestAnswer>(testing::HTTPTestAnswer{200, "{}"}); });
    make(media.url("/gone.mp4"));
    // Opening the missing file fails at a time the test does not control, so each round pumps
    // before it looks at the log.
    EXPECT_TRUE(runUntil([&] { pump(); return log->has("failed"); }));
    // The failure's toast is the one indicator left: no loading overlay stays on the video.
    EXPECT_FALSE(vm->loadingHud());
}

TEST_F(PlaybackVMTest, DestroyPlayerEndsItsWorkAndThePollGoesOnHarmlessly) {
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    second();
    auto av = std::dynamic_pointer_cast<QVTAVPlayer>(vm->player());
    // av is the view model's player object and av->player() the system player inside it;
    // destroying ends the inner one.
    ASSERT_TRUE(av && av->player());
    const auto at = vm->currentSeconds();
    vm->destroyPlayer();
    EXPECT_FALSE(av->player());
    EXPECT_EQ(vm->player(), av) << "the player is not made again";
    // Two more polls run against a player with nothing inside; they must not crash or move the
    // position.
    second();
    second();
    EXPECT_EQ(vm->currentSeconds(), at);
}

TEST_F(PlaybackVMTest, GoingAwayEndsThePlayerAndItsTimerWithoutTellingTheDelegate) {
    make(media.url("/class.mp4"));
    ASSERT_TRUE(loaded());
    // This pointer keeps the player object alive after the view model is gone, so its inside can
    // still be looked at.
    auto av = std::dynamic_pointer_cast<QVTAVPlayer>(vm->player());
    ASSERT_TRUE(av && av->player());
    // Other timers may be pending too, so the test compares counts instead of expecting none to be
    // left.
    const auto timers = clock_->pendingTimers();
    log->events.clear();
    vm.reset();
    pump();
    EXPECT_FALSE(av->player());
    EXPECT_LT(clock_->pendingTimers(), timers);
    EXPECT_TRUE(log->events.empty());
    // Its views may outlive it (still in the window): their buttons do nothing now.
    auto bar = std::dynamic_pointer_cast<QVTPlaybackControlView>(window->subviews().at(1));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(tap(bar->playOrPauseButton()));
    EXPECT_TRUE(log->events.empty());
}

// The real HTTP service, noting how each prepared request it ran ended.
class NotingHTTPService final : public QVTHTTPService {
public:
    // Does the real work; this class only wraps the two end callbacks of prepared requests.
    std::shared_ptr<QVTHTTPService> inner = QVTNetService::sharedInstance();
    std::vector<std::string> ended;  // "<method> <url> ok" or "... failed"

    URLSessionTaskPtr dataTaskWithRequest(URLRequest request, ProgressBlock up, ProgressBlock down,
                                          ResponseSuccessBlock success, FailureBlock failure) override {
        // Put together before the request is moved into the inner call, after which its fields can
        // no longer be relied on.
        const std::string what = request.HTTPMethod + " " + request.URL;
        return inner->dataTaskWithRequest(
            std::move(request), std::move(up), std::move(down),
            [this, what, success](const HTTPURLResponse& r, const boost::json::value& v) {
                ended.push_back(what + " ok");
                // Noted first, then passed on, so the entry exists by the time the caller reacts.
                // A caller may give no block, and calling an empty one would throw.
                if (success) success(r, v);
            },
            [this, what, failure](const QVTError& e) {
                ended.push_back(what + " failed");
                if (failure) failure(e);
            });
    }
    // This and the two post calls are handed on without a note, so "ended" holds prepared requests
    // only.
    URLSessionTaskPtr getWithUrl(const std::string& u, const Parameters& p, const std::optional<HeaderFields>& h,
                                 ProgressBlock pr, SuccessBlock s, FailureBlock f) override {
        return inner->getWithUrl(u, p, h, std::move(pr), std::move(s), std::move(f));
    }
    URLSessionTaskPtr postWithUrl(const std::string& u, const Parameters& p, ProgressBlock pr, SuccessBlock s,
                                  FailureBlock f) override {
        return inner->postWithUrl(u, p, std::move(pr), std::move(s), std::move(f));
    }
    URLSessionTaskPtr postWithUrl(const std::string& u, const Parameters& p, const std::optional<HeaderFields>& h,
                                  ProgressBlock pr, SuccessBlock s, FailureBlock f) override {
        return inner->postWithUrl(u, p, h, std::move(pr), std::move(s), std::move(f));
    }
    const Property<std::int64_t>& reachabilityStatusProperty() const override { return inner->reachabilityStatusProperty(); }
};

// The address check through the real HTTP service, against a loopback server.
TEST_F(PlaybackVMTest, TheRealCheckAsksWithHeadAndFindsDeadAndMissingAddresses) {
    auto noting = std::make_shared<NotingHTTPService>();
    // Replaced before make, so that the view model sends its check through the noting service.
    context->services.core.http = noting;
    context->classInfo->roomID = "R1";  // no lesson: no marker request goes anywhere
    struct Case {
        std::string url;
        bool missing;
    };
    // An existing file, a file the server does not have, and an address expected to refuse the
    // connection. The last two fail in different ways but must be reported alike.
    const Case cases[] = {
        {media.url("/class.mp4"), false},
        {media.url("/none.mp4"), true},
        {"http://127.0.0.1:9/class.mp4", true},
    };
    for (const auto& c : cases) {
        vm.reset();
        log->events.clear();
        noting->ended.clear();
        make(c.url);
        // A real connection takes real time, so this waits until the request has ended either way.
        ASSERT_TRUE(runUntil([&] { pump(); return !noting->ended.empty(); })) << c.url;
        // The entry is made before the view model hears the result; this lets its reaction run
        // before the log is read.
        pump();
        // The exact list shows that there was one request only and that it used HEAD, so the check
        // does not fetch the video itself.
        EXPECT_EQ(noting->ended, std::vector<std::string>{"HEAD " + c.url + (c.missing ? " failed" : " ok")});
        EXPECT_EQ(log->has("inexistence"), c.missing) << c.url;
    }
}

}  // namespace
}  // namespace qvt
