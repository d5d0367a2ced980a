#pragma once

// What the class opens instead of a document's remote address when the offline store has it: the
// cached file, or for a course that needs the web runtime, its address on a web server inside the app.

#include "LiveCore/Offline/QVTResourceCache.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

// Serves the cached courseware and runtime folders (only those) to the web view: loopback only, an
// ephemeral port, a random path token, the Host header checked, GET and HEAD with byte ranges. Runs its
// own network thread; start and stop are synchronous.
class QVTDocLoadWebserver {
public:
    explicit QVTDocLoadWebserver(QVTResourceCacheFolderPtr folder);
    ~QVTDocLoadWebserver();
    QVTDocLoadWebserver(const QVTDocLoadWebserver&) = delete;
    QVTDocLoadWebserver& operator=(const QVTDocLoadWebserver&) = delete;

    bool startWebServer();
    void stopWebServer();
    bool isServerRunning() const;

    // Connections served at once; more are closed as they come.
    static constexpr std::size_t kMaxConnections = 64;
    // The pause before accepting again after an accept error (out of descriptors).
    static constexpr double kAcceptRetryDelay = 0.1;
    // A connection waiting for a request (or for the client to take a response) closes after this idle time;
    // a request's header must be complete within the header time-out of its first byte. Both on the clock.
    static constexpr double kIdleTimeout = 30;
    static constexpr double kHeaderTimeout = 10;
    // While running: the port and "http://127.0.0.1:<port>/<token>".
    std::uint16_t port() const;
    std::string baseURL() const;

    struct State;

private:
    QVTResourceCacheFolderPtr folder_;
    std::shared_ptr<State> state_;
};

class QVTResourceFetcher {
public:
    explicit QVTResourceFetcher(QVTResourceCacheFolderPtr folder);
    ~QVTResourceFetcher();

    // The cached file's path, the local server's address of a course that needs the runtime, or none.
    std::optional<std::string> getLocalFilePathWithURLStr(const std::string& urlStr);
    bool deleteLocalFileWithURLStr(const std::string& urlStr);
    void stopWebServer();

    QVTResourceCache& fileCache() { return fileCache_; }
    QVTDocLoadWebserver* webServer() const { return webServer_.get(); }

private:
    QVTResourceCacheFolderPtr folder_;
    QVTResourceCache fileCache_;
    std::unique_ptr<QVTDocLoadWebserver> webServer_;
};

}  // namespace qvt
