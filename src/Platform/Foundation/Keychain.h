#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qvt {

// One secret text kept for a service and an account: the stand-in for a keychain item. Each item is
// one file under AppFolders::library()/Keychains (folder 0700, file 0600: readable by the owner
// only), replaced atomically on every change. Service and account may be any text: they are
// percent-encoded into the file name, so no value can reach outside the folder.
class KeychainItem {
public:
    KeychainItem(std::string service, std::string account);

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

    // The stored secret; nothing when there is none, or when it cannot be read (then `error`, if
    // given, says why; it is cleared otherwise).
    std::optional<std::string> secret(std::error_code* error = nullptr) const;
    // Stores (or replaces) the secret; answers the failure, if any (the old secret then stays).
    std::error_code setSecret(std::string_view secret) const;
    // Deletes the item; deleting an item that does not exist is not a failure.
    std::error_code remove() const;
    bool exists() const;

    // The item's file; empty when the encoded names are too long for a file name.
    std::filesystem::path path() const;
    static std::filesystem::path folder();

private:
    std::string service_;
    std::string account_;
};

}  // namespace qvt
