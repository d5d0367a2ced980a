#pragma once

#include "support/TestSupport.h"

#include <boost/json/value.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace qvt::testing {

// A throw-away certificate authority and the certificates the test servers present, made once per
// test program with the openssl command line.
struct TestCertificates {
    std::filesystem::path caCert;          // trusted by the tests
    std::filesystem::path serverCert;      // for 127.0.0.1 and localhost, signed by caCert
    std::filesystem::path serverKey;
    std::filesystem::path wrongNameCert;   // for "wrong.invalid" only, signed by caCert
    std::filesystem::path wrongNameKey;
    std::filesystem::path otherCaCert;     // an unrelated authority

    static const TestCertificates& shared();
};

// The loopback HTTPS server of tests/Base/HTTP/https_test_server.py, started on a free port.
class HttpsTestServer {
public:
    HttpsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string& path) const;

private:
    int pid_ = -1;
    int lifeline_ = -1;
    int port_ = 0;
};

// A loopback port nothing listens on.
int unusedPort();

// The bytes /file/... serves.
std::string filePayload(std::size_t size);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& data);

// The value of a header in an /echo answer ("headers": [[name, value], ...]), case-insensitive.
std::optional<std::string> echoedHeader(const boost::json::value& echo, const std::string& name);

}  // namespace qvt::testing
