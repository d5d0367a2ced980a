// The enciphered log reader over any file: whole records only, never past the end.

#include "Base/Logging/QVTLogReader.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = qvt::readEncipheredLog(bytes, "QVTLiveCoreLog16");
    if (result.value.bytesRead > size) __builtin_trap();
    if (result.complete() && result.value.bytesRead != size) __builtin_trap();  // a clean read took every byte
    if (result.error && result.error->domain() != qvt::kQVTLogReadErrorDomain) __builtin_trap();
    return 0;
}
