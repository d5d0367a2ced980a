// What the UI network service takes from servers: the file name a download suggests (bare and through
// Content-Disposition) and a report base address. A stored name is always one plain, unique base name;
// an accepted report base is always https on the allowed host.

#include "LiveUI/Context/Network/QVTNetworkService.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

void checkStoredName(const std::string& name) {
    if (name.empty() || name.size() > 120 || name.front() == '.') std::abort();
    for (const unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            std::abort();
    // "-" and 16 hexadecimal digits end the stem: the whole name (no extension kept, as for "c.tar." or a
    // long extension) or the part before the last dot.
    const auto uniqueEnd = [](const std::string& stem) {
        return stem.size() >= 17 && stem[stem.size() - 17] == '-' &&
               std::all_of(stem.end() - 16, stem.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    const auto dot = name.rfind('.');
    if (!uniqueEnd(name) && (dot == std::string::npos || !uniqueEnd(name.substr(0, dot)))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = qvt::fuzz::pieces(qvt::fuzz::text(data, size));
    const std::string suggested(pieces[0]);
    checkStoredName(qvt::QVTNetworkService::downloadFileNameForSuggestedName(suggested));
    qvt::HTTPURLResponse response;
    response.URL = "https://cdn.example/files/x";
    response.allHeaderFields.setValue(suggested, "Content-Disposition");
    checkStoredName(qvt::QVTNetworkService::downloadFileNameForSuggestedName(response.suggestedFilename()));

    const std::string base(pieces.size() > 1 ? pieces[1] : pieces[0]);
    if (qvt::QVTNetworkService::isAllowedReportBase(base, {"report.allowed.test"})) {
        std::string lower = base;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (!lower.starts_with("https://report.allowed.test") || base.find('@') != std::string::npos) std::abort();
        const char next = lower.size() > 27 ? lower[27] : '/';
        if (next != '/' && next != ':') std::abort();
    }
    return 0;
}
