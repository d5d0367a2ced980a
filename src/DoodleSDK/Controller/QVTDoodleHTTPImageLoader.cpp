/*
 * Fetches a picture and hands done either an image with an empty text or null with a reason. The
 * progress block and the completion share one flag: progress sets it and cancels the task once the
 * received or announced size passes the cap, and the completion then reports the size. Otherwise
 * the answer must have a 2xx status and decode as an image.
 */
#include "DoodleSDK/Controller/QVTDoodleHTTPImageLoader.h"

#include "Base/HTTP/URLSession.h"
#include "Platform/Graphics/UIImage.h"

namespace qvt {

QVTDoodleHTTPImageLoader::QVTDoodleHTTPImageLoader(std::shared_ptr<URLSession> session, std::int64_t maxBytes)
    : session_(std::move(session)), maxBytes_(maxBytes) {}

void QVTDoodleHTTPImageLoader::loadImage(const std::string& url,
                                         std::function<void(std::shared_ptr<UIImage>, const std::string&)> done) {
    URLRequest request(url);
    request.timeoutInterval = 20;
    // The task is only reachable through the progress block once it runs, so it holds it weakly.
    auto task = std::make_shared<std::weak_ptr<URLSessionTask>>();
    auto tooLarge = std::make_shared<bool>(false);
    const std::int64_t cap = maxBytes_;
    auto progress = [task, tooLarge, cap](const Progress& p) {
        // With a cap of 100, an announced total of 101 cancels at once, while exactly 100 passes.
        // The flag makes later reports do nothing.
        if (*tooLarge || (p.completedUnitCount <= cap && p.totalUnitCount <= cap)) return;
        *tooLarge = true;
        if (auto t = task->lock()) t->cancel();
    };
    auto completion = [done = std::move(done), tooLarge, cap](const HTTPURLResponse& response, const std::string& body,
                                                             const std::optional<QVTError>& error) {
        // Tested before the error, because a cancelled task can end in one whose text would hide
        // the real reason. The body's size is checked again in case no progress report showed it.
        if (*tooLarge || static_cast<std::int64_t>(body.size()) > cap)
            return done(nullptr, "picture larger than " + std::to_string(cap) + " bytes");
        if (error) return done(nullptr, error->localizedDescription());
        if (response.statusCode < 200 || response.statusCode > 299)
            return done(nullptr, "HTTP status " + std::to_string(response.statusCode));
        std::string reason;
        auto image = UIImage::imageWithData(ImageData(body.begin(), body.end()), 1, &reason);
        if (!image) return done(nullptr, reason.empty() ? "not a picture" : reason);
        done(std::move(image), {});
    };
    // The weak pointer is filled before resume, so the first progress report can already find the
    // task to cancel.
    auto t = session_->dataTask(std::move(request), nullptr, std::move(progress), std::move(completion));
    *task = t;
    t->resume();
}

}  // namespace qvt
