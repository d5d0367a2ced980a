#include "LiveCore/ViewModel/Stream/QVTLiveStreamUser.h"

namespace qvt {

std::shared_ptr<QVTLiveStreamUser> QVTLiveStreamUser::initWithUser(QVTUser user) {
    return std::make_shared<QVTLiveStreamUser>(Token{}, std::move(user));
}

}  // namespace qvt
