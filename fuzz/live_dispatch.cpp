// The content-delivery vendors' scheduling answers: Aliyun's JSON address list and Wangsu's line list.
// Whatever comes, the answer is the URL itself or that URL with a plain address as its host.

#include "LivePlayerSDK/Player/QVTLiveNetDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string url = "rtmp://live.example/app/s1";
    const std::string moved = qvt::QVTLiveNetDispatcher::geQVTLiveDispatchedUrl(url, body);
    if (moved != url) {
        if (!moved.starts_with("rtmp://") || !moved.ends_with("/live.example/app/s1")) __builtin_trap();
        const std::string host = moved.substr(7, moved.size() - 7 - std::string("/live.example/app/s1").size());
        if (!qvt::QVTLiveNetDispatcher::usableAddress(host)) __builtin_trap();
    }
    if (auto first = qvt::QVTLiveNetDispatcher::wangsuDispatchedUrl(body))
        if (first->find('\n') != std::string::npos || first->size() > body.size()) __builtin_trap();
    return 0;
}
