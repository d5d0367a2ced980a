/*
 * Turns a player event into an encrypted report record, keeps a device id in the keychain, and
 * posts a log file as a multipart form. An event becomes indented JSON, then AES-128-CBC bytes,
 * then Base64 text inside the record. The record and the upload form both take the device id from
 * the keychain helper, which creates and stores one when none is there, so either can cause a
 * keychain write. Cipher settings are read again for each text, so a new key applies from the next
 * call. One mutex guards the vendor id provider and the memory of refused settings, and it is
 * released before a provider or a problem report runs.
 */
#include "LivePlayerSDK/Component/Tool/QVTLiveTools.h"

#include "Base/Core/QVTUtils.h"
#include "Base/Core/Settings.h"
#include "Base/HTTP/URLSession.h"
#include "LivePlayerSDK/Component/LogUpload/QVTLiveLogFileUploader.h"
#include "LivePlayerSDK/Component/Proxy/QVTLivePlayerProxyConfiguration.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/Keychain.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/Problems.h"

#include <openssl/evp.h>
#include <openssl/md5.h>

#include <boost/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace qvt {

namespace {

// The protocol's defaults: the records' reader deciphers with these unless the host sets its own.
const std::string kDefaultKey = "3294081756130975";
const std::string kDefaultIV = "5071948263715049";
// An AES-128 key is 16 bytes and a CBC IV is one 16-byte block, so one constant serves for
// checking both.
constexpr std::size_t kKeyBytes = 16;

// Guards gVendor, gRefusedKey and gRefusedIV. It is not recursive, so code holding it must not
// call out to anything that could come back here.
std::mutex gMutex;
std::function<std::string()> gVendor;
// The refused value each setting last had, so a wrong setting is reported once, not with every record.
std::optional<std::string> gRefusedKey, gRefusedIV;

// The setting's value when it is 16 bytes; else the default, and a problem that names the setting
// and the length it has, never the value.
std::string cipherSetting(const char* name, const std::string& fallback, std::optional<std::string>& refused) {
    std::string value = Settings::value(name, fallback);
    if (value.size() == kKeyBytes) return value;
    bool report = false;
    {
        std::lock_guard lock(gMutex);
        // An empty optional differs from every string, so the first refused value is reported even
        // if it is an empty one. Values A, A, B, A give three reports; a good value in between
        // clears nothing, so A, good, A gives one.
        report = value != refused;
        if (report) refused = value;
    }
    if (report)
        reportProblemf("QVTLiveStringTool: the setting %s has %zu bytes, not %zu: refused, the default serves", name,
                       value.size(), kKeyBytes);
    return fallback;
}

// Lets unique_ptr free the OpenSSL context on each of the early returns in aes.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Ciphers or deciphers whole blocks in one pass, the flag choosing the direction. It neither adds
// nor strips padding: AES128Encrypt fills the text up beforehand, and AES128Decrypt hands the
// filler back with the text.
std::optional<std::string> aes(const std::string& input, bool encrypt) {
    const std::string key = cipherSetting(QVTLiveStringTool::kKeySetting, kDefaultKey, gRefusedKey);
    const std::string iv = cipherSetting(QVTLiveStringTool::kIVSetting, kDefaultIV, gRefusedIV);
    // With padding off, OpenSSL fails at the final step on a partial block, so such input is
    // turned away before a context is made.
    if (input.size() % 16 != 0) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) return std::nullopt;
    // OpenSSL pads by default: encryption would append a further block to the zero-filled text,
    // and decryption would look for padding bytes that were never written and fail. The call
    // follows the init, which sets the context up.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One block more than the input is the room OpenSSL may ask for while it works; the resize
    // below cuts the text to the bytes really written.
    std::string out(input.size() + 16, '\0');
    int n = 0, m = 0;
    // The || finishes the update before the final call's arguments are evaluated, and the final
    // call needs the n that the update stores to know where to go on writing.
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// Derives a stable id from the first line of the machine-id file: the MD5 of a fixed prefix and
// that line, written as UUID text. The same line gives the same id at each call. If the file can't
// be read the line is empty, and the result is the digest of the prefix alone.
std::string machineVendorIdentifier() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    unsigned char digest[16];
    const std::string seed = "QVTLive vendor " + id;
    EVP_Digest(seed.data(), seed.size(), digest, nullptr, EVP_md5(), nullptr);
    // 32 hex digits, 4 hyphens and the closing NUL make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                  digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
    return text;
}

// Recurses through objects only; arrays and plain values are written compactly, so an object
// inside an array is not indented. With {"a":{"b":1}}, "a" stands after 2 spaces, "b" after 4, and
// the inner closing brace after 2.
std::string prettyJSON(const boost::json::value& v, int indent = 0) {
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    if (v.is_object()) {
        // An empty object is two braces with a blank line between them, and its closing brace
        // takes no indent at whatever depth it stands.
        if (v.as_object().empty()) return "{\n\n}";
        std::string out = "{\n";
        bool first = true;
        for (const auto& [k, item] : v.as_object()) {
            if (!first) out += ",\n";
            first = false;
            // The key goes through the serializer as a JSON string, which supplies its quotes and
            // escapes.
            out += pad + boost::json::serialize(boost::json::value(k)) + " : " + prettyJSON(item, indent + 2);
        }
        return out + "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
    }
    return boost::json::serialize(v);
}

}  // namespace

// ---------------- Encryption ----------------

bool QVTLiveStringTool::setKey(std::string key16, std::string iv16) {
    // Both lengths are checked before either setting is written, so a bad IV can't leave a new key
    // beside the old IV. The report gives lengths, not contents.
    if (key16.size() != kKeyBytes || iv16.size() != kKeyBytes) {
        reportProblemf("QVTLiveStringTool: a key of %zu bytes and an IV of %zu bytes, not %zu each: refused", key16.size(),
                       iv16.size(), kKeyBytes);
        return false;
    }
    Settings::set(kKeySetting, std::move(key16));
    Settings::set(kIVSetting, std::move(iv16));
    return true;
}

void QVTLiveStringTool::resetKey() {
    Settings::reset(kKeySetting);
    Settings::reset(kIVSetting);
}

std::optional<std::string> QVTLiveStringTool::AES128Encrypt(const std::string& text) {
    std::string data = text;
    // The filler brings the text to whole blocks and is never empty: 5 bytes get 11 zeros, 16
    // bytes get another 16, and empty text becomes one block of zeros.
    data.append(16 - text.size() % 16, '\0');
    auto cipher = aes(data, true);
    if (!cipher) return std::nullopt;
    return qvtBase64Encode(*cipher);
}

std::optional<std::string> QVTLiveStringTool::AES128Decrypt(const std::string& base64) {
    auto bytes = qvtBase64Decode(base64);
    // Encryption yields at least one block, so empty data can't have come from it, and 24 bytes
    // would be a block and a half. A wrong key is not noticed here: whole blocks then come back as
    // garbled bytes, not as none.
    if (!bytes || bytes->empty() || bytes->size() % 16 != 0) return std::nullopt;
    return aes(*bytes, false);
}

// ---------------- Device id ----------------

void QVTLiveKeychain::setVendorIdentifierProvider(std::function<std::string()> provider) {
    std::lock_guard lock(gMutex);
    gVendor = std::move(provider);
}

std::string QVTLiveKeychain::vendorIdentifier() {
    // The provider is copied under the lock and called after it is released, so it may itself set
    // another provider without a deadlock, and a slow one doesn't hold up cipherSetting.
    std::function<std::string()> provider;
    {
        std::lock_guard lock(gMutex);
        provider = gVendor;
    }
    return provider ? provider() : machineVendorIdentifier();
}

QVTLiveKeychainQuery QVTLiveKeychain::getKeychainQuery(const std::string& service) {
    QVTLiveKeychainQuery query;
    query.service = service;
    query.account = service;
    return query;
}

namespace {
// Save, load and remove all build their item here, so they address the same service and account.
KeychainItem keychainItem(const std::string& service) {
    const auto query = QVTLiveKeychain::getKeychainQuery(service);
    return KeychainItem(query.service, query.account);
}
}  // namespace

void QVTLiveKeychain::save(const std::string& service, const std::string& value) {
    KeychainItem item = keychainItem(service);
    item.remove();
    // The text is wrapped in an object under "$archive", the shape that load insists on; a bare
    // string stored in this item would load as none.
    item.setSecret(boost::json::serialize(boost::json::object{{"$archive", value}}));
}

std::optional<std::string> QVTLiveKeychain::load(const std::string& service) {
    auto secret = keychainItem(service).secret();
    if (!secret) return std::nullopt;
    // With an error code given, malformed JSON is an ordinary result and throws nothing. Bad JSON,
    // a missing key and a value that is not a string all end as none, which getGUID treats as no
    // id and replaces.
    boost::system::error_code ec;
    auto v = boost::json::parse(*secret, ec);
    if (ec || !v.is_object()) return std::nullopt;
    auto* text = v.as_object().if_contains("$archive");
    if (!text || !text->is_string()) return std::nullopt;
    return std::string(text->as_string());
}

void QVTLiveKeychain::remove(const std::string& service) { keychainItem(service).remove(); }

void QVTLiveKeychain::saveGUID(const std::string& guid) { save(kService, guid); }

std::string QVTLiveKeychain::getGUID() {
    auto stored = load(kService);
    // An empty stored id counts as missing. Once a real one is stored it wins over the vendor
    // identifier, so changing the provider has no effect until the item is removed or overwritten.
    if (stored && !stored->empty()) return *stored;
    auto id = vendorIdentifier();
    saveGUID(id);
    return id;
}

// ---------------- Report record ----------------

std::string QVTLiveDataReport::dictionaryToJson(const boost::json::object& dictionary) { return prettyJSON(dictionary); }
std::string QVTLiveDataReport::getAppVersion() { return Bundle::main().shortVersion; }
std::string QVTLiveDataReport::getSDKVersion() { return Bundle::framework().shortVersion; }

boost::json::object QVTLiveDataReport::formatLog(boost::json::object& event) const {
    // The private data goes in first, so the fixed pairs below win where names collide. The pairs
    // are written into the caller's own object, which keeps them after the call.
    for (const auto& [k, v] : source_.privateData) event[k] = v;
    event["clientos"] = Device::modelIdentifier();
    event["videotype"] = "live";
    event["channel_id"] = "iOS";
    event["device_type"] = QVTUtils::getCurrentDevicePlatform();
    event["os_bit"] = QVTUtils::is64bitSystem() ? "2" : "1";
    boost::json::object record;
    // The event must be complete by now, since later changes to it would not reach the encrypted
    // text. If encryption fails, the record is still returned, without "data".
    if (auto data = QVTLiveStringTool::AES128Encrypt(dictionaryToJson(event))) record["data"] = *data;
    if (source_.uid) record["uid"] = *source_.uid;
    record["part_id"] = source_.partyId;
    record["project_id"] = source_.projectId;
    record["guid"] = QVTLiveKeychain::getGUID();
    record["os_type"] = "iOS";
    record["os_version"] = Device::systemVersion();
    record["sdk_version"] = getSDKVersion();
    record["version"] = getAppVersion();
    record["ptl_version"] = "5";
    record["entry_mode"] = std::to_string(source_.playerUseMode);
    return record;
}

void QVTLiveDataReport::reportData(const std::string&, long, std::function<void()>) const {}

// ---------------- File upload ----------------

QVTLiveFileUpload::QVTLiveFileUpload(std::shared_ptr<URLSession> session)
    : session_(session ? std::move(session) : URLSession::shared()) {}

std::shared_ptr<QVTLiveFileUpload> QVTLiveFileUpload::sharedInstance() {
    // Built on the first call, which the language makes thread-safe; later calls share the same
    // object.
    static const auto shared = std::make_shared<QVTLiveFileUpload>();
    return shared;
}

std::string QVTLiveFileUpload::getSDKVersion() { return QVTLiveDataReport::getAppVersion(); }

void QVTLiveFileUpload::MIMEType(const std::string& url, std::function<void(std::optional<std::string>)> completion) {
    auto task = session_->dataTask(URLRequest(url), nullptr, nullptr,
                                   [completion = std::move(completion)](const HTTPURLResponse& response, const std::string&,
                                                                        const std::optional<QVTError>& error) {
                                       if (!completion) return;
                                       if (error) return completion(std::nullopt);
                                       // The status is not looked at: the type of a 404 page is
                                       // handed on like that of a found file.
                                       completion(response.MIMEType);
                                   });
    task->resume();
}

// Reads the whole file into memory and gives its MD5 as 32 lower-case hex digits. None means the
// file couldn't be opened; an empty file still has a digest.
std::optional<std::string> QVTLiveFileUpload::fileMd5StrOfPath(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned char digest[16];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned char b : digest) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> QVTLiveFileUpload::formFields(const boost::json::object& parameters,
                                                                               const std::string& md5) {
    std::vector<std::pair<std::string, std::string>> f{
        {"filetype", "log"}, {"md5", md5}, {"version", QVTLiveDataReport::getAppVersion()},
        {"guid", QVTLiveKeychain::getGUID()}, {"ip", "127.0.0.1"}};
    std::optional<std::string> user;
    // A value that is not a string is sent as its JSON text: 42 gives userid "42" and description
    // "42_QVTLivelog". Without the key there is no userid field and the description is "undefine".
    // Other parameters are not sent.
    if (auto* u = parameters.if_contains("userid")) user = u->is_string() ? std::string(u->as_string()) : boost::json::serialize(*u);
    if (user) f.emplace_back("userid", *user);
    f.emplace_back("description", user ? *user + "_QVTLivelog" : "undefine");
    return f;
}

std::string QVTLiveFileUpload::body(const std::vector<std::pair<std::string, std::string>>& fields,
                                    const std::string& fileName, const std::string& fileBytes) {
    // The receiver splits the body at the boundary that the Content-Type header declares, so
    // uploadFileWithURL must build that header from this same constant.
    const std::string b = kBoundary;
    std::string out;
    for (const auto& [k, v] : fields)
        out += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    // The file part's type on a line of its own, as the form-data format has it.
    out += "--" + b + "\r\nContent-Disposition: form-data; name=\"dump\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + fileBytes + "\r\n";
    // The two hyphens after the last boundary mark the end of the form; without them a reader
    // would expect another part.
    out += "--" + b + "--";
    return out;
}

void QVTLiveFileUpload::uploadFileWithURL(const std::string& url, const boost::json::object& parameters,
                                          const std::filesystem::path& filePath,
                                          std::function<void(Result<long>)> completion) {
    auto md5 = fileMd5StrOfPath(filePath);
    if (!md5) {
        if (completion) {
            // Posted, not called here, so this failure arrives on the main queue like the other
            // outcomes. The name is copied because the path is a reference that may be gone by
            // then.
            MainQueue::shared()->post([completion = std::move(completion), name = filePath.filename().string()] {
                completion(errorWithReason(kQVTLogUploadErrorDomain, QVTLogUploadNoFiles, "cannot read " + name));
            });
        }
        return;
    }
    std::ifstream in(filePath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    URLRequest request(url);
    request.HTTPMethod = "POST";
    request.setValue(std::string("multipart/form-data; boundary=") + kBoundary, "Content-Type");
    request.HTTPBody = body(formFields(parameters, *md5), filePath.filename().string(), bytes);
    auto task = session_->dataTask(std::move(request), nullptr, nullptr,
                                   [completion](const HTTPURLResponse& response, const std::string&,
                                                const std::optional<QVTError>& error) {
                                       if (!completion) return;
                                       if (error) return completion(*error);
                                       // A refusal by the server is a value, not an error: without
                                       // a transport error, status 500 arrives as 500, so the
                                       // caller must check the number.
                                       completion(response.statusCode);
                                   });
    task->resume();
}

}  // namespace qvt
