#pragma once

#include "Platform/Runtime/MainQueue.h"
#include "SocketIO/detail/Network.h"

#include <boost/asio/post.hpp>

#include <future>

namespace qvt::testing {

// A positive barrier for "nothing more arrives": waits until the network thread has run
// everything queued on it, twice over (the second turn comes after it polled its sockets again, so
// bytes that had already arrived are read and handed on), then runs off the main queue.
inline void drainNetwork() {
    for (int turn = 0; turn < 2; ++turn) {
        std::promise<void> done;
        boost::asio::post(detail::networkContext(), [&done] { done.set_value(); });
        done.get_future().wait();
    }
    MainQueue::shared()->poll();
}

}  // namespace qvt::testing
