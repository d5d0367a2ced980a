#pragma once

// A pull of one stream from a line URL (rtmp://host:port/<room>/<streamId>) served by a line host of
// the local media service: no room join, only PLAY and the frames. Reports go to a media-link listener
// under the name the kit plays the stream by; a dropped or refused connection is reported as lost.

#include "Platform/MediaService/MediaLineUrl.h"
#include "Platform/Zego/ZegoMediaLink.h"

#include <memory>
#include <optional>
#include <string>

namespace qvt {

class MediaServiceClient;

using ZegoLineUrl = MediaLineUrl;

class ZegoLinePull : public std::enable_shared_from_this<ZegoLinePull> {
public:
    // `playedId`: the kit's name of the play, which every report carries.
    static std::shared_ptr<ZegoLinePull> start(const ZegoLineUrl& url, std::string playedId,
                                               std::weak_ptr<ZegoMediaLinkListener> listener);
    ~ZegoLinePull();
    // No report is made once it returns (from a thread other than the pull's own).
    void stop();

private:
    ZegoLinePull() = default;
    std::shared_ptr<MediaServiceClient> client_;
};

}  // namespace qvt
