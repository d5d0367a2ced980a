// The log redactor over any line: masks credential values wherever they stand.

#include "Base/Logging/LogRedactor.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    std::string line(fuzz::text(data, size));
    const bool candidate = LogRedactor::mayContainCredential(line);
    const bool masked = LogRedactor::redact(line);
    if (masked && !candidate) __builtin_trap();  // the cheap pre-check may never miss a line it masks
    return 0;
}
