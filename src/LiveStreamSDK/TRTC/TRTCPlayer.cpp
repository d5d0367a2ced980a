/*
 * Gives callers the Tencent kit's shared room engine through one holder made on first use.
 */
#include "LiveStreamSDK/TRTC/TRTCPlayer.h"

#include "Base/Core/StringUtils.h"

namespace qvt {

std::shared_ptr<TRTCPlayer> TRTCPlayer::sharedInstaceWithAppId(const std::string&, const std::string&) {
    static const std::shared_ptr<TRTCPlayer> holder(new TRTCPlayer());
    return holder;
}

TRTCPlayer::~TRTCPlayer() { destory(); }

std::shared_ptr<TRTCCloud> TRTCPlayer::createZegoPlayerWithAppId(const std::string&, const std::string&) {
    return TRTCCloud::sharedInstance();
}

// The leading :: picks the namespace function; without it this member would call itself without
// end.
bool TRTCPlayer::qvt_isBlankString(const std::string& value) { return ::qvt::qvt_isBlankString(value); }

}  // namespace qvt
