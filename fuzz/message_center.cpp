// The message center's dispatch of raw received stream text: filtering by index, routing by api
// and cmd, reading the record and publishing it.

#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "FuzzSupport.h"
#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/QVTLiveServices.h"
#include "Platform/Runtime/MainQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    static const auto center = [] {
        MainQueue::shared()->adoptCurrentThread();
        const auto teacher = QVTUser::initWithUIDToken("t1", "", "Teacher", "", 2);
        return QVTMessageCenter::initWithRoomInfo(
            QVTRoomInfo::initWithRoomID("room-1", "app-1", "Fuzz", teacher, 2, 2, 7),
            QVTUser::initWithUIDToken("s1", "tok", "Student", "", 1), QVTLiveServices::defaults());
    }();
    const auto parts = fuzz::pieces(fuzz::text(data, size));
    // The sender the channel names, when the input gives one.
    std::optional<std::string> sender;
    if (parts.size() > 1) sender = std::string(parts[1]);
    center->handleStreamTypeMessage(parts[0], sender);
    MainQueue::shared()->poll();
    return 0;
}
