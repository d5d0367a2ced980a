#pragma once

#include "Base/HTTP/HTTPTypes.h"
#include "Base/HTTP/MultipartFormData.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvt {

namespace detail {
struct Transfer;
}

// One request in flight. Tasks start suspended; resume() sends them. Every block of a task runs on
// the main queue, except a download's destination block, which runs on the network thread.
class URLSessionTask {
public:
    enum class State { Suspended, Running, Completed };

    ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    std::uint64_t taskIdentifier() const { return identifier_; }
    // The request as it is sent (after the session filled in what it adds).
    const URLRequest& originalRequest() const;
    State state() const;
    // The answer's head once the task completed with one.
    std::optional<HTTPURLResponse> response() const;

    // Sends the request; a second call does nothing.
    void resume();
    // Ends the task: its completion gets URLErrorCancelled (unless it already completed).
    void cancel();
    // Download tasks: cancels and hands over the data to continue later (none when the server cannot
    // continue the transfer, or nothing had arrived). The block runs on the main queue before the
    // task's completion.
    void cancelByProducingResumeData(std::function<void(std::optional<std::string>)> block);

private:
    friend class URLSession;
    explicit URLSessionTask(std::shared_ptr<detail::Transfer> transfer);

    std::shared_ptr<detail::Transfer> transfer_;
    const std::uint64_t identifier_;
};

using URLSessionTaskPtr = std::shared_ptr<URLSessionTask>;

struct URLSessionConfiguration {
    // PEM file of the certificate authorities trusted for TLS. None: the "HTTP_CA_BUNDLE" setting
    // (environment QVT_HTTP_CA_BUNDLE) when set, else the system's store. Peer and host-name
    // verification are always on.
    std::optional<std::filesystem::path> caBundle;
};

// A session of the HTTP client. Every session runs its transfers on one network thread that keeps a
// shared connection cache, so requests to the same server reuse connections. Time-outs follow the
// replaceable clock.
class URLSession {
public:
    // Body (undecoded), answer head and error; the error wins when set.
    using DataCompletion =
        std::function<void(const HTTPURLResponse&, const std::string& body, const std::optional<QVTError>&)>;
    // Where a finished download goes, or an error (written into the second argument) to refuse it.
    // Runs on the network thread: it must not touch main-queue state.
    using DownloadDestination =
        std::function<std::optional<std::filesystem::path>(const HTTPURLResponse&, QVTError& refusal)>;
    using DownloadCompletion = std::function<void(const HTTPURLResponse&, const std::optional<std::filesystem::path>&,
                                                  const std::optional<QVTError>&)>;

    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration = {});
    // The process-wide session with the default configuration.
    static std::shared_ptr<URLSession> shared();
    // Starts the network thread and the HTTP and TLS libraries now, so that a process's first request
    // does not wait for them. Any thread; more calls change nothing.
    static void startNetworkThread();

    const URLSessionConfiguration& configuration() const { return configuration_; }

    URLSessionTaskPtr dataTask(URLRequest request, ProgressBlock uploadProgress, ProgressBlock downloadProgress,
                               DataCompletion completion);
    // Sends the file's bytes as the body (the request's own body is ignored); POST unless the request
    // says PUT.
    URLSessionTaskPtr uploadTask(URLRequest request, std::filesystem::path file, ProgressBlock uploadProgress,
                                 DataCompletion completion);
    // A POST whose body is the form (with its own multipart content type).
    URLSessionTaskPtr multipartTask(URLRequest request, MultipartFormData form, ProgressBlock uploadProgress,
                                    ProgressBlock downloadProgress, DataCompletion completion);
    // Downloads into a temporary file and moves it to the destination once the answer is complete and
    // 2xx. An interrupted transfer that the server can continue carries resume data in its error.
    URLSessionTaskPtr downloadTask(URLRequest request, ProgressBlock progress, DownloadDestination destination,
                                   DownloadCompletion completion);
    URLSessionTaskPtr downloadTask(const std::string& resumeData, ProgressBlock progress,
                                   DownloadDestination destination, DownloadCompletion completion);

    // Folder of unfinished downloads (under the app's temporary folder).
    static std::filesystem::path downloadsInProgressFolder();

private:
    explicit URLSession(URLSessionConfiguration configuration) : configuration_(std::move(configuration)) {}
    URLSessionTaskPtr makeTask(std::shared_ptr<detail::Transfer> transfer);

    URLSessionConfiguration configuration_;
};

}  // namespace qvt
