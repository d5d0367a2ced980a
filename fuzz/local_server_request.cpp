// The local web server's reading of a request: path parts and byte ranges. A resolved path never keeps
// "." or "..", and a range always lies inside the file.

#include "LiveCore/Offline/QVTLocalServerRequest.h"

#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = qvt::fuzz::text(data, size);
    const auto pieces = qvt::fuzz::pieces(input);
    if (const auto parts = qvt::qvtLocalServerPathParts(pieces[0])) {
        for (const auto& p : *parts)
            if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos) std::abort();
    }
    const std::uint64_t fileSize = pieces.size() > 2 ? pieces[2].size() * 977 : 1000;
    bool unsatisfiable = false;
    if (const auto r = qvt::qvtParseByteRange(pieces.size() > 1 ? pieces[1] : pieces[0], fileSize, unsatisfiable)) {
        if (unsatisfiable || r->length == 0 || r->start >= fileSize || r->length > fileSize - r->start) std::abort();
    }
    return 0;
}
