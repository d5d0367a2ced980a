#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvt {

class QVTFileTool {
public:
    // MD5 of the file's bytes (read in chunks of 32768 bytes) as 32 lower-case hexadecimal digits;
    // none for a blank path, a file that cannot be opened, or a failed read.
    static std::optional<std::string> getFileMD5WithPath(std::string_view path);
};

}  // namespace qvt
