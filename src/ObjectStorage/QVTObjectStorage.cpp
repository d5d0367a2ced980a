/*
 * Uploads, lists and downloads objects in an OSS bucket with temporary credentials. An STS answer
 * is asked for with a signed request and checked, its dictionary is turned into credentials, and a
 * client is made only if the endpoint passes the policy. Each client request then goes the same
 * way: the object key becomes an address, a host and a resource, the request is signed with the
 * secret, and the session runs it. Failures reach the caller as errors of one domain, mostly
 * through the completion. The policy is the one piece of state shared by the whole process, and a
 * mutex guards it.
 */
#include "ObjectStorage/QVTObjectStorage.h"

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/URLSession.h"
#include "Base/JSON/JSONText.h"
#include "Platform/Runtime/Clock.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>

namespace qvt {

namespace json = boost::json;

namespace {

// The mutex and the policy live inside functions so that they are built on first use, which C++
// makes thread safe. Code that runs during static initialisation can therefore use them too. The
// slot must only be touched with this mutex held.
std::mutex& policyMutex() {
    static std::mutex m;
    return m;
}
QVTObjectStoragePolicy& policySlot() {
    static QVTObjectStoragePolicy p;
    return p;
}

// The text goes under the key that Cocoa errors use for their readable description, so code that
// reads that key finds it here as well.
QVTError storageError(std::int64_t code, std::string text) {
    json::object info;
    info["NSLocalizedDescription"] = std::move(text);
    return QVTError(std::string(kQVTObjectStorageErrorDomain), code, std::move(info));
}

// Every 3 bytes become 4 characters, and EVP_EncodeBlock also writes a closing NUL, hence the
// extra byte. A 16-byte MD5 gets 4 * 6 + 1 = 25 bytes, the call returns 24, and the resize cuts
// the NUL off.
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool isLoopback(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr a{};
    const std::string h(host);
    return inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// inet_pton takes only the full four-part decimal form, so a short form such as "127.1" is treated
// as a name here.
bool isIPLiteral(std::string_view host) {
    if (!host.empty() && host.front() == '[') return true;
    in_addr a{};
    const std::string h(host);
    return inet_pton(AF_INET, h.c_str(), &a) == 1;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Letters, digits, "-" and (when `dots`) "."; not empty. A name of the endpoint or the bucket must be
// one of these: anything else (a decoded "/", "@", "?" or "#") moves the signed request to a server
// other than the one the policy looked at.
bool isPlainName(std::string_view text, bool dots) {
    // An empty name has no bad character and would pass the loop, so it is turned away first.
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && !(dots && c == '.')) return false;
    return true;
}

// Object keys keep their slashes; every other byte outside the unreserved set is escaped.
std::string escapeKey(std::string_view key) {
    // The byte is unsigned so that the shift and the mask both give an index from 0 to 15; a
    // negative char would read outside the table. A space (0x20) becomes "%20", and a UTF-8 letter
    // is escaped byte by byte.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A query value: every byte outside the unreserved set is escaped.
std::string escapeQuery(std::string_view text) {
    // Unlike in a key, "/" is escaped too and becomes "%2F". Base64 signatures depend on this,
    // since a bare "+" in a query is often read as a space.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The text of an element's content with the five XML entities resolved; none on any other "&".
std::optional<std::string> xmlUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A raw "<" means that the element holds markup where plain text was expected, so the
        // whole value is refused.
        if (text[i] == '<') return std::nullopt;
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // Numeric references such as "&#38;" are not in this table and make the value fail instead
        // of passing through half decoded.
        static const std::pair<std::string_view, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool known = false;
        for (auto [name, c] : entities) {
            if (text.substr(i, name.size()) == name) {
                out += c;
                // The loop's own ++i steps over the last character of the entity. In "a&lt;b" the
                // match is at 1 with length 4, so i becomes 4 and then 5, the "b". Output is not
                // scanned again, so "&amp;lt;" gives "&lt;" and not "<".
                i += name.size() - 1;
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    return out;
}

// The content of the first <name>…</name> in `xml` from `from`; `end` gets the position after it.
std::optional<std::string_view> element(std::string_view xml, std::string_view name, std::size_t from,
                                        std::size_t* end = nullptr) {
    // This is a plain text search, not an XML parser: an opening tag with attributes does not
    // match, and nested elements of the same name are not paired. The result is a view into `xml`,
    // so it must not outlive that text.
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const auto a = xml.find(open, from);
    if (a == std::string_view::npos) return std::nullopt;
    const auto b = xml.find(close, a + open.size());
    if (b == std::string_view::npos) return std::nullopt;
    // For "<Key>a</Key>" the close is found at 6, so `end` becomes 6 + 6 = 12, where the next
    // search can start. It is left untouched when nothing is found.
    if (end) *end = b + close.size();
    return xml.substr(a + open.size(), b - a - open.size());
}

// Reads the file in blocks, so its size does not matter for memory, but the caller's thread waits
// until all of it is read.
std::optional<std::string> fileMD5Base64(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    char buffer[32768];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last block is usually short: read() then sets the fail state, yet gcount() still
        // tells how many bytes came, and they must be hashed before the loop ends.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buffer, static_cast<std::size_t>(in.gcount()));
    }
    // The loop ends both at the end of the file and on a read error; only the first sets eof.
    // Without this check a partly read file would get a digest that looks valid. An empty file
    // counts as success and gives the digest of no bytes.
    const bool ok = in.eof();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, digest, &size);
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return base64(digest, size);
}

// The names come from fixed tables because HTTP dates are in English whatever the locale. Time 0
// gives "Thu, 01 Jan 1970 00:00:00 GMT", 29 characters, which fits the buffer.
std::string httpDate(double unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}

// The MAC is encoded from its raw bytes, not from hex: SHA-1 gives 20 bytes, so the result is 28
// characters.
std::string hmacSha1Base64(std::string_view key, std::string_view text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &size);
    return base64(mac, size);
}

// Accepts a flag in whichever JSON type it comes. Any number but zero is true, while a string must
// be one of the four spellings exactly, so the number 2 is true and the string "2" is not. A
// missing value, null, an array or an object is false.
bool readsTrue(const json::value* v) {
    if (!v) return false;
    if (v->is_bool()) return v->get_bool();
    if (v->is_int64()) return v->get_int64() != 0;
    if (v->is_uint64()) return v->get_uint64() != 0;
    if (v->is_double()) return v->get_double() != 0;
    if (v->is_string()) {
        const auto& s = v->get_string();
        return s == "1" || s == "true" || s == "YES" || s == "yes";
    }
    return false;
}

}  // namespace

// Gives out a copy made under the lock, so a caller can go on reading it while another thread sets
// a new policy. A client is checked once, when it is made, and a later change does not affect it.
QVTObjectStoragePolicy QVTObjectStoragePolicy::current() {
    std::lock_guard lock(policyMutex());
    return policySlot();
}

void QVTObjectStoragePolicy::setCurrent(QVTObjectStoragePolicy policy) {
    std::lock_guard lock(policyMutex());
    policySlot() = std::move(policy);
}

// All five entries must be strings that are not blank. The first one that fails ends the check, so
// the error names a single key even when several are missing.
Result<QVTOSSCredentials> QVTOSSCredentials::fromDictionary(const json::object& sts) {
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const auto* v = sts.if_contains(key);
        if (!v || !v->is_string() || qvt_isBlankString(*v)) return std::nullopt;
        return std::string(v->get_string());
    };
    QVTOSSCredentials credentials;
    // Named in the error, never its value: credentials are not logged.
    for (auto [key, slot] : {std::pair{"OssServer", &credentials.server}, std::pair{"AccessKeyId", &credentials.accessKeyId},
                             std::pair{"SecurityToken", &credentials.securityToken},
                             std::pair{"AccessKeySecret", &credentials.accessKeySecret},
                             std::pair{"OssBucket", &credentials.bucket}}) {
        auto value = text(key);
        if (!value) return storageError(QVTObjectStorageErrorMissingCredential, std::string(key) + " is missing or blank");
        *slot = std::move(*value);
    }
    return credentials;
}

// The test for an object comes first because as_object() may only be used on one. On success the
// whole answer is returned, not just a part of it.
Result<json::object> QVTCheckSTSAnswer(const json::value& answer) {
    if (!answer.is_object() || !readsTrue(answer.as_object().if_contains("status")))
        return storageError(QVTObjectStorageErrorBadAnswer, "获取Oss日志上传的token失败");
    return answer.as_object();
}

// Text that is not JSON and JSON without a true status give the same error, so callers need not
// tell them apart.
Result<json::object> QVTParseSTSAnswer(std::string_view body) {
    const auto v = parseJSONText(body);
    if (!v) return storageError(QVTObjectStorageErrorBadAnswer, "获取Oss日志上传的token失败");
    return QVTCheckSTSAnswer(*v);
}

QVTOSSSign QVTOSSSign::make(std::string_view appKey) {
    QVTOSSSign s;
    unsigned char random[7];
    if (RAND_bytes(random, sizeof random) != 1) std::fill(std::begin(random), std::end(random), 0);
    // 26 * 9 < 256: reject the top values so each letter is equally likely.
    for (unsigned char r : random) {
        while (r >= 234) {
            if (RAND_bytes(&r, 1) != 1) r = 0;
        }
        // The largest value let through is 233, and 233 % 26 = 25 gives "Z"; 234 would start the
        // alphabet a tenth time and favour its first letters.
        s.appuniqid += static_cast<char>('A' + r % 26);
    }
    // The digest ties the random letters to the app key. The letters and the digest are sent, the
    // key itself is not, so the order and spelling of this text must match what the server hashes.
    s.appsign = qvt_md5("appuniqid=" + s.appuniqid + "&appkey=" + std::string(appKey));
    return s;
}

// An environment number outside the table falls back to entry 0 instead of reading past its end.
std::string QVTOSSAppKey(std::uint64_t env) { return kQVTOssAppKey[env < kQVTEnvironmentCount ? env : 0]; }

void QVTFetchOssSTS(const std::shared_ptr<QVTHTTPService>& http, const std::string& stsUrl, const std::string& appId,
                    const std::string& appKey, QVTSTSCompletion completion) {
    // The success and the failure callback both need the one completion, so they share it through
    // a pointer.
    auto done = std::make_shared<decltype(completion)>(std::move(completion));
    if (!http) {
        // Posted rather than called directly, so the completion does not run inside the caller's
        // own call.
        MainQueue::shared()->post([done] {
            if (*done) (*done)(storageError(QVTObjectStorageErrorBadAnswer, "no HTTP service"));
        });
        return;
    }
    const auto sign = QVTOSSSign::make(appKey);
    json::object parameters;
    parameters["appuniqid"] = sign.appuniqid;
    QVTHTTPService::HeaderFields headers{{"appid", appId}, {"appsign", sign.appsign}};
    http->postWithUrl(
        stsUrl, parameters, headers, nullptr,
        [done](const json::value& answer) {
            // An HTTP success is not yet an STS success: the answer's own status is checked here
            // and can still turn into an error.
            if (*done) (*done)(QVTCheckSTSAnswer(answer));
        },
        [done](const QVTError& error) {
            if (*done) (*done)(error);
        });
}

// Strict on purpose of completeness: one broken entry fails the whole page, because a skipped key
// would leave the caller with a list that looks complete.
Result<QVTOSSListing> QVTParseOSSListing(std::string_view xml) {
    auto bad = [](const char* why) { return storageError(QVTObjectStorageErrorBadListing, std::string("bad listing: ") + why); };
    std::size_t bodyEnd = 0;
    const auto result = element(xml, "ListBucketResult", 0, &bodyEnd);
    if (!result) return bad("no ListBucketResult");
    QVTOSSListing listing;
    std::size_t at = 0;
    while (true) {
        std::size_t next = 0;
        // `at` moves past each closing tag, so every search starts behind the entry read before.
        // The key is then looked for only within that entry.
        const auto contents = element(*result, "Contents", at, &next);
        if (!contents) {
            // An opening without its close is a broken answer, not the end of the page.
            if (result->find("<Contents>", at) != std::string_view::npos) return bad("unclosed Contents");
            break;
        }
        const auto key = element(*contents, "Key", 0);
        if (!key) return bad("an entry without a Key");
        auto text = xmlUnescape(*key);
        if (!text || text->empty()) return bad("an empty or badly escaped Key");
        listing.keys.push_back(std::move(*text));
        at = next;
    }
    // The page's own fields come before its entries.
    const std::string_view head = result->substr(0, result->find("<Contents>"));
    // `head` stops at the first entry, so text inside an entry cannot be taken for a field of the
    // page; without entries it is the whole body. A page with no IsTruncated counts as the last
    // one.
    if (const auto truncated = element(head, "IsTruncated", 0)) {
        if (*truncated == "true") listing.truncated = true;
        else if (*truncated != "false") return bad("IsTruncated is neither true nor false");
    }
    if (const auto marker = element(head, "NextMarker", 0)) {
        auto text = xmlUnescape(*marker);
        if (!text) return bad("a badly escaped NextMarker");
        listing.nextMarker = std::move(*text);
    }
    // Without a NextMarker the last key serves, since a listing goes on after its marker: keys "a"
    // and "b" give "b". With no keys either there is no place to go on from, so the page is an
    // error.
    if (listing.truncated && listing.nextMarker.empty()) {
        if (listing.keys.empty()) return bad("a truncated page without keys or a NextMarker");
        listing.nextMarker = listing.keys.back();
    }
    return listing;
}

// Keeps the host and, when given, the port; the scheme and any path are dropped. Schemes other
// than http and https give none.
std::optional<std::string> QVTOSSEndpointHost(std::string_view endpoint) {
    auto url = boost::urls::parse_absolute_uri(endpoint);
    if (!url) return std::nullopt;
    const auto scheme = url->scheme();
    if (scheme != "https" && scheme != "http") return std::nullopt;
    std::string host(url->encoded_host());
    if (host.empty()) return std::nullopt;
    if (url->has_port()) host += ":" + std::string(url->port());
    return host;
}

// Builds the address by name alone: it is unsigned, starts with "https" whatever scheme the
// endpoint has, and does not go through the policy check in make().
std::optional<std::string> QVTOSSPublicURL(const QVTOSSCredentials& credentials, std::string_view objectKey) {
    auto host = QVTOSSEndpointHost(credentials.server);
    if (!host) return std::nullopt;
    return "https://" + credentials.bucket + "." + *host + "/" + escapeKey(objectKey);
}

Result<std::shared_ptr<QVTOSSClient>> QVTOSSClient::make(QVTOSSCredentials credentials, QVTObjectStoragePolicy policy,
                                                         std::shared_ptr<URLSession> session) {
    auto refuse = [&](std::string why) { return storageError(QVTObjectStorageErrorEndpointRefused, std::move(why)); };
    auto url = boost::urls::parse_absolute_uri(credentials.server);
    if (!url) return refuse("storage endpoint does not parse");
    const std::string host(url->host_address());
    // The encoded host is tested, so a percent escape fails on its "%" instead of being decoded
    // first. Address literals skip this test.
    if (url->host_type() == boost::urls::host_type::name && !isPlainName(url->encoded_host(), true))
        return refuse("storage endpoint host is not a plain name");
    // Dots are not allowed here because the bucket becomes the first label in front of the
    // endpoint's host.
    if (!isPlainName(credentials.bucket, false)) return refuse("storage bucket is not a plain name");
    const bool https = url->scheme() == "https";
    // Plain http needs both the policy's switch and a loopback host. Such an endpoint is then
    // allowed without matching a suffix.
    const bool plainLoopback = url->scheme() == "http" && policy.allowPlainHttpOnLoopback && isLoopback(host);
    if (!https && !plainLoopback) return refuse("storage endpoint is not https");
    bool allowed = plainLoopback;
    // A suffix ".b.c" admits "a.b.c" and also "b.c" itself, by dropping the dot. An empty suffix
    // is skipped because every host ends with it.
    for (const auto& suffix : policy.allowedHostSuffixes)
        if (!suffix.empty() && (endsWith(host, suffix) || host == (suffix.front() == '.' ? suffix.substr(1) : suffix)))
            allowed = true;
    if (!allowed) return refuse("storage endpoint host is not allowed");
    if (!session) session = URLSession::shared();
    return std::make_shared<QVTOSSClient>(Token{}, std::move(credentials), std::move(session));
}

QVTOSSClient::QVTOSSClient(Token, QVTOSSCredentials credentials, std::shared_ptr<URLSession> session)
    : credentials_(std::move(credentials)), session_(std::move(session)) {}

// Splits one key into where to connect, which host to name and what to sign. The URL is used
// without a check because make() has already parsed the same server text.
QVTOSSClient::Target QVTOSSClient::target(const std::string& objectKey) const {
    auto url = boost::urls::parse_absolute_uri(credentials_.server);
    const std::string host(url->host_address());
    const std::string port = url->has_port() ? ":" + std::string(url->port()) : "";
    const std::string virtualHost = credentials_.bucket + "." + host + port;
    const std::string path = "/" + escapeKey(objectKey);
    // A named endpoint is reached as "<bucket>.<host>"; an address literal (the local service) is
    // reached directly with that name in "host".
    Target t;
    t.address = std::string(url->scheme()) + "://" + (isIPLiteral(host) ? host + port : virtualHost) + path;
    t.host = virtualHost;
    t.resource = "/" + credentials_.bucket + path;
    return t;
}

void QVTOSSClient::sign(URLRequest& request, const std::string& method, const std::string& contentMD5,
                        const std::string& contentType, const std::string& resource) const {
    // The date is taken once, since the signed text and the header must carry the same value.
    const std::string date = httpDate(unixTime());
    // The order of these lines is fixed by the signature scheme. A missing MD5 or content type
    // still keeps its empty line, so a GET starts with "GET" and three line breaks before the
    // date, while the matching headers are left out.
    const std::string toSign = method + "\n" + contentMD5 + "\n" + contentType + "\n" + date + "\n" +
                               "x-oss-security-token:" + credentials_.securityToken + "\n" + resource;
    request.setValue(date, "Date");
    if (!contentType.empty()) request.setValue(contentType, "Content-Type");
    if (!contentMD5.empty()) request.setValue(contentMD5, "Content-MD5");
    request.setValue(credentials_.securityToken, "x-oss-security-token");
    request.setValue("OSS " + credentials_.accessKeyId + ":" + hmacSha1Base64(credentials_.accessKeySecret, toSign),
                     "Authorization");
}

// The digest is computed before the upload reads the file, so the file must not change until the
// completion runs; otherwise the Content-MD5 header no longer fits the body. `finish` holds
// `self`, which keeps the client alive until then.
void QVTOSSClient::putObject(const std::string& objectKey, const std::filesystem::path& file, Completion completion) {
    auto self = shared_from_this();
    auto finish = [self, completion = std::move(completion)](std::optional<QVTError> error) {
        if (completion) completion(error);
    };
    const auto md5 = fileMD5Base64(file);
    if (!md5) {
        MainQueue::shared()->post([finish, file] {
            finish(storageError(QVTObjectStorageErrorFile, "cannot read " + file.filename().string()));
        });
        return;
    }
    const auto t = target(objectKey);
    URLRequest request(t.address);
    request.HTTPMethod = "PUT";
    request.setValue(t.host, "host");
    sign(request, "PUT", *md5, "application/octet-stream", t.resource);
    auto task = session_->uploadTask(
        std::move(request), file, nullptr,
        [finish](const HTTPURLResponse& response, const std::string&, const std::optional<QVTError>& error) {
            // A transport error is reported first, because the status code means something only
            // when an answer came.
            if (error) return finish(*error);
            if (response.statusCode < 200 || response.statusCode > 299)
                return finish(storageError(QVTObjectStorageErrorRejected,
                                           "storage answered " + std::to_string(response.statusCode)));
            finish(std::nullopt);
        });
    task->resume();
}

void QVTOSSClient::listObjects(const std::string& prefix, const std::string& marker, int maxKeys,
                               ListCompletion completion) {
    auto self = shared_from_this();
    // The empty key gives the path "/", so the request addresses the bucket itself. The query
    // added below is not part of the signed resource.
    const auto t = target("");
    // Zero or a negative count becomes 1, and a count above the page limit becomes the limit.
    maxKeys = std::clamp(maxKeys, 1, kMaxKeysPerPage);
    URLRequest request(t.address + "?prefix=" + escapeQuery(prefix) + "&marker=" + escapeQuery(marker) +
                       "&max-keys=" + std::to_string(maxKeys));
    request.setValue(t.host, "host");
    sign(request, "GET", "", "", t.resource);
    auto task = session_->dataTask(
        std::move(request), nullptr, nullptr,
        [self, completion = std::move(completion)](const HTTPURLResponse& response, const std::string& body,
                                                   const std::optional<QVTError>& error) {
            if (!completion) return;
            if (error) return completion(*error);
            if (response.statusCode < 200 || response.statusCode > 299)
                return completion(storageError(QVTObjectStorageErrorRejected,
                                               "storage answered " + std::to_string(response.statusCode)));
            completion(QVTParseOSSListing(body));
        });
    task->resume();
}

// Starts with an empty list and an empty marker, which means from the first key.
void QVTOSSClient::listAllObjects(const std::string& prefix, int pageSize, ListAllCompletion completion) {
    listPage(std::make_shared<std::vector<std::string>>(), prefix, "", pageSize, std::move(completion));
}

// Fetches one page and calls itself from the answer for the next, so pages come strictly one after
// another and share one key list. If a page fails, the completion gets only the error, not the
// keys gathered so far.
void QVTOSSClient::listPage(std::shared_ptr<std::vector<std::string>> keys, std::string prefix, std::string marker,
                            int pageSize, ListAllCompletion completion) {
    auto self = shared_from_this();
    listObjects(prefix, marker, pageSize,
                [self, keys, prefix, marker, pageSize, completion = std::move(completion)](
                    Result<QVTOSSListing> page) mutable {
                    if (!page) return completion(*page.error());
                    keys->insert(keys->end(), page->keys.begin(), page->keys.end());
                    if (!page->truncated) return completion(std::move(*keys));
                    // Each marker must sort after the one before it. A server that answers "b" to
                    // a request from "b" would otherwise be asked for the same page without end.
                    if (page->nextMarker <= marker)
                        return completion(storageError(QVTObjectStorageErrorBadListing, "listing does not advance"));
                    self->listPage(keys, std::move(prefix), page->nextMarker, pageSize, std::move(completion));
                });
}

void QVTOSSClient::getObject(const std::string& objectKey, const std::filesystem::path& file, Completion completion) {
    auto self = shared_from_this();
    const auto t = target(objectKey);
    URLRequest request(t.address);
    request.setValue(t.host, "host");
    sign(request, "GET", "", "", t.resource);
    // The first callback picks the destination once the status is known: the caller's file for 200
    // to 299, otherwise a refusal and no path. The second therefore passes on the error without
    // looking at the response.
    auto task = session_->downloadTask(
        std::move(request), nullptr,
        [file](const HTTPURLResponse& response, QVTError& refusal) -> std::optional<std::filesystem::path> {
            if (response.statusCode < 200 || response.statusCode > 299) {
                refusal = storageError(QVTObjectStorageErrorRejected,
                                       "storage answered " + std::to_string(response.statusCode));
                return std::nullopt;
            }
            return file;
        },
        [self, completion = std::move(completion)](const HTTPURLResponse&, const std::optional<std::filesystem::path>&,
                                                   const std::optional<QVTError>& error) {
            if (completion) completion(error);
        });
    task->resume();
}

std::string QVTOSSClient::signedURL(const std::string& objectKey, std::int64_t expiresAt) const {
    auto url = boost::urls::parse_absolute_uri(credentials_.server);
    const std::string host(url->host_address());
    const std::string port = url->has_port() ? ":" + std::string(url->port()) : "";
    const std::string path = "/" + escapeKey(objectKey);
    const std::string resource = "/" + credentials_.bucket + path;
    const std::string expires = std::to_string(expiresAt);
    // Here the expiry stands where sign() puts the date, and the token is signed as part of the
    // resource instead of as a header. It is signed raw and escaped only in the query.
    const std::string toSign =
        "GET\n\n\n" + expires + "\n" + resource + "?security-token=" + credentials_.securityToken;
    // A bare URL cannot carry a separate "host" header as the client's own requests do, so for an
    // address literal the bucket goes into the path.
    const std::string base = std::string(url->scheme()) + "://" +
                             (isIPLiteral(host) ? host + port + resource : credentials_.bucket + "." + host + port + path);
    return base + "?OSSAccessKeyId=" + escapeQuery(credentials_.accessKeyId) + "&Expires=" + expires +
           "&Signature=" + escapeQuery(hmacSha1Base64(credentials_.accessKeySecret, toSign)) +
           "&security-token=" + escapeQuery(credentials_.securityToken);
}

Result<void> QVTOSSPutFile(const json::object& sts, const std::string& objectKey, const std::filesystem::path& file,
                           QVTOSSClient::Completion completion) {
    auto credentials = QVTOSSCredentials::fromDictionary(sts);
    // Bad credentials are returned at once and the completion is not called. Once this function
    // returns success, the outcome comes through the completion, so a caller has to handle both
    // ways.
    if (!credentials) return *credentials.error();
    auto client = QVTOSSClient::make(std::move(*credentials));
    if (!client) {
        // A refused endpoint still ends the operation once.
        MainQueue::shared()->post([completion = std::move(completion), error = *client.error()] {
            if (completion) completion(error);
        });
        return Result<void>::success();
    }
    (*client)->putObject(objectKey, file, std::move(completion));
    return Result<void>::success();
}

}  // namespace qvt
