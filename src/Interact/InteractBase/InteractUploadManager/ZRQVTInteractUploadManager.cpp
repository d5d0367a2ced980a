#include "Interact/InteractBase/InteractUploadManager/ZRQVTInteractUploadManager.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/URLSession.h"
#include "Base/JSON/JSONText.h"
#include "Interact/Model/ZRQVTInteractModels.h"


#include <openssl/evp.h>

#include <random>

namespace qvt {

namespace {

QVTError serviceError(const std::string& text) {
    return QVTError(std::string(ZRQVTInteractionCodeErrorDomain), ZRQVTInteractionServiceError,
                    {{std::string(NSLocalizedDescriptionKey), text}});
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string randomCapitals(std::size_t n) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 25);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('A' + letter(rng));
    return out;
}

}  // namespace

std::string ZRQVTInteractUploadManager::recordURL() const { return hosts_[env_ < 4 ? env_ : 0] + "/api/interaction/record"; }

void ZRQVTInteractUploadManager::uploadWithDict(const boost::json::object& record,
                                                const std::map<std::string, std::string>& headerMessage,
                                                Complete complete, Failed failed) {
    URLRequest request(recordURL());
    request.HTTPMethod = "POST";
    request.setValue("application/json", "Content-Type");
    if (auto it = headerMessage.find("Authorization"); it != headerMessage.end())
        request.setValue(it->second, "Authorization");
    request.HTTPBody = serializeJSON(record);
    auto task = URLSession::shared()->dataTask(
        std::move(request), nullptr, nullptr,
        [complete = std::move(complete), failed = std::move(failed)](
            const HTTPURLResponse&, const std::string& body, const std::optional<QVTError>& error) {
            if (error) {
                if (failed) failed(*error);
                return;
            }
            auto parsed = parseJSONText(body);
            bool accepted = false;
            if (parsed && parsed->is_object()) {
                auto it = parsed->get_object().find("status_code");
                accepted = it != parsed->get_object().end() && ZRQVTIntegerValue(&it->value()) == 200;
            }
            if (complete) complete(accepted);
        });
    task->resume();
}

void ZRQVTInteractOSSManager::fetchOssSTS(STSCompletion completion) {
    const std::string uniq = randomCapitals(7);
    URLRequest request(hosts_[env_ < 4 ? env_ : 0] + "/tool/sts/gettoken");
    request.HTTPMethod = "POST";
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue("2001", "appid");
    request.setValue(md5Hex("appuniqid=" + uniq + "&appkey=" + appKey_), "appsign");
    request.HTTPBody = "appuniqid=" + uniq;
    auto task = URLSession::shared()->dataTask(
        std::move(request), nullptr, nullptr,
        [completion = std::move(completion)](const HTTPURLResponse&, const std::string& body,
                                             const std::optional<QVTError>& error) {
            if (!completion) return;
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            auto parsed = parseJSONText(body);
            if (parsed && parsed->is_object()) {
                auto it = parsed->get_object().find("status");
                if (it != parsed->get_object().end() && it->value().is_bool() && it->value().get_bool()) {
                    completion(parsed->get_object(), std::nullopt);
                    return;
                }
            }
            // A refused answer still ends the request: the caller is not left waiting.
            completion(std::nullopt, serviceError("sts refused"));
        });
    task->resume();
}

void ZRQVTInteractOSSManager::uploadToOssWithFile(const std::string& filePath, const std::string& objectKey,
                                                  const boost::json::object& sts,
                                                  std::function<void(const std::string&)> complete,
                                                  std::function<void(const QVTError&)> failed) {
    auto text = [&](std::string_view key) -> std::string {
        auto it = sts.find(key);
        return it != sts.end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
    };
    ZRQVTObjectStorageClient::Credentials c{text("OssServer"), text("AccessKeyId"), text("AccessKeySecret"),
                                            text("SecurityToken"), text("OssBucket")};
    if (qvt_isBlankString(c.endpoint) || qvt_isBlankString(c.accessKeyId) || qvt_isBlankString(c.accessKeySecret) ||
        qvt_isBlankString(c.securityToken) || qvt_isBlankString(c.bucket) || !client_) {
        if (failed) failed(serviceError("object storage credentials missing"));
        return;
    }
    client_->putObject(c, objectKey, filePath,
                       [complete = std::move(complete), failed = std::move(failed)](std::optional<std::string> address,
                                                                                    std::optional<QVTError> error) {
                           if (error || !address) {
                               if (failed) failed(error.value_or(serviceError("no object address")));
                               return;
                           }
                           if (complete) complete(*address);
                       });
}

}  // namespace qvt
