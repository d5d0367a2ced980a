#pragma once

#include "support/ServerProcess.h"
#include "SocketIO/SocketManager.h"
#include "support/TestSupport.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qvt::testing {

// Every event a socket delivered (server events and its own client events), in order.
struct EventRecorder {
    std::vector<std::pair<std::string, SocketItems>> events;

    void attach(QVTSocketIOClient& socket) {
        socket.onAny([this](const QVTSocketAnyEvent& e) { events.emplace_back(e.event, e.items); });
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& e : events)
            if (e.first == name) ++n;
        return n;
    }
    std::vector<SocketItems> itemsOf(const std::string& name) const {
        std::vector<SocketItems> out;
        for (const auto& e : events)
            if (e.first == name) out.push_back(e.second);
        return out;
    }
};

inline std::string text(const SocketValue& v) { return itemText(v); }

// Waits until the engine queue has run what was queued on it so far.
inline void drainEngine(const QVTSocketManager& manager) {
    if (auto engine = manager.engine()) {
        if (auto queue = std::dynamic_pointer_cast<SerialExecutor>(engine->engineQueue())) queue->drain();
    }
}

// A manual-clock test against a real socket.io peer.
class ServerTest : public ClockTest {
protected:
    ~ServerTest() override {
        // Managers go before the server so nothing waits on a dead peer.
        managers_.clear();
        MainQueue::shared()->poll();
    }

    ServerProcess& startServer(const std::string& engine = "v2", int pingInterval = 25000, int pingTimeout = 5000) {
        ServerProcess::Options options;
        options.engine = engine;
        options.pingInterval = pingInterval;
        options.pingTimeout = pingTimeout;
        server_ = std::make_unique<ServerProcess>(options);
        server_->start();
        return *server_;
    }

    std::shared_ptr<QVTSocketManager> makeManager(QVTSocketOptions options = {}) {
        if (!options.forceWebsockets && !options.forcePolling) options.forceWebsockets = true;
        auto manager = QVTSocketManager::make(server_->url(), options);
        managers_.push_back(manager);
        return manager;
    }

    // Joins `nsp` and waits (real time) until the server confirmed it.
    std::shared_ptr<QVTSocketIOClient> join(const std::shared_ptr<QVTSocketManager>& manager, const std::string& nsp) {
        auto socket = manager->socketForNamespace(nsp);
        socket->connect();
        EXPECT_TRUE(runUntil([&] { return socket->status() == QVTSocketIOStatus::connected; })) << "joining " << nsp;
        // The server has run its connection handler once its line is out.
        EXPECT_TRUE(runUntil([&] {
            return server_->countEvents([&](const boost::json::object& o) {
                       return isType("connection")(o) && o.at("nsp").as_string() == nsp;
                   }) > 0;
        }));
        return socket;
    }

    std::unique_ptr<ServerProcess> server_;
    std::vector<std::shared_ptr<QVTSocketManager>> managers_;
};

}  // namespace qvt::testing
