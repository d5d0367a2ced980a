#pragma once

#include <string>
#include <vector>

namespace qvt {

// Certificate policy for wss and https: extra trust anchors on top of (or instead of) the system's.
// Certificates are always verified, host name included, unless a caller sets "selfSigned".
struct QVTSocketSecurity {
    std::vector<std::string> certificatesPEM;
    std::string caFile;
    bool useSystemRoots = true;
};

}  // namespace qvt
