// The tools in a joined live room: only what the core attests as the teacher's side reaches them.

#include "LiveUI/support/LiveRoomTestSupport.h"

#include "LiveUI/Shell/Controller/QVTDocumentToolsBridge.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

class ToolsInRoom : public testing::LiveRoomTest {};

TEST_F(ToolsInRoom, OnlyTheTeachersSideStartsATool) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    auto host = screen->documentToolsBridge();
    ASSERT_TRUE(host);
    const boost::json::object timer{{"api", "timer"}, {"command", {{"cmd", "start"}, {"seconds", 30}}}};
    const boost::json::object race{{"api", "responder"}, {"command", {{"cmd", "start"}, {"id", "r1"}, {"timeout", 9}}}};
    // A classmate's message is dropped before it reaches the tools.
    ASSERT_TRUE(injectMessage(timer, "U2"));
    ASSERT_TRUE(injectMessage(race, "U2"));
    pump();
    EXPECT_FALSE(host->hasTimer());
    EXPECT_FALSE(host->hasResponder());
    // The teacher's starts both, over the courseware in the room's top-level view.
    ASSERT_TRUE(injectMessage(timer, "T1"));
    ASSERT_TRUE(injectMessage(race, "T1"));
    pump();
    ASSERT_TRUE(host->hasTimer());
    EXPECT_EQ(host->timerViewModel()->timerView()->superview(), screen->topLevelView());
    EXPECT_EQ(host->timerViewModel()->timerView()->shownTime(), "00:30");
    ASSERT_TRUE(host->hasResponder());
    EXPECT_EQ(host->responderViewModel()->responderView()->superview(), screen->topLevelView());
    // A classmate cannot close them either.
    ASSERT_TRUE(injectMessage({{"api", "timer"}, {"command", {{"cmd", "close"}}}}, "U2"));
    pump();
    EXPECT_TRUE(host->timerViewModel()->timerView()->superview());
}

// A refresh builds a new courseware pane and room: the tools come with them, placed by the new pane and
// answering into the new room.
TEST_F(ToolsInRoom, ToolsShowAgainAfterARefresh) {
    ASSERT_NO_FATAL_FAILURE(openJoined());
    const std::weak_ptr<QVTLiveRoom> oldRoom = screen->liveRoom();
    screen->refreshRoom();
    auto ok = viewWithText(text("liveui_command_ok"));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(tap(ok));
    ASSERT_TRUE(passUntil([&] {
        return screen->liveRoom() && screen->liveRoom() != oldRoom.lock() &&
               screen->roomStatus() == QVTRoomScreenStatusJoinFinished;
    })) << requestLog();
    pump();
    ASSERT_TRUE(injectMessage({{"api", "timer"}, {"command", {{"cmd", "start"}, {"seconds", 30}}}}, "T1"));
    ASSERT_TRUE(injectMessage({{"api", "responder"}, {"command", {{"cmd", "start"}, {"id", "r1"}, {"timeout", 9}}}}, "T1"));
    pump();
    auto host = screen->documentToolsBridge();
    ASSERT_TRUE(host && host->hasTimer() && host->hasResponder());
    EXPECT_EQ(host->timerViewModel()->timerView()->superview(), screen->topLevelView());
    EXPECT_EQ(host->responderViewModel()->responderView()->superview(), screen->topLevelView());
}

}  // namespace
}  // namespace qvt
