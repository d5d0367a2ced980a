// The room hands its document view model the deployment addresses the quiz and interaction paths
// need, each from its own per-environment table.

#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "support/LiveCoreSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

namespace qvt {
namespace {

TEST(DocumentServices, RoomAnswersEachAddressFromItsOwnTable) {
    testing::TestRoomServices roomServices;
    auto services = roomServices.services(true);
    auto hostOf = [](std::string_view table, std::uint64_t env) {
        std::string host;
        for (char ch : table) host += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return "https://" + host + "-" + std::to_string(env) + ".test";
    };
    services.endpoints.host = [hostOf](const QVTSettingTable& table, std::uint64_t env) { return hostOf(table.name(), env); };
    auto info = QVTRoomInfo::initWithRoomID("R1", "A1", "Maths", QVTUser::initWithUID("T1", 2), QVTCoreRoomTypeSmallClass,
                                            QVTClassStatusEnded, QVTRoomModuleDocument);
    std::shared_ptr<QVTLiveRoom> room;
    QVTLiveRoom::createRoomWithInfo(info, QVTUser::initWithUIDToken("U1", "tok", "Ann", "", 1), services,
                                    [&](std::shared_ptr<QVTLiveRoom> r, std::optional<QVTError> e) {
                                        room = r;
                                        if (e) ADD_FAILURE() << e->localizedDescription();
                                    });
    // The room has to be there as soon as the create call returns; nothing is polled before this
    // check.
    ASSERT_TRUE(room && room->documentVM());
    const auto& documents = room->documentVM()->services();
    struct Case {
        // A reference, so the row calls the function held in the services and not a copy.
        const std::function<std::string(std::uint64_t)>& host;
        std::string table;
    };
    for (const Case& c : {Case{documents.questionServerHost, "QuestionServerHost"},
                          Case{documents.classInQuestionHost, "ClassInQuestionInteractHost"},
                          Case{documents.interactUploadHost, "InteractUploadAPIHost"}}) {
        ASSERT_TRUE(c.host) << c.table;
        // Two environments show that the number is passed on at each call and not fixed when the
        // room is made.
        for (std::uint64_t env : {0u, 2u}) EXPECT_EQ(c.host(env), hostOf(c.table, env));
    }
    // The room goes first and the queue is polled after it, so work queued by then can run while
    // the room services still exist.
    room.reset();
    MainQueue::shared()->poll();
}

}  // namespace
}  // namespace qvt
