#pragma once

// Picture lines' images fetched over HTTP(S), decoded off nothing but the answer's bytes.

#include "DoodleSDK/View/QVTDrawView.h"

#include <cstdint>
#include <memory>

namespace qvt {

class URLSession;

class QVTDoodleHTTPImageLoader final : public QVTDoodleImageLoader {
public:
    // A whiteboard picture is a slide-sized image; anything larger is refused before it is all read.
    static constexpr std::int64_t kDefaultMaxBytes = 8 * 1024 * 1024;

    explicit QVTDoodleHTTPImageLoader(std::shared_ptr<URLSession> session, std::int64_t maxBytes = kDefaultMaxBytes);

    void loadImage(const std::string& url,
                   std::function<void(std::shared_ptr<UIImage>, const std::string& error)> done) override;

private:
    std::shared_ptr<URLSession> session_;
    std::int64_t maxBytes_;
};

}  // namespace qvt
