#pragma once

// The service's answers about an ended class's recording, over HTTP: "/stream/info" (the recorded
// video) and "/replay/status" (whether the action replay is ready). The user's token travels in the
// "Authorization" and "third_token" headers only, never in an address or a body, so it stays out of
// access logs and of the request lines we log.

#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTHTTPService;
class QVTLiveCoreLogger;

struct QVTPlaybackAPIRequest {
    std::uint64_t env = 0;
    std::string institutionID;  // the room information's app id
    std::string roomID;
    std::string token;
    std::string userID;
};

class QVTPlaybackAPIService final : public QVTPlaybackAPIServicing, public QVTPlaybackVideoInfoServicing {
public:
    // Asks `apiHost` (the environment's host, which the view model resolves from its endpoints).
    QVTPlaybackAPIService(std::shared_ptr<QVTHTTPService> http, QVTPlaybackAPIRequest request, std::string apiHost,
                          std::shared_ptr<QVTLiveCoreLogger> logger);

    using Completion = QVTPlaybackAnswerCompletion;
    // POST "/stream/info".
    void fetchVideoPlaybackInfo(Completion completion) override;
    // GET "/replay/status".
    void fetchPlaybackStatus(Completion completion) override;

private:
    std::string address(const char* path) const;
    boost::json::object parameters() const;

    std::shared_ptr<QVTHTTPService> http_;
    QVTPlaybackAPIRequest request_;
    std::string apiHost_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
};

}  // namespace qvt
