/*
 * Keeps what follows the last separator of either kind, so "x/y\z.txt" gives "z.txt" and a text
 * ending in a separator gives none.
 */
#include "Base/HTTP/DownloadNaming.h"

namespace qvt {

std::optional<std::string> safeDownloadFileName(const std::string& suggested) {
    const auto cut = suggested.find_last_of("/\\");
    std::string name = cut == std::string::npos ? suggested : suggested.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    return name;
}

}  // namespace qvt
