// The object-storage credential answer as the service sends it: parsed, checked, its five strings
// taken, the endpoint judged against the upload policy and the public address built.

#include "FuzzSupport.h"
#include "ObjectStorage/QVTObjectStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvt;
    auto sts = QVTParseSTSAnswer(fuzz::text(data, size));
    if (!sts) return 0;
    auto credentials = QVTOSSCredentials::fromDictionary(*sts);
    if (!credentials) return 0;
    (void)QVTOSSEndpointHost(credentials->server);
    (void)QVTOSSPublicURL(*credentials, "client_log/u_20240305_r_a_zegolog_140709_iOS.zip");
    QVTObjectStoragePolicy policy;
    policy.allowPlainHttpOnLoopback = (size & 1) != 0;
    (void)QVTOSSClient::make(*credentials, policy);
    return 0;
}
