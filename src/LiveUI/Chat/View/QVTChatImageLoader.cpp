/*
 * Loads remote pictures through one path: load refuses addresses QVTIsRemoteImageURL rejects,
 * answers from cache_ when it can, and otherwise queues the callback in waiting_ and calls fetch_.
 * The answer comes back to finish, which decodes it, fills the cache and releases the queued
 * callbacks. There are no locks, so cache_, order_ and waiting_ rely on calls and fetch answers
 * staying on one queue.
 */
#include "LiveUI/Chat/View/QVTChatImageLoader.h"

#include "Base/HTTP/URLSession.h"
#include "LiveUI/Toolkit/View/QVTImageViewer.h"

namespace qvt {

QVTChatImageLoader::QVTChatImageLoader(Fetch fetch) : fetch_(std::move(fetch)) {
    if (fetch_) return;
    session_ = URLSession::make();
    // The closure holds the session weakly, so session_ keeps it alive; a fetch made after the
    // session is gone answers none.
    std::weak_ptr<URLSession> weakSession = session_;
    fetch_ = [weakSession](const std::string& url, std::size_t maxBytes, std::function<void(std::optional<std::string>)> done) {
        auto session = weakSession.lock();
        if (!session) return done(std::nullopt);
        // The progress handler is built before dataTask returns the task it may have to cancel, so
        // both share this slot, filled afterwards.
        auto task = std::make_shared<URLSessionTaskPtr>();
        auto tooLarge = std::make_shared<bool>(false);
        *task = session->dataTask(
            URLRequest(url), nullptr,
            [task, tooLarge, maxBytes](const Progress& p) {
                // Stop reading as soon as the answer passes the cap.
                if (static_cast<std::size_t>(std::max<std::int64_t>(0, p.completedUnitCount)) > maxBytes ||
                    (p.totalUnitCount > 0 && static_cast<std::size_t>(p.totalUnitCount) > maxBytes)) {
                    *tooLarge = true;
                    if (*task) (*task)->cancel();
                }
            },
            [done, tooLarge, maxBytes](const HTTPURLResponse& response, const std::string& body,
                                       const std::optional<QVTError>& error) {
                // The body size is checked again here, so the cap holds even if no progress report
                // came first.
                if (error || *tooLarge || body.size() > maxBytes || response.statusCode < 200 || response.statusCode > 299)
                    return done(std::nullopt);
                done(body);
            });
        if (*task) (*task)->resume();
    };
}

std::shared_ptr<UIImage> QVTChatImageLoader::cachedImage(const std::string& url) const {
    auto it = cache_.find(url);
    return it == cache_.end() ? nullptr : it->second;
}

void QVTChatImageLoader::load(const std::string& url, std::size_t maxBytes, Done done) {
    if (!QVTIsRemoteImageURL(url)) {
        if (done) done(nullptr);
        return;
    }
    if (auto image = cachedImage(url)) {
        if (done) done(image);
        return;
    }
    auto& waiting = waiting_[url];
    waiting.push_back(std::move(done));
    // Only the first waiter starts a fetch, and its maxBytes applies to those who join.
    if (waiting.size() > 1) return;
    ++fetchCount_;
    // Needs a loader owned by a shared_ptr; otherwise weak is empty and the answer is dropped.
    std::weak_ptr<QVTChatImageLoader> weak = weak_from_this();
    // If fetch_ answers before returning, finish has already erased this entry, so the waiting
    // reference must not be used after this call.
    fetch_(url, maxBytes, [weak, url, maxBytes](std::optional<std::string> body) {
        if (auto self = weak.lock()) self->finish(url, maxBytes, body);
    });
}

void QVTChatImageLoader::finish(const std::string& url, std::size_t maxBytes, const std::optional<std::string>& body) {
    std::shared_ptr<UIImage> image = body ? QVTDecodeRemoteImage(*body, maxBytes).valueOr(nullptr) : nullptr;
    if (image) {
        cache_[url] = image;
        order_.push_back(url);
        // Eviction goes by insertion, not by use: the 65th picture pushes out the first, however
        // often that one was read.
        while (order_.size() > kCacheSize) {
            cache_.erase(order_.front());
            order_.pop_front();
        }
    }
    auto it = waiting_.find(url);
    if (it == waiting_.end()) return;
    // The callbacks are taken out and the entry erased before any runs, so a callback that calls
    // load for the same url can't change the list being walked, and after a failure it starts a
    // new fetch.
    auto callbacks = std::move(it->second);
    waiting_.erase(it);
    for (auto& cb : callbacks)
        if (cb) cb(image);
}

}  // namespace qvt
