// WebSocket frames as a server sends them, read whole and split at the first byte's choice: both
// reads give the same messages and the same verdict, and never take more than was there.

#include "FuzzSupport.h"
#include "SocketIO/detail/WebSocketFrames.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using qvt::detail::WebSocketFrameReader;
using qvt::detail::WebSocketOpcode;

struct Outcome {
    std::vector<std::pair<WebSocketOpcode, std::string>> messages;
    bool failed = false;
    bool operator==(const Outcome&) const = default;
};

// Feeds `pieces` one after the other, keeping what a read left for the next, as the socket does.
Outcome readAll(const std::vector<std::string_view>& pieces) {
    Outcome out;
    WebSocketFrameReader reader;
    std::string buffer;
    const WebSocketFrameReader::Handler handler = [&](WebSocketOpcode op, std::string_view payload) {
        if (op == WebSocketOpcode::text && !qvt::detail::isValidUTF8(payload)) __builtin_trap();
        out.messages.emplace_back(op, std::string(payload));
    };
    for (const auto piece : pieces) {
        buffer.append(piece);
        std::string error;
        const std::size_t used = reader.read(buffer, handler, error);
        if (used > buffer.size()) __builtin_trap();
        buffer.erase(0, used);
        if (!error.empty()) {
            out.failed = true;
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qvt::fuzz::text(data, size);
    if (input.empty()) return 0;
    const std::size_t split = static_cast<unsigned char>(input[0]) % input.size();
    const auto whole = readAll({input});
    const auto split2 = readAll({input.substr(0, split), input.substr(split)});
    if (!(whole == split2)) __builtin_trap();
    return 0;
}
