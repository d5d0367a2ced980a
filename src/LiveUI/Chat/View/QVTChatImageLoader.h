#pragma once

// Fetches the pictures and avatars the chat rows name. Only absolute http(s) addresses are fetched,
// at most a size cap is read, and bytes are decoded only when they start as PNG, JPEG or GIF. Pictures
// are kept by address (a few dozen), and one fetch serves every row waiting for the same address.
// Main queue only.

#include "Platform/Graphics/UIImage.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class URLSession;

class QVTChatImageLoader : public std::enable_shared_from_this<QVTChatImageLoader> {
public:
    static constexpr std::size_t kMaxPictureBytes = 5 * 1024 * 1024;
    static constexpr std::size_t kMaxAvatarBytes = 1024 * 1024;
    static constexpr std::size_t kCacheSize = 64;

    using Done = std::function<void(std::shared_ptr<UIImage>)>;
    // Answers the body of `url` (none on failure or past `maxBytes`), once, on the main queue.
    using Fetch = std::function<void(const std::string& url, std::size_t maxBytes,
                                     std::function<void(std::optional<std::string> body)> done)>;

    // `fetch` none: a session of the HTTP client of its own.
    explicit QVTChatImageLoader(Fetch fetch = nullptr);

    // `done` gets the picture, or none for a refused address, a failed fetch or bytes that are no
    // picture. A cached picture comes at once.
    void load(const std::string& url, std::size_t maxBytes, Done done);
    std::shared_ptr<UIImage> cachedImage(const std::string& url) const;
    // How many fetches started (tests: a refused address starts none).
    std::size_t fetchCount() const { return fetchCount_; }

private:
    void finish(const std::string& url, std::size_t maxBytes, const std::optional<std::string>& body);
    Fetch fetch_;
    std::shared_ptr<URLSession> session_;
    std::map<std::string, std::shared_ptr<UIImage>> cache_;
    std::deque<std::string> order_;
    std::map<std::string, std::vector<Done>> waiting_;
    std::size_t fetchCount_ = 0;
};

using QVTChatImageLoaderPtr = std::shared_ptr<QVTChatImageLoader>;

}  // namespace qvt
