// Recorded slide animations from the signalling (URL-encoded Base64 of JSON, one per line here) as
// the document view model turns them into the array handed to page script; the whole input also goes
// to the Base64 helper alone.

#include "FuzzSupport.h"
#include "LiveCore/ViewModel/Document/QVTDocumentScript.h"

#include <boost/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    const std::string text(fuzz::text(data, size));
    boost::json::array animations;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        animations.push_back(boost::json::string(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The helper alone: an error of its own domain, or 3 bytes per 4 characters less the padding.
    if (auto bytes = qvt_base64Decode(text)) {
        const std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
        if (bytes->size() != text.size() / 4 * 3 - pad) __builtin_trap();
    } else if (bytes.error()->domain() != kQVTDocumentBase64ErrorDomain) {
        __builtin_trap();
    }
    const auto out = qvt_kphAnimationArrayText(animations);
    if (!out) return 0;
    // What reaches the page is one JSON array that cannot end a script element or a line.
    boost::system::error_code ec;
    const auto parsed = boost::json::parse(*out, ec);
    if (ec || !parsed.is_array() || parsed.as_array().empty()) __builtin_trap();
    if (out->find("</") != std::string::npos || out->find("\xE2\x80\xA8") != std::string::npos ||
        out->find("\xE2\x80\xA9") != std::string::npos)
        __builtin_trap();
    return 0;
}
