#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"
#include "Platform/Runtime/MainQueueCheck.h"

namespace qvt {

std::shared_ptr<QVTLiveStreamUser> QVTLiveStreamUser::initWithUser(QVTUser user) {
    QVT_ASSERT_MAIN_QUEUE();
    return std::make_shared<QVTLiveStreamUser>(Token{}, std::move(user));
}

}  // namespace qvt
