/*
 * Posts interaction records as JSON and puts files into object storage with temporary credentials.
 * For a file, the caller first gets the credentials dictionary from fetchOssSTS and hands it to
 * uploadToOssWithFile, which checks its five fields and passes them to the storage client. The
 * library's own client makes a QVTOSSClient for that one put and answers with a signed address
 * that expires. Both managers choose their host by the environment set on them, and an index
 * outside the table falls back to entry 0.
 */
#include "Interact/InteractBase/InteractUploadManager/ZRQVTInteractUploadManager.h"

#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTNetService.h"
#include "Base/HTTP/URLSession.h"
#include "Interact/InteractBase/ZRQVTInteractHosts.h"
#include "ObjectStorage/QVTObjectStorage.h"
#include "Platform/Runtime/Clock.h"
#include "Base/JSON/JSONText.h"
#include "Interact/Model/ZRQVTInteractModels.h"

namespace qvt {

namespace {

// Refusals and missing credentials share one domain and code, so only the description text tells
// them apart.
QVTError serviceError(const std::string& text) {
    return QVTError(std::string(ZRQVTInteractionCodeErrorDomain), ZRQVTInteractionServiceError,
                    {{std::string(NSLocalizedDescriptionKey), text}});
}

}  // namespace

// setEnv stores its value unchecked, so the bound is tested here: 2 picks hosts_[2], 7 picks
// hosts_[0].
std::string ZRQVTInteractUploadManager::recordURL() const { return hosts_[env_ < 4 ? env_ : 0] + "/api/interaction/record"; }

void ZRQVTInteractUploadManager::uploadWithDict(const boost::json::object& record,
                                                const std::map<std::string, std::string>& headerMessage,
                                                Complete complete) {
    // The address is fixed at this point, so a later setEnv does not move a request already made.
    URLRequest request(recordURL());
    request.HTTPMethod = "POST";
    request.setValue("application/json", "Content-Type");
    if (auto it = headerMessage.find("Authorization"); it != headerMessage.end())
        request.setValue(it->second, "Authorization");
    request.HTTPBody = serializeJSON(record);
    // The handler holds the completion but not this manager, so it does not depend on the manager
    // still existing when the answer arrives.
    auto task = URLSession::shared()->dataTask(
        std::move(request), nullptr, nullptr,
        [complete = std::move(complete)](const HTTPURLResponse&, const std::string& body,
                                         const std::optional<QVTError>& error) {
            if (!complete) return;
            // A transport error is passed on before the body is looked at. After that the body's
            // status_code alone decides: text that does not parse, a value that is not an object
            // and a missing status_code all leave accepted false.
            if (error) return complete(*error);
            auto parsed = parseJSONText(body);
            bool accepted = false;
            if (parsed && parsed->is_object()) {
                auto it = parsed->get_object().find("status_code");
                accepted = it != parsed->get_object().end() && ZRQVTIntegerValue(&it->value()) == 200;
            }
            if (!accepted) return complete(serviceError("the record service did not take the record"));
            complete(Result<void>::success());
        });
    task->resume();
}

ZRQVTInteractOSSManager::ZRQVTInteractOSSManager(ZRQVTHostTable hosts, std::string appKey,
                                                 std::shared_ptr<ZRQVTObjectStorageClient> client,
                                                 std::shared_ptr<QVTHTTPService> http)
    : hosts_(std::move(hosts)), appKey_(std::move(appKey)),
      client_(client ? std::move(client) : std::make_shared<ZRQVTInteractObjectStorage>()),
      http_(http ? std::move(http) : std::static_pointer_cast<QVTHTTPService>(QVTNetService::sharedInstance())) {}

// Made on the first call and then shared: the hosts and app key are those read at that moment, and
// setEnv on it changes the environment for every holder.
std::shared_ptr<ZRQVTInteractOSSManager> ZRQVTInteractOSSManager::sharedManager() {
    static const auto shared =
        std::make_shared<ZRQVTInteractOSSManager>(ZRQVTHostTableFromSettings(kZRQVTInteractAPIHost), QVTOSSAppKey(0));
    return shared;
}

std::optional<std::string> ZRQVTInteractOSSManager::getFileAddress(const std::string& objectKey,
                                                                   const QVTOSSClient& client,
                                                                   const std::string& bucketName) {
    if (objectKey.empty() || bucketName != client.credentials().bucket) return std::nullopt;
    // The expiry is an absolute time in seconds: at 1700000000 the address is signed until
    // 1700003600.
    return client.signedURL(objectKey,
                            static_cast<std::int64_t>(unixTime()) + ZRQVTInteractObjectStorage::kAddressLifetime);
}

void ZRQVTInteractObjectStorage::putObject(const Credentials& c, const std::string& objectKey,
                                           const std::string& filePath, Completion completion) {
    QVTOSSCredentials credentials{c.endpoint, c.accessKeyId, c.accessKeySecret, c.securityToken, c.bucket};
    auto made = QVTOSSClient::make(std::move(credentials));
    // Credentials that make no client are answered before putObject returns, so a caller must be
    // ready for its completion to run inside the call.
    if (!made) {
        if (completion) completion(*made.error());
        return;
    }
    auto client = *made;
    // The client keeps itself alive until the put has ended.
    client->putObject(objectKey, filePath,
                      [client, objectKey, completion = std::move(completion)](const std::optional<QVTError>& error) {
                          if (!completion) return;
                          if (error) return completion(*error);
                          // The bucket passed is the client's own, so the bucket check in
                          // getFileAddress holds here.
                          auto address = ZRQVTInteractOSSManager::getFileAddress(objectKey, *client,
                                                                                 client->credentials().bucket);
                          if (!address) return completion(serviceError("no object address"));
                          completion(std::move(*address));
                      });
}

void ZRQVTInteractOSSManager::fetchOssSTS(STSCompletion completion) {
    QVTFetchOssSTS(http_, hosts_[env_ < 4 ? env_ : 0] + "/tool/sts/gettoken", "2001", appKey_,
                   [completion = std::move(completion)](Result<boost::json::object> sts) {
                       if (completion) completion(std::move(sts));
                   });
}

void ZRQVTInteractOSSManager::uploadToOssWithFile(const std::string& filePath, const std::string& objectKey,
                                                  const boost::json::object& sts,
                                                  std::function<void(const std::string&)> complete,
                                                  std::function<void(const QVTError&)> failed) {
    // An absent key and a value that is not a string both become empty text, so the one blank
    // check below covers them.
    auto text = [&](std::string_view key) -> std::string {
        auto it = sts.find(key);
        return it != sts.end() && it->value().is_string() ? std::string(it->value().get_string()) : std::string();
    };
    // The fields are filled by position, so this order must follow the declaration of Credentials.
    ZRQVTObjectStorageClient::Credentials c{text("OssServer"), text("AccessKeyId"), text("AccessKeySecret"),
                                            text("SecurityToken"), text("OssBucket")};
    if (qvt_isBlankString(c.endpoint) || qvt_isBlankString(c.accessKeyId) || qvt_isBlankString(c.accessKeySecret) ||
        qvt_isBlankString(c.securityToken) || qvt_isBlankString(c.bucket) || !client_) {
        if (failed) failed(serviceError("object storage credentials missing"));
        return;
    }
    // One result is split over two callbacks: an error reaches failed, an address reaches
    // complete, and either may be empty.
    client_->putObject(c, objectKey, filePath,
                       [complete = std::move(complete), failed = std::move(failed)](Result<std::string> address) {
                           if (!address) {
                               if (failed) failed(*address.error());
                               return;
                           }
                           if (complete) complete(*address);
                       });
}

}  // namespace qvt
