// The remembered control servers' file: whatever it holds, only usable addresses come out, no more
// than the book keeps, and what the book writes of them reads back the same.

#include "FuzzSupport.h"
#include "LiveCore/Component/Room/QVTChannelAddressBook.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qvt::QVTChannelAddressBook;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto servers = QVTChannelAddressBook::decode(text);
    if (servers.size() > QVTChannelAddressBook::kStoredHosts) __builtin_trap();
    for (const auto& [host, address] : servers)
        if (host.empty() || !QVTChannelAddressBook::isUsableAddress(address)) __builtin_trap();
    if (QVTChannelAddressBook::decode(QVTChannelAddressBook::encode(servers)) != servers) __builtin_trap();
    return 0;
}
