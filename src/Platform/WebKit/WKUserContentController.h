#pragma once

#include "Platform/WebKit/WKTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace qvt {

class WKUserContentController;

class WKScriptMessageHandler {
public:
    virtual ~WKScriptMessageHandler() = default;
    virtual void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                              const WKScriptMessage& message) = 0;
};

// The scripts a page gets and the names it can post messages to. Messages arrive on the main queue.
// Like the platform's, the controller holds its handlers strongly: a handler that owns the web view
// must be removed (or be a forwarder with a weak target) or neither ever goes.
class WKUserContentController : public std::enable_shared_from_this<WKUserContentController> {
public:
    WKUserContentController();
    ~WKUserContentController();
    WKUserContentController(const WKUserContentController&) = delete;
    WKUserContentController& operator=(const WKUserContentController&) = delete;

    // Pages loaded after the call run the script.
    void addUserScript(const WKUserScript& script);
    void removeAllUserScripts();
    const std::vector<WKUserScript>& userScripts() const { return scripts_; }

    // The page posts with window.webkit.messageHandlers.<name>.postMessage(body). A name already in
    // use, or an empty one, is refused (false) and the handler is not kept.
    bool addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& name);
    void removeScriptMessageHandlerForName(const std::string& name);
    void removeAllScriptMessageHandlers();
    std::vector<std::string> scriptMessageHandlerNames() const;

    struct Engine;  // the engine's side, made when a web view first uses the controller
    Engine& engine();
    // Hands a message the page posted to its handler (engine side).
    void deliverMessage(WKScriptMessage message);

private:
    struct Entry {
        std::string name;
        std::shared_ptr<WKScriptMessageHandler> handler;
    };

    std::vector<WKUserScript> scripts_;
    std::vector<Entry> handlers_;
    std::unique_ptr<Engine> engine_;
};

using WKUserContentControllerPtr = std::shared_ptr<WKUserContentController>;

struct WKPreferences {
    bool javaScriptEnabled = true;
    bool javaScriptCanOpenWindowsAutomatically = false;
};

// Web views made with the same pool share their engine context; a view made without one uses the
// process's default pool.
class WKProcessPool {
public:
    WKProcessPool();
    ~WKProcessPool();
    WKProcessPool(const WKProcessPool&) = delete;
    WKProcessPool& operator=(const WKProcessPool&) = delete;

    struct Engine;
    Engine& engine();

private:
    std::unique_ptr<Engine> engine_;
};

// Copied into each web view; the preferences, pool and content controller are shared by reference.
struct WKWebViewConfiguration {
    std::shared_ptr<WKPreferences> preferences = std::make_shared<WKPreferences>();
    std::shared_ptr<WKProcessPool> processPool;
    WKUserContentControllerPtr userContentController = std::make_shared<WKUserContentController>();
    bool allowsInlineMediaPlayback = false;
    bool mediaPlaybackRequiresUserAction = true;
    std::string applicationNameForUserAgent;
};

}  // namespace qvt
