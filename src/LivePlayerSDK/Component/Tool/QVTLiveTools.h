#pragma once

// The live player's small facilities: text encryption of its report protocol, the device id kept in the
// keychain, the report record, and a multipart log-file upload.

#include "Base/Core/QVTError.h"
#include "Base/Core/Result.h"

#include <boost/json/object.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvt {

class URLSession;

// AES-128-CBC over zero-padded UTF-8 (1 to 16 zero bytes always added), Base64 text. The key and IV are
// settings (Settings, or the environment's QVT_LiveStringToolKey / QVT_LiveStringToolIV), 16 bytes each,
// with the protocol's defaults, which the records' reader knows. A setting of another length is refused:
// a problem names the setting (never its value) and the default serves.
struct QVTLiveStringTool {
    static constexpr const char* kKeySetting = "LiveStringToolKey";
    static constexpr const char* kIVSetting = "LiveStringToolIV";
    // Sets both settings; false (and neither changes) when one is not 16 bytes.
    static bool setKey(std::string key16, std::string iv16);
    // Back to the environment's settings or the defaults.
    static void resetKey();
    // None when encryption fails.
    static std::optional<std::string> AES128Encrypt(const std::string& text);
    // The padding's NUL bytes stay at the end. None for text that is not Base64 of whole blocks.
    static std::optional<std::string> AES128Decrypt(const std::string& base64);
};

// Where a keychain item of the player lives: a generic password whose service and account are both
// the service name, readable after the first unlock.
struct QVTLiveKeychainQuery {
    std::string itemClass = "genp";
    std::string service;
    std::string account;
    std::string accessible = "afterFirstUnlock";
    bool operator==(const QVTLiveKeychainQuery&) const = default;
};

// The device id that survives reinstalls (keychain item "com.QVTLiveNimbo.liveSDK.udid").
struct QVTLiveKeychain {
    static constexpr const char* kService = "com.QVTLiveNimbo.liveSDK.udid";
    static QVTLiveKeychainQuery getKeychainQuery(const std::string& service);
    // The stored id; else the vendor identifier, stored and returned.
    static std::string getGUID();
    static void saveGUID(const std::string& guid);
    // The item's archived text; none when there is none or it is not an archive.
    static std::optional<std::string> load(const std::string& service);
    static void save(const std::string& service, const std::string& value);
    static void remove(const std::string& service);
    // The device's vendor identifier as UUID text (replaceable for tests).
    static void setVendorIdentifierProvider(std::function<std::string()> provider);
    static std::string vendorIdentifier();
};

// What the report record takes from the player's configuration and class information.
struct QVTLiveDataReportSource {
    std::optional<std::string> uid;
    boost::json::object privateData;
    std::string partyId = "100";
    std::string projectId = "12";
    long playerUseMode = 0;
};

class QVTLiveDataReport {
public:
    explicit QVTLiveDataReport(QVTLiveDataReportSource source) : source_(std::move(source)) {}
    void setEnv(std::int64_t env) { env_ = env; }
    // Adds the device pairs to `event` and answers the record with the encrypted event text.
    boost::json::object formatLog(boost::json::object& event) const;
    static std::string dictionaryToJson(const boost::json::object& dictionary);
    static std::string getAppVersion();
    static std::string getSDKVersion();
    // Accepts a report and sends nothing (the protocol has no sender in this system).
    void reportData(const std::string& data, long cmdId, std::function<void()> completion = nullptr) const;

private:
    QVTLiveDataReportSource source_;
    std::int64_t env_ = 0;
};

// Posts one file with its form fields (multipart with CRLF lines and a declared boundary).
class QVTLiveFileUpload {
public:
    static constexpr const char* kBoundary = "EDXBnqcBcwJbwtQdhkxmen14484828a0816w544i4px64at888t3g4";
    explicit QVTLiveFileUpload(std::shared_ptr<URLSession> session = nullptr);
    // The host façade's default upload (over the shared session).
    static std::shared_ptr<QVTLiveFileUpload> sharedInstance();
    // The host app's short version string.
    static std::string getSDKVersion();
    // The MIME type the server answers for `url` (none without an answer or a type). Asynchronous,
    // once on the main queue: a load that blocks the caller's thread would stall the interface.
    void MIMEType(const std::string& url, std::function<void(std::optional<std::string>)> completion);

    // `completion` (optional) runs once on the main queue with the HTTP status, or with an error: the
    // transport's, or a file that could not be read (then nothing is sent).
    void uploadFileWithURL(const std::string& url, const boost::json::object& parameters,
                           const std::filesystem::path& filePath, std::function<void(Result<long> status)> completion = nullptr);
    static std::optional<std::string> fileMd5StrOfPath(const std::filesystem::path& path);
    // The form fields in their order.
    static std::vector<std::pair<std::string, std::string>> formFields(const boost::json::object& parameters,
                                                                       const std::string& md5);
    static std::string body(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& fileName,
                            const std::string& fileBytes);

private:
    std::shared_ptr<URLSession> session_;
};

}  // namespace qvt
