/*
 * Runs HTTP transfers with libcurl on one network thread and hands their outcomes to the main
 * queue. A URLSession function fills a Transfer and wraps it in a suspended task; resume() posts
 * it to the Engine, where begin, setUp and the curl callbacks work on it until finish,
 * finishWithError or cancelNow ends in complete. The curl handles, the file streams and the table
 * of active transfers belong to the network thread, while state and final response are shared with
 * the task under the transfer's mutex. Downloads write to a temporary file that is renamed to its
 * destination on success.
 */
#include "Base/HTTP/URLSession.h"

#include <strings.h>

#include "Base/Core/Settings.h"
#include "Base/HTTP/DownloadLimit.h"
#include "Base/HTTP/ResponseSerialization.h"
#include "Platform/Foundation/AppFolders.h"
#include "Platform/Runtime/MainQueue.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <thread>

namespace qvt {

namespace fs = std::filesystem;
namespace json = boost::json;

namespace detail {

// The kind decides where the request body comes from (memory, a file, form parts) and where the
// answer goes: a download is written to a file, the others are gathered in memory.
enum class TransferKind { Data, Upload, Multipart, Download };

// Progress values travel to the main queue coalesced: at most one update is queued per transfer.
struct ProgressBox {
    // Guards all fields below. The box is held apart from the Transfer, so an update waiting on
    // the main queue keeps only the box alive and not the transfer with its curl handles.
    std::mutex mutex;
    ProgressBlock upload;
    ProgressBlock download;
    Progress up;
    Progress down;
    bool upDirty = false;
    bool downDirty = false;
    bool scheduled = false;
};

// The fields up to the progress box are filled before the task is resumed and are used by the
// network thread afterwards. curl keeps raw pointers to this object and into its request body and
// error buffer, so it must neither move nor die while its handle is in use; the engine's active
// table holds a reference for that time.
struct Transfer {
    std::uint64_t id = 0;
    TransferKind kind = TransferKind::Data;
    URLRequest request;
    URLSessionConfiguration configuration;
    fs::path uploadFile;
    std::optional<MultipartFormData> form;
    std::optional<QVTError> creationError;

    URLSession::DataCompletion dataCompletion;
    URLSession::DownloadDestination destination;
    URLSession::DownloadCompletion downloadCompletion;
    std::shared_ptr<ProgressBox> progress = std::make_shared<ProgressBox>();

    // Shared with the task object.
    mutable std::mutex mutex;
    URLSessionTask::State state = URLSessionTask::State::Suspended;
    std::optional<HTTPURLResponse> finalResponse;

    // Network thread only from here on.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::FILE* uploadStream = nullptr;
    std::FILE* downloadStream = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    long status = 0;
    HTTPHeaderFields responseHeaders;
    std::string body;
    std::optional<QVTError> abortError;  // set by a callback that stopped the transfer

    // Downloads.
    fs::path tempFile;
    std::string resumeFileName;      // from resume data
    std::int64_t resumeOffset = 0;   // bytes asked for with Range
    std::string resumeValidator;
    std::int64_t bodyBase = 0;       // bytes already in the file before this answer's body
    std::int64_t received = 0;       // bytes in the temporary file
    bool bodyStarted = false;
    bool discardBody = false;
    std::int64_t bodyCap = -1;       // most body bytes this answer may bring (-1: no cap)
    bool overCap = false;            // stopped at the cap: nothing of it is kept
    bool capIsAnnounced = false;     // the cap is the request's announced length, not the disk's room

    // Idle time-out on the replaceable clock.
    ClockPtr clock;
    Clock::TimerId timer = 0;
    TimeInterval lastActivity = 0;
    // -1 means nothing reported yet, so the first report passes even with zero bytes and does not
    // count as activity.
    std::int64_t lastUp = -1;
    std::int64_t lastDown = -1;

    // complete() and detach() set to null what they release, so this frees only what is left. The
    // easy handle goes first because it still refers to the form and the header list.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (mime) curl_mime_free(mime);
        if (headerList) curl_slist_free_all(headerList);
        if (uploadStream) std::fclose(uploadStream);
        if (downloadStream) std::fclose(downloadStream);
    }
};

namespace {

// Gives two digits per byte, so randomHex(8) is 16 characters long. The generator is one per
// thread and needs no lock.
std::string randomHex(int bytes) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const auto b = static_cast<unsigned>(rng() & 0xFF);
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

// Accepts the names prepareDownload makes: the prefix, at least one lower-case hex digit, the
// suffix. No slash or dot can stand in the middle, so a name taken from resume data stays inside
// the downloads folder.
bool isTempFileName(const std::string& name) {
    const std::string prefix = "QVTDownload-", suffix = ".tmp";
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lowercase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A zero byte counts too, since curl takes header lines as C strings and would cut the value
// there.
bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos; }

// The characters HTTP allows in a method or header name: visible ASCII without the separators
// listed here. Empty text is no token.
bool isToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7F || std::string("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string::npos)
            return false;
    return true;
}

bool isSecureAddress(const std::string& url) {
    return url.size() >= 8 && (url[0] | 0x20) == 'h' && (url[1] | 0x20) == 't' && (url[2] | 0x20) == 't' &&
           (url[3] | 0x20) == 'p' && (url[4] | 0x20) == 's' && url.compare(5, 3, "://") == 0;
}

QVTError transportError(std::int64_t code, const std::string& description, const std::string& url,
                        const std::string& detail = {}) {
    boost::json::object extra{{kQVTErrorFailingURLKey, urlWithoutQuery(url)}};
    if (!detail.empty()) extra[kQVTErrorDetailKey] = detail;
    return makeURLError(kQVTURLErrorDomain, code, description, std::move(extra));
}

// Folds curl's many codes into the fewer URLError codes callers test for. The text is fixed per
// code, while curl's own message goes along as the detail: the error buffer when curl filled it,
// else the general text for the code.
QVTError errorFromCurl(CURLcode code, const char* detail, const std::string& url) {
    struct Mapped {
        std::int64_t code;
        const char* text;
    };
    Mapped m{URLErrorUnknown, "An unknown error occurred."};
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: m = {URLErrorUnsupportedURL, "unsupported URL"}; break;
    case CURLE_URL_MALFORMAT: m = {URLErrorBadURL, "bad URL"}; break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: m = {URLErrorCannotFindHost, "A server with the specified hostname could not be found."}; break;
    case CURLE_COULDNT_CONNECT: m = {URLErrorCannotConnectToHost, "Could not connect to the server."}; break;
    case CURLE_OPERATION_TIMEDOUT: m = {URLErrorTimedOut, "The request timed out."}; break;
    case CURLE_PEER_FAILED_VERIFICATION:
        m = {URLErrorServerCertificateUntrusted, "The certificate for this server is invalid."};
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        m = {URLErrorSecureConnectionFailed, "An SSL error has occurred and a secure connection to the server cannot be made."};
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: m = {URLErrorNetworkConnectionLost, "The network connection was lost."}; break;
    case CURLE_TOO_MANY_REDIRECTS: m = {URLErrorHTTPTooManyRedirects, "too many HTTP redirects"}; break;
    case CURLE_WEIRD_SERVER_REPLY: m = {URLErrorBadServerResponse, "The server returned a bad response."}; break;
    case CURLE_BAD_CONTENT_ENCODING: m = {URLErrorCannotDecodeRawData, "cannot decode raw data"}; break;
    case CURLE_WRITE_ERROR: m = {URLErrorCannotWriteToFile, "The file could not be written."}; break;
    case CURLE_READ_ERROR: m = {URLErrorCannotOpenFile, "The file could not be read."}; break;
    case CURLE_ABORTED_BY_CALLBACK: m = {URLErrorCancelled, "cancelled"}; break;
    default: break;
    }
    return transportError(m.code, m.text, url, detail && *detail ? detail : curl_easy_strerror(code));
}

// Needs the easy handle, so it must run before complete() cleans that up. With redirects, the
// address is the last one curl reached, and the header fields are those of the last answer, since
// onHeader starts afresh at each status line.
HTTPURLResponse makeResponse(Transfer& t) {
    HTTPURLResponse r;
    r.URL = t.request.URL;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // Falls back to the status onHeader read when curl reports none.
    r.statusCode = code ? code : t.status;
    char* effective = nullptr;
    if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective && *effective)
        r.URL = effective;
    r.allHeaderFields = t.responseHeaders;
    if (auto type = r.allHeaderFields.value("Content-Type")) {
        const auto semi = type->find(';');
        // `text/html; Charset="UTF-8"` gives the type "text/html" and the encoding name "utf-8":
        // both are put in lower case, and the quotes are taken off.
        std::string mime = lowercase(trim(type->substr(0, semi)));
        if (!mime.empty()) r.MIMEType = mime;
        if (semi != std::string::npos) {
            std::string params = lowercase(type->substr(semi));
            const auto cs = params.find("charset=");
            if (cs != std::string::npos) {
                std::string charset = trim(params.substr(cs + 8));
                charset = charset.substr(0, charset.find(';'));
                if (!charset.empty() && charset.front() == '"') charset = charset.substr(1, charset.find('"', 1) - 1);
                if (!charset.empty()) r.textEncodingName = charset;
            }
        }
    }
    // For a part of a file, the expected length is that of the whole: "bytes 100-999/1000" gives
    // 1000, not the 900 bytes of this answer. A total of "*" is no number and leaves the field as
    // it was.
    if (auto range = r.allHeaderFields.value("Content-Range"); range && r.statusCode == 206) {
        const auto slash = range->rfind('/');
        if (slash != std::string::npos) {
            try {
                r.expectedContentLength = std::stoll(range->substr(slash + 1));
            } catch (...) {
            }
        }
    } else if (auto length = r.allHeaderFields.value("Content-Length")) {
        try {
            r.expectedContentLength = std::stoll(*length);
        } catch (...) {
        }
    }
    return r;
}

// "bytes 100-999/1000" → 100.
std::optional<std::int64_t> contentRangeStart(const std::string& value) {
    const auto space = value.find(' ');
    const auto dash = value.find('-');
    if (space == std::string::npos || dash == std::string::npos || dash < space) return std::nullopt;
    try {
        return std::stoll(value.substr(space + 1, dash - space - 1));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> validatorOf(const HTTPHeaderFields& headers) {
    // Weak tags ("W/…") are passed over because If-Range needs a strong validator: a weak one may
    // stay the same while the bytes change, and two different files would be spliced together.
    if (auto etag = headers.value("ETag"); etag && !etag->empty() && etag->rfind("W/", 0) != 0) return etag;
    if (auto modified = headers.value("Last-Modified"); modified && !modified->empty()) return modified;
    return std::nullopt;
}

}  // namespace

// The network thread: one curl multi handle whose connection cache every session shares.
class Engine final : public Executor, public std::enable_shared_from_this<Engine> {
public:
    static std::shared_ptr<Engine> shared() {
        // Pending tasks and timers hold the engine too, so dropping the static reference at exit
        // is not enough: the thread must stop before the TLS library's exit handlers tear it down.
        struct Owner {
            std::shared_ptr<Engine> engine;
            ~Owner() { engine->stop(); }
        };
        // The main queue is created before the engine, so at exit the engine is stopped while the
        // main queue still exists. The thread takes a raw pointer: a shared one would keep the
        // engine alive from inside its own loop.
        static Owner owner{[] {
            MainQueue::shared();  // outlives the engine
            auto e = std::shared_ptr<Engine>(new Engine());
            e->thread_ = std::thread([raw = e.get()] { raw->loop(); });
            return e;
        }()};
        return owner.engine;
    }

    ~Engine() override {
        stop();
        for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_, easy);
        active_.clear();
        curl_multi_cleanup(multi_);
    }

    // May be called from any thread. Once the engine is stopping, the task is dropped without a
    // word, so a transfer resumed after that gets no completion.
    void post(Task task) override {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // Tasks already waiting have woken the loop, which takes every waiting task at once.
            wake = tasks_.empty();
            tasks_.push_back(std::move(task));
        }
        if (wake) curl_multi_wakeup(multi_);
    }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
    const std::string& name() const override { return name_; }

    // Sets the flag before waking the loop, so the loop sees it on its next turn. A second call
    // finds the thread no longer joinable and returns.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        if (!thread_.joinable()) return;
        if (isCurrent()) {
            thread_.detach();  // the last reference went away inside one of our own tasks
            return;
        }
        thread_.join();
        // Declared outside the lock, so the tasks are destroyed after the mutex is free; their
        // destructors may release engine references or run code that posts again.
        std::deque<Task> dropped;  // tasks hold the engine: drop them to break the cycle
        {
            std::lock_guard lock(mutex_);
            dropped.swap(tasks_);
        }
    }

    void start(std::shared_ptr<Transfer> t) {
        post([self = shared_from_this(), t = std::move(t)] { self->begin(t); });
    }

    void cancel(std::shared_ptr<Transfer> t, std::function<void(std::optional<std::string>)> resumeBlock) {
        post([self = shared_from_this(), t = std::move(t), block = std::move(resumeBlock)]() mutable {
            self->cancelNow(t, std::move(block));
        });
    }

private:
    Engine() {
        // curl's global set-up must be done once, before any handle is made.
        static std::once_flag once;
        std::call_once(once, [] {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            // The crypto library builds its algorithm tables on the first fetch of any algorithm
            // (about half a millisecond): here, rather than in a class's first signed request or
            // first TLS handshake.
            EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
        });
        multi_ = curl_multi_init();
        // A room's join asks its service several things at once while its reports go out to the same
        // host: none of them waits for a free connection.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 12L);
        // Idle connections stay open for the next requests (a round trip less each); curl's own pool
        // size follows the transfers running at the moment and would close them between bursts.
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
    }

    void loop() {
        for (;;) {
            std::deque<Task> batch;
            {
                // Takes the whole queue in one swap and runs it without the lock, so a task may
                // post further tasks. They wait for the next turn.
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                batch.swap(tasks_);
            }
            for (auto& task : batch) task();
            batch.clear();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = active_.find(msg->easy_handle);
                if (it == active_.end()) continue;
                // A copy, not a reference: finish() erases this table entry, and the transfer must
                // outlive that. The result is likewise passed by value, since curl's message is no
                // longer valid once its handle is removed.
                auto t = it->second;
                finish(t, msg->data.result);
            }
            // Sleeps until a socket is ready, post() or stop() wakes it, or a second has passed.
            // curl shortens the wait itself when one of its own timers is due earlier.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    // ---- starting ----

    void begin(const std::shared_ptr<Transfer>& t) {
        {
            std::lock_guard lock(t->mutex);
            if (t->state != URLSessionTask::State::Running) return;  // cancelled before it started
        }
        // A request that could not be built fails here and not in the call that made the task, so
        // its error comes like any other: on the main queue, after resume().
        if (t->creationError) {
            complete(t, HTTPURLResponse{}, *t->creationError, {});
            return;
        }
        if (auto error = setUp(*t)) {
            complete(t, HTTPURLResponse{}, *error, {});
            return;
        }
        t->clock = currentClock();
        t->lastActivity = t->clock->now();
        // Entered before the handle is added, because loop() finds the transfer of a finished
        // handle through this table. The entry also keeps alive the Transfer that curl's callbacks
        // point to.
        active_[t->easy] = t;
        curl_multi_add_handle(multi_, t->easy);
        armTimeout(t);
    }

    // Fills a new easy handle from the transfer. On an error the handle, form and streams made so
    // far stay in the transfer, and complete() or the destructor releases them.
    std::optional<QVTError> setUp(Transfer& t) {
        CURL* easy = curl_easy_init();
        if (!easy) return transportError(URLErrorUnknown, "An unknown error occurred.", t.request.URL, "curl_easy_init");
        t.easy = easy;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_URL, t.request.URL.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // A secure request is never redirected to plain http: its headers and body would go in clear.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, isSecureAddress(t.request.URL) ? "https" : "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        // The session's own certificate bundle goes before the setting; without either, curl keeps
        // its default.
        const std::string caBundle = t.configuration.caBundle ? t.configuration.caBundle->string()
                                                               : Settings::value("HTTP_CA_BUNDLE", "");
        if (!caBundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle.c_str());

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        // curl calls the progress function only when this is off.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        // Downloads stay uncompressed so a byte range means the same bytes on every attempt.
        if (t.kind != TransferKind::Download) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

        const std::string& method = t.request.HTTPMethod;
        switch (t.kind) {
        case TransferKind::Data:
        case TransferKind::Download:
            if (method == "GET") {
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            } else if (method == "HEAD") {
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            } else {
                // A custom verb changes only the word in the request line. A POST always gets a
                // body, even one of zero bytes; other methods such as DELETE get one only when
                // there is something to send.
                if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
                if (method == "POST" || !t.request.HTTPBody.empty()) {
                    // The size is given because the body may hold zero bytes, at which curl would
                    // otherwise stop counting. curl does not copy the data, so HTTPBody must stay
                    // unchanged until the transfer ends.
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.HTTPBody.size()));
                    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.request.HTTPBody.data());
                }
            }
            break;
        case TransferKind::Upload: {
            std::error_code ec;
            // A missing file, or a folder, is told apart from a file that exists but cannot be
            // opened or measured; the two get different error codes.
            if (!fs::is_regular_file(t.uploadFile, ec))
                return transportError(URLErrorFileDoesNotExist, "The requested file does not exist.", t.request.URL,
                                      t.uploadFile.filename().string());
            t.uploadStream = std::fopen(t.uploadFile.c_str(), "rb");
            const auto size = fs::file_size(t.uploadFile, ec);
            if (!t.uploadStream || ec)
                return transportError(URLErrorCannotOpenFile, "The file could not be read.", t.request.URL,
                                      t.uploadFile.filename().string());
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Engine::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &t);
            // PUT uses curl's upload mode, and the other methods use POST with the verb changed
            // where needed. Both read the body through onRead, and the size set here is the length
            // curl announces.
            if (method == "PUT") {
                curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
                curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
            } else {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
                if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
            break;
        }
        case TransferKind::Multipart: {
            // The transfer owns the form, which must stay until the easy handle is gone.
            t.mime = curl_mime_init(easy);
            for (const auto& part : t.form->parts()) {
                curl_mimepart* p = curl_mime_addpart(t.mime);
                curl_mime_name(p, part.name.c_str());
                std::error_code ec;
                // When the file is missing or curl cannot use it, the part is still sent, with the
                // data held in the part itself. curl reads a usable file while sending, so it
                // never lies in memory whole.
                if (part.file && fs::is_regular_file(*part.file, ec) && curl_mime_filedata(p, part.file->c_str()) == CURLE_OK) {
                    // filedata names the part after the path; the caller's name wins below.
                } else {
                    curl_mime_data(p, part.data.data(), part.data.size());
                }
                // Without a name of its own, the part loses the one curl took from the path, so no
                // local file name is sent.
                if (part.fileName) curl_mime_filename(p, part.fileName->c_str());
                else curl_mime_filename(p, nullptr);
                if (part.mimeType) curl_mime_type(p, part.mimeType->c_str());
            }
            curl_easy_setopt(easy, CURLOPT_MIMEPOST, t.mime);
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            // Removed so that curl writes its own field, which names the boundary it chose between
            // the parts. It must happen before the header list is built below.
            t.request.allHTTPHeaderFields.remove("Content-Type");
            break;
        }
        }

        // Must come before the header list, since it removes and sets the Range and If-Range
        // fields.
        if (t.kind == TransferKind::Download) prepareDownload(t);

        for (const auto& [name, value] : t.request.allHTTPHeaderFields.fields()) {
            // curl reads "Name:" with nothing after it as an order to leave the field out; "Name;"
            // is its way to send a field with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // No 100-continue round trip before bodies.
        if (!t.request.allHTTPHeaderFields.contains("Expect")) t.headerList = curl_slist_append(t.headerList, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
        return std::nullopt;
    }

    // Picks the temporary file and decides whether to continue an earlier one. Afterwards
    // resumeOffset is above zero exactly when a Range field is sent, and startDownloadBody relies
    // on this to judge a 206 answer.
    void prepareDownload(Transfer& t) {
        const fs::path folder = URLSession::downloadsInProgressFolder();
        AppFolders::ensure(folder);
        // Range fields in the request itself are dropped: the range has to match the file on disk,
        // so it is set only here.
        t.request.allHTTPHeaderFields.remove("Range");
        t.request.allHTTPHeaderFields.remove("If-Range");
        if (!t.resumeFileName.empty() && isTempFileName(t.resumeFileName)) {
            const fs::path previous = folder / t.resumeFileName;
            std::error_code ec;
            const auto size = fs::is_regular_file(previous, ec) ? fs::file_size(previous, ec) : 0;
            // A file may hold more than was recorded and is then cut back: with 500 bytes recorded
            // and 620 in the file, it is cut to 500 and "bytes=500-" is asked for. A shorter file
            // is useless and is removed below.
            if (!ec && t.resumeOffset > 0 && static_cast<std::int64_t>(size) >= t.resumeOffset) {
                fs::resize_file(previous, static_cast<std::uintmax_t>(t.resumeOffset), ec);
                if (!ec) {
                    t.tempFile = previous;
                    t.received = t.resumeOffset;
                    t.bodyBase = t.resumeOffset;
                    t.request.setValue("bytes=" + std::to_string(t.resumeOffset) + "-", "Range");
                    // With If-Range, a server whose file has changed answers 200 with the whole of
                    // it instead of the rest, and startDownloadBody then begins the file again.
                    if (!t.resumeValidator.empty()) t.request.setValue(t.resumeValidator, "If-Range");
                    return;
                }
            }
            fs::remove(previous, ec);
        }
        // Nothing usable to continue from: start over.
        t.resumeOffset = 0;
        t.tempFile = folder / ("QVTDownload-" + randomHex(8) + ".tmp");
    }

    // ---- curl callbacks (network thread) ----

    static void touch(Transfer& t) {
        if (t.clock) t.lastActivity = t.clock->now();
    }

    // Called once per header line. Returning anything but the line's length makes curl stop;
    // abortError, set before that, is what finish() reports instead of curl's general write error.
    static size_t onHeader(char* buffer, size_t size, size_t count, void* userdata) {
        auto& t = *static_cast<Transfer*>(userdata);
        const size_t length = size * count;
        touch(t);
        std::string line(buffer, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line begins a new answer, so the fields of a redirect or an interim
            // answer are dropped and only the last answer's remain.
            t.responseHeaders = HTTPHeaderFields();
            const auto space = line.find(' ');
            // "HTTP/1.1 404 Not Found" is read from just after the first space, and the number
            // ends at the next one: 404.
            t.status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
        } else if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
            const std::string name = trim(line.substr(0, colon));
            const std::string value = trim(line.substr(colon + 1));
            // Looks at redirects while their fields arrive, that is, before curl opens the next
            // connection, so nothing is sent to a refused address. This test comes first and gives
            // the more exact error when both would apply.
            if (t.status >= 300 && t.status < 400 && isDowngradingRedirect(t, name, value)) {
                t.abortError = transportError(URLErrorAppTransportSecurityRequiresSecureConnection,
                                              "The secure request was redirected to an insecure (http) address; "
                                              "the redirect was refused.",
                                              t.request.URL);
                return 0;
            }
            if (t.status >= 300 && t.status < 400 && leavesOriginWithCredentials(t, name, value)) {
                t.abortError = transportError(URLErrorHTTPTooManyRedirects,
                                              "The request carries credentials and was redirected to another "
                                              "origin; the redirect was refused.",
                                              t.request.URL);
                return 0;
            }
            t.responseHeaders.addValue(value, name);
        }
        return length;
    }

    // The user's credentials (the authorisation and token headers, cookies) belong to the origin
    // they were given for: a redirect elsewhere would hand them to another host.
    static bool carriesCredentials(const URLRequest& request) {
        // Names are compared in lower case, and "token" may stand anywhere in the name, so
        // "X-Access-Token" counts as well.
        for (const auto& [field, value] : request.allHTTPHeaderFields.fields()) {
            std::string lower(field);
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" ||
                lower == "appsign" || lower.find("token") != std::string::npos)
                return true;
        }
        return false;
    }

    // "scheme://host:port" in lower case with the scheme's port filled in; none for what does not parse.
    static std::optional<std::string> originOf(const boost::urls::url_view& url) {
        if (!url.has_scheme() || url.host().empty()) return std::nullopt;
        std::string scheme(url.scheme());
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string host(url.encoded_host());
        for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Filling in the port makes an address with ":443" and one without it the same https
        // origin.
        std::string port = url.has_port() ? std::string(url.port()) : (scheme == "https" ? "443" : "80");
        return scheme + "://" + host + ":" + port;
    }

    // Answers true, which refuses the redirect, whenever one of the addresses cannot be parsed or
    // resolved. A request without credentials may go anywhere.
    static bool leavesOriginWithCredentials(Transfer& t, const std::string& name, const std::string& location) {
        if (name.size() != 8 || strncasecmp(name.c_str(), "location", 8) != 0) return false;
        if (!carriesCredentials(t.request)) return false;
        const auto original = boost::urls::parse_uri(t.request.URL);
        if (!original) return true;
        char* current = nullptr;
        // A relative Location counts from the address of the current hop, but the result is
        // compared with the origin of the first request. "/z" therefore stays within the origin,
        // while another host, scheme or port leaves it.
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
        // The views below point into these texts.
        const std::string currentText = current ? std::string(current) : t.request.URL;
        const auto base = boost::urls::parse_uri(currentText);
        const auto reference = boost::urls::parse_uri_reference(location);
        if (!base || !reference) return true;
        boost::urls::url target;
        if (!boost::urls::resolve(*base, *reference, target)) return true;
        const auto from = originOf(*original);
        const auto to = originOf(target);
        return !from || !to || *from != *to;
    }

    // A redirect from an https address to a plain http one: its headers and body would go in clear.
    static bool isDowngradingRedirect(Transfer& t, const std::string& name, const std::string& location) {
        if (name.size() != 8 || strncasecmp(name.c_str(), "location", 8) != 0) return false;
        // "https:" fails this test at its fifth character, and a relative address has no scheme
        // and keeps that of the current hop.
        if (location.size() < 5 || strncasecmp(location.c_str(), "http:", 5) != 0) return false;
        char* current = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
        // Asks about the current hop, so a chain that has moved from http to https may not go
        // back.
        return isSecureAddress(current ? std::string(current) : t.request.URL);
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* userdata) {
        auto& t = *static_cast<Transfer*>(userdata);
        const size_t length = size * count;
        touch(t);
        // Error answers are gathered too; judging the status is left to the completion.
        if (t.kind != TransferKind::Download) {
            t.body.append(data, length);
            return length;
        }
        // The file is opened only when the first body bytes come. By then redirects are done and
        // the status and header fields are those of the final answer.
        if (!t.bodyStarted) {
            t.bodyStarted = true;
            if (!startDownloadBody(t)) return 0;
        }
        // Claims the bytes as taken, so the transfer runs to its normal end and finish() can
        // report the status.
        if (t.discardBody) return length;
        // Counts only this answer's bytes. With 400 bytes from before, 900 in the file and a cap
        // of 600, a block of 100 still fits (500 + 100), while one of 101 is refused before any of
        // it is written.
        if (t.bodyCap >= 0 && t.received - t.bodyBase + static_cast<std::int64_t>(length) > t.bodyCap) {
            refuseOverCap(t);
            return 0;
        }
        if (std::fwrite(data, 1, length, t.downloadStream) != length) {
            t.abortError = transportError(URLErrorCannotWriteToFile, "The file could not be written.", t.request.URL);
            return 0;
        }
        t.received += static_cast<std::int64_t>(length);
        return length;
    }

    // Decides where this answer's body goes: nowhere for a failed status, to the end of the kept
    // file for a fitting 206, into a fresh file for any other success. Answering false stops the
    // transfer, with abortError set.
    static bool startDownloadBody(Transfer& t) {
        if (!isAcceptableStatusCode(t.status)) {
            t.discardBody = true;  // fails after the transfer, with the status
            return true;
        }
        const char* mode = "wb";
        // prepareDownload had set this to the resumed size. It goes back to zero because an answer
        // with the whole file starts again at the first byte.
        t.bodyBase = 0;
        if (t.status == 206) {
            const auto start = contentRangeStart(t.responseHeaders.value("Content-Range").value_or(""));
            // A part is taken only if it was asked for and starts exactly where the file ends;
            // otherwise the file would have a gap or a repeated stretch.
            if (t.resumeOffset == 0 || !start || *start != t.resumeOffset) {
                t.abortError = transportError(URLErrorBadServerResponse, "The server returned a bad response.",
                                              t.request.URL, "unexpected Content-Range");
                return false;
            }
            mode = "ab";
            t.bodyBase = t.resumeOffset;
        }
        // The answer may bring no more than the setting and the disk allow; a length it announces is
        // checked now, one it does not is counted in onWrite.
        std::error_code spaceError;
        const auto space = fs::space(t.tempFile.parent_path(), spaceError);
        // When the free space cannot be read, the disk sets no limit. A setting of 0, or one that
        // is no number, sets none either.
        std::uint64_t cap = spaceError ? std::numeric_limits<std::uint64_t>::max() : space.available;
        const auto setting = std::strtoull(Settings::value(kQVTDownloadMaxBytesSetting, "0").c_str(), nullptr, 10);
        if (setting > 0) cap = std::min<std::uint64_t>(cap, setting);
        // Brings the unsigned value into the signed range before the cast; a negative cap would
        // read as no cap.
        cap = std::min<std::uint64_t>(cap, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        t.bodyCap = static_cast<std::int64_t>(cap);
        // The entity may not outgrow the length announced for it before.
        if (const auto most = t.request.maximumContentLength; most >= 0) {
            // With 1000 bytes announced and 400 in the file, this answer may bring 600. If the
            // file already holds all of them the cap is 0, and the first byte is refused.
            const auto left = std::max<std::int64_t>(most - t.bodyBase, 0);
            if (left < t.bodyCap) {
                t.bodyCap = left;
                t.capIsAnnounced = true;
            }
        }
        if (const auto announced = announcedBodyLength(t); announced && *announced > t.bodyCap) {
            refuseOverCap(t);
            return false;
        }
        // "wb" empties a file kept from an earlier attempt, which is right when the server sends
        // the whole again; "ab" writes on after the kept bytes.
        t.downloadStream = std::fopen(t.tempFile.c_str(), mode);
        if (!t.downloadStream) {
            t.abortError = transportError(URLErrorCannotCreateFile, "The file could not be created.", t.request.URL);
            return false;
        }
        t.received = t.bodyBase;
        return true;
    }

    // The body length this answer announces (Content-Length without chunked coding), if any.
    static std::optional<std::int64_t> announcedBodyLength(Transfer& t) {
        const auto coding = lowercase(t.responseHeaders.value("Transfer-Encoding").value_or(""));
        if (coding.find("chunked") != std::string::npos) return std::nullopt;
        const auto length = t.responseHeaders.value("Content-Length");
        if (!length || length->empty()) return std::nullopt;
        char* end = nullptr;
        errno = 0;
        // The whole text must be a number in range: "12abc", a negative value or an overflow
        // counts as no announcement, and the bytes are then counted as they come.
        const long long value = std::strtoll(length->c_str(), &end, 10);
        if (errno || value < 0 || !end || *end) return std::nullopt;
        return value;
    }

    static void refuseOverCap(Transfer& t) {
        // Keeps resumeDataFor from offering this file again, so attachResumeDataOrDiscard deletes
        // it.
        t.overCap = true;
        if (t.capIsAnnounced) {
            t.abortError = transportError(URLErrorBadServerResponse, "The server sent more than the length it announced.",
                                          t.request.URL, "announced " + std::to_string(t.request.maximumContentLength) + " bytes");
            return;
        }
        t.abortError = transportError(URLErrorDataLengthExceedsMaximum,
                                      "The download is larger than the space left for it; it was stopped.",
                                      t.request.URL, "limit " + std::to_string(t.bodyCap) + " bytes");
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* userdata) {
        auto& t = *static_cast<Transfer*>(userdata);
        touch(t);
        const size_t n = std::fread(buffer, 1, size * count, t.uploadStream);
        // A read of zero bytes means the end of the file to curl, so an error must be told apart,
        // or a shortened body would pass for a whole one.
        if (n == 0 && std::ferror(t.uploadStream)) return CURL_READFUNC_ABORT;
        return n;
    }

    static int onProgress(void* userdata, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
        auto& t = *static_cast<Transfer*>(userdata);
        report(t, dlTotal, dlNow, ulTotal, ulNow);
        // Zero lets the transfer go on; curl would abort on other values.
        return 0;
    }

    // Turns curl's counts into progress values and notes activity for the time-out. Runs on the
    // network thread, both from the progress callback and once more from finalProgress.
    static void report(Transfer& t, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
        const std::int64_t downDone = t.bodyBase + dlNow;
        const std::int64_t upDone = ulNow;
        if (downDone == t.lastDown && upDone == t.lastUp) return;
        // curl calls this at intervals even when nothing moves, so only a changed count is
        // activity. Otherwise a stalled transfer would never time out.
        if ((t.lastDown >= 0 && downDone != t.lastDown) || (t.lastUp >= 0 && upDone != t.lastUp)) touch(t);
        auto box = t.progress;
        bool post = false;
        {
            std::lock_guard lock(box->mutex);
            if (upDone != t.lastUp && box->upload) {
                box->up = {upDone, ulTotal > 0 ? static_cast<std::int64_t>(ulTotal) : -1};
                box->upDirty = true;
            }
            if (downDone != t.lastDown && box->download) {
                // Counts for the whole file: with 400 bytes from before, 100 new and 600 in this
                // answer, it reports 500 of 1000. A total that curl does not know becomes -1.
                box->down = {downDone, dlTotal > 0 ? t.bodyBase + static_cast<std::int64_t>(dlTotal) : -1};
                box->downDirty = true;
            }
            // If an update is waiting already, it will pick up the values just written, so a fast
            // transfer cannot flood the main queue.
            if ((box->upDirty || box->downDirty) && !box->scheduled) {
                box->scheduled = true;
                post = true;
            }
        }
        t.lastDown = downDone;
        t.lastUp = upDone;
        if (post) MainQueue::shared()->post([box] { deliverProgress(box); });
    }

    static void deliverProgress(const std::shared_ptr<ProgressBox>& box) {
        std::optional<Progress> up, down;
        ProgressBlock upload, download;
        {
            // Takes the values and blocks under the lock and calls them after it, so a slow block
            // does not hold up the network thread. `scheduled` is cleared here, so a value that
            // arrives while the blocks run gets a new update.
            std::lock_guard lock(box->mutex);
            box->scheduled = false;
            if (box->upDirty) up = box->up;
            if (box->downDirty) down = box->down;
            box->upDirty = box->downDirty = false;
            upload = box->upload;
            download = box->download;
        }
        if (up && upload) upload(*up);
        if (down && download) download(*down);
    }

    // ---- time-outs ----

    void armTimeout(const std::shared_ptr<Transfer>& t) {
        // The limit is on silence, not on the whole transfer; without a positive value it is 60
        // seconds. The timer holds the transfer only weakly, so a waiting timer does not keep a
        // finished one alive.
        const TimeInterval limit = t->request.timeoutInterval > 0 ? t->request.timeoutInterval : 60;
        std::weak_ptr<Transfer> weak = t;
        t->timer = t->clock->schedule(t->lastActivity + limit, shared_from_this(), [self = shared_from_this(), weak] {
            if (auto t = weak.lock()) self->checkTimeout(t);
        });
    }

    void checkTimeout(const std::shared_ptr<Transfer>& t) {
        t->timer = 0;
        // The transfer may have ended while this check waited its turn on the network thread.
        if (!t->easy || !active_.count(t->easy)) return;
        const TimeInterval limit = t->request.timeoutInterval > 0 ? t->request.timeoutInterval : 60;
        // Activity does not move the timer; it is looked at only here. With a limit of 60 and the
        // last byte at 100, the timer fires at 160. If a byte came at 130, only 30 seconds were
        // silent, and it is set again for 190.
        if (t->clock->now() - t->lastActivity >= limit) {
            finishWithError(t, transportError(URLErrorTimedOut, "The request timed out.", t->request.URL));
        } else {
            armTimeout(t);
        }
    }

    // ---- ending ----

    void detach(const std::shared_ptr<Transfer>& t) {
        // Takes the transfer out of everything that could call it again, but leaves the easy
        // handle alive, because makeResponse still asks it for the status and address.
        if (t->timer && t->clock) t->clock->cancel(t->timer);
        t->timer = 0;
        if (t->easy && active_.erase(t->easy)) curl_multi_remove_handle(multi_, t->easy);
        // Closing writes out what is still buffered. It has to happen before the file is renamed
        // or offered for resuming, or bytes counted in `received` could be missing from it.
        if (t->downloadStream) {
            std::fclose(t->downloadStream);
            t->downloadStream = nullptr;
        }
        if (t->uploadStream) {
            std::fclose(t->uploadStream);
            t->uploadStream = nullptr;
        }
    }

    // A short transfer can end between two progress calls, so the closing counts are read from the
    // handle to report the last state.
    static void finalProgress(Transfer& t) {
        curl_off_t dlNow = 0, dlTotal = 0, ulNow = 0, ulTotal = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_DOWNLOAD_T, &dlNow);
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &dlTotal);
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &ulNow);
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &ulTotal);
        report(t, dlTotal, dlNow, ulTotal, ulNow);
    }

    // The order matters: the final counts come first, then detach() closes the files, and the
    // response is read while the easy handle still exists.
    void finish(const std::shared_ptr<Transfer>& t, CURLcode result) {
        finalProgress(*t);
        detach(t);
        HTTPURLResponse response = makeResponse(*t);
        std::optional<QVTError> error;
        // What a callback noted goes before curl's result, which would only say that a callback
        // stopped the transfer.
        if (t->abortError) error = t->abortError;
        else if (result == CURLE_UNSUPPORTED_PROTOCOL && isSecureAddress(t->request.URL))
            // The only protocol a secure request can meet and not follow is a redirect to plain http.
            error = transportError(URLErrorAppTransportSecurityRequiresSecureConnection,
                                   "The secure request was redirected to an insecure (http) address; the redirect "
                                   "was refused.",
                                   t->request.URL, t->errorBuffer);
        else if (result != CURLE_OK) error = errorFromCurl(result, t->errorBuffer, t->request.URL);

        if (t->kind != TransferKind::Download) {
            complete(t, response, error, {});
            return;
        }
        std::optional<fs::path> stored;
        // A download's status is judged here, because its completion gets a file and no body to
        // judge.
        if (!error && !isAcceptableStatusCode(response.statusCode)) error = unacceptableStatusError(response, {});
        if (!error) {
            std::error_code ec;
            if (!t->bodyStarted) {  // an empty body: still a file
                if (std::FILE* f = std::fopen(t->tempFile.c_str(), "wb")) std::fclose(f);
            }
            QVTError refusal = transportError(URLErrorCannotCreateFile, "The file could not be created.", response.URL);
            // Called here on the network thread, unlike the completion blocks. When it answers no
            // path, `refusal`, as it stands after the call, becomes the download's error.
            auto destination = t->destination ? t->destination(response, refusal) : std::nullopt;
            if (!destination) {
                error = refusal;
            } else {
                fs::create_directories(destination->parent_path(), ec);
                // A folder that could not be made shows up as a failed rename, so its own error is
                // not looked at.
                ec.clear();
                // rename replaces the target itself (never a file a link points at).
                fs::rename(t->tempFile, *destination, ec);
                if (ec) {
                    error = transportError(URLErrorCannotCreateFile, "The file could not be moved to its destination.",
                                           response.URL, ec.message());
                } else {
                    stored = *destination;
                }
            }
            // No resume data is made in this case, so nothing could find the file again.
            if (!stored) fs::remove(t->tempFile, ec);
        } else {
            attachResumeDataOrDiscard(*t, response, *error);
        }
        complete(t, response, error, stored);
    }

    // Resume data for what the temporary file holds, when the server can continue it: a validator to
    // send with If-Range, and byte ranges.
    static std::optional<std::string> resumeDataFor(Transfer& t, const HTTPURLResponse& response) {
        // Nothing can be continued when the answer was an error page, when it went over its cap,
        // or when the file is empty.
        if (t.kind != TransferKind::Download || t.discardBody || t.overCap || t.received <= 0) return std::nullopt;
        std::optional<std::string> validator;
        std::string url;
        if (t.bodyStarted) {
            if (response.statusCode != 200 && response.statusCode != 206) return std::nullopt;
            validator = validatorOf(response.allHeaderFields);
            // A 206 may leave the validator out. The one sent with If-Range still holds then,
            // since the server has just confirmed it by sending a part.
            if (!validator && response.statusCode == 206 && !t.resumeValidator.empty()) validator = t.resumeValidator;
            const auto ranges = lowercase(response.allHeaderFields.value("Accept-Ranges").value_or(""));
            // A 200 must say that it takes byte ranges; a 206 has shown it by answering one.
            if (response.statusCode == 200 && ranges.find("bytes") == std::string::npos) return std::nullopt;
            // The address after redirects, so a resumed download goes straight to where the bytes
            // came from.
            url = response.URL;
        } else {
            // This attempt brought nothing new: what the earlier attempts stored still holds.
            if (t.resumeOffset <= 0 || t.resumeValidator.empty()) return std::nullopt;
            validator = t.resumeValidator;
            url = t.request.URL;
        }
        if (!validator) return std::nullopt;
        json::object data;
        data["url"] = url;
        json::array headers;
        for (const auto& [name, value] : t.request.allHTTPHeaderFields.fields()) {
            // prepareDownload sets both anew from the size and validator stored below.
            if (equalsIgnoringCase(name, "Range") || equalsIgnoringCase(name, "If-Range")) continue;
            headers.push_back(json::array{json::string(name), json::string(value)});
        }
        data["headers"] = std::move(headers);
        data["timeoutInterval"] = t.request.timeoutInterval;
        if (t.request.maximumContentLength >= 0) data["maximumContentLength"] = t.request.maximumContentLength;
        // Only the name is stored; prepareDownload looks for it in the current downloads folder.
        data["file"] = t.tempFile.filename().string();
        // Counts everything in the file, earlier attempts included, so it is the offset to go on
        // from.
        data["received"] = t.received;
        data["validator"] = *validator;
        return json::serialize(data);
    }

    static void attachResumeDataOrDiscard(Transfer& t, const HTTPURLResponse& response, QVTError& error) {
        // Either the error carries the data that names the temporary file, or the file is deleted.
        // A partial file that nobody could find again is not left behind.
        if (auto data = resumeDataFor(t, response)) {
            error = errorAddingUserInfo(error, kQVTURLSessionDownloadTaskResumeData, json::string(*data));
        } else if (!t.tempFile.empty()) {
            std::error_code ec;
            fs::remove(t.tempFile, ec);
        }
    }

    // Ends a transfer that curl itself has not ended, as the time-out does. A download that went
    // silent still offers resume data for what it has stored.
    void finishWithError(const std::shared_ptr<Transfer>& t, QVTError error) {
        detach(t);
        HTTPURLResponse response = makeResponse(*t);
        if (t->kind == TransferKind::Download) attachResumeDataOrDiscard(*t, response, error);
        complete(t, response, error, {});
    }

    // Runs on the network thread, so it cannot overlap with finish(). A task that was never
    // resumed is completed as cancelled as well, and a later resume() then does nothing.
    void cancelNow(const std::shared_ptr<Transfer>& t, std::function<void(std::optional<std::string>)> block) {
        auto cancelled = transportError(URLErrorCancelled, "cancelled", t->request.URL);
        const bool active = t->easy && active_.count(t->easy);
        {
            std::lock_guard lock(t->mutex);
            // Too late to cancel: the outcome is already on its way, and the block still gets its
            // one call, with no data.
            if (t->state == URLSessionTask::State::Completed) {
                if (block) MainQueue::shared()->post([block = std::move(block)] { block(std::nullopt); });
                return;
            }
        }
        std::optional<std::string> resumeData;
        HTTPURLResponse response;
        if (active) {
            detach(t);
            response = makeResponse(*t);
            // The data goes to the block and also into the error, so a caller of plain cancel()
            // finds it there too.
            if (block) resumeData = resumeDataFor(*t, response);
            attachResumeDataOrDiscard(*t, response, cancelled);
        }
        // Posted before complete() posts the completion, so the resume block is queued ahead of
        // it.
        if (block) MainQueue::shared()->post([block = std::move(block), resumeData] { block(resumeData); });
        complete(t, response, cancelled, {});
    }

    // Hands the outcome to the main queue; the task's blocks leave the network thread with it.
    void complete(const std::shared_ptr<Transfer>& t, HTTPURLResponse response, std::optional<QVTError> error,
                  std::optional<fs::path> file) {
        // The handle goes on this thread: nothing else may touch curl while the multi handle runs.
        if (t->easy) curl_easy_cleanup(t->easy);
        if (t->mime) curl_mime_free(t->mime);
        if (t->headerList) curl_slist_free_all(t->headerList);
        // Set to null so that the destructor does not free them again and a late checkTimeout sees
        // that the transfer is over.
        t->easy = nullptr;
        t->mime = nullptr;
        t->headerList = nullptr;
        {
            std::lock_guard lock(t->mutex);
            // The one place where a task becomes Completed. A second ending stops here, so the
            // completion blocks run at most once.
            if (t->state == URLSessionTask::State::Completed) return;
            t->state = URLSessionTask::State::Completed;
            // A transfer that failed before any answer has status 0 and leaves the task's response
            // empty.
            if (response.statusCode > 0) t->finalResponse = response;
        }
        auto box = t->progress;
        // Moved out, so that the blocks and whatever they hold are released on the main queue and
        // not on the network thread.
        auto dataCompletion = std::move(t->dataCompletion);
        auto downloadCompletion = std::move(t->downloadCompletion);
        t->destination = nullptr;
        MainQueue::shared()->post([box, response = std::move(response), error = std::move(error), file = std::move(file),
                                   body = std::move(t->body), dataCompletion = std::move(dataCompletion),
                                   downloadCompletion = std::move(downloadCompletion)]() mutable {
            // Delivers progress still waiting, so the last update comes before the completion.
            deliverProgress(box);
            {
                std::lock_guard lock(box->mutex);
                // An update that is still queued after this finds no blocks, so no progress
                // follows the completion. It also lets go of what the blocks hold.
                box->upload = nullptr;
                box->download = nullptr;
            }
            if (dataCompletion) dataCompletion(response, body, error);
            if (downloadCompletion) downloadCompletion(response, error ? std::nullopt : file, error);
            dataCompletion = nullptr;
            downloadCompletion = nullptr;
        });
    }

    const std::string name_ = "com.qvt.http";
    // Used on the network thread while it runs, except for curl_multi_wakeup, which curl allows
    // from other threads.
    CURLM* multi_ = nullptr;
    // Guards the task queue and the stop flag below, and nothing else.
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
    // The running transfers by handle, used by the network thread alone. A handle is in here
    // exactly as long as it is added to the multi handle.
    std::map<CURL*, std::shared_ptr<Transfer>> active_;
};

}  // namespace detail

using detail::Engine;
using detail::Transfer;
using detail::TransferKind;

namespace {

std::atomic<std::uint64_t>& nextIdentifier() {
    // Counts across all sessions, so a task's number is unique in the process; the first is 1.
    static std::atomic<std::uint64_t> next{1};
    return next;
}

// Header names and values that would split the request are refused before anything is sent.
std::optional<QVTError> validateRequest(const URLRequest& request) {
    auto bad = [&](const std::string& why) {
        return makeURLError(kQVTURLRequestSerializationErrorDomain, URLErrorBadURL, "The request could not be built: " + why,
                            {{kQVTErrorFailingURLKey, urlWithoutQuery(request.URL)}});
    };
    if (request.URL.empty() || request.URL.find_first_of(" \r\n\t") != std::string::npos || request.URL.find('\0') != std::string::npos)
        return bad("invalid address");
    if (!detail::isToken(request.HTTPMethod)) return bad("invalid method");
    for (const auto& [name, value] : request.allHTTPHeaderFields.fields())
        if (!detail::isToken(name) || detail::hasLineBreak(value)) return bad("invalid header field");
    return std::nullopt;
}

}  // namespace

// ---- URLSessionTask ----

URLSessionTask::URLSessionTask(std::shared_ptr<Transfer> transfer)
    : transfer_(std::move(transfer)), identifier_(transfer_->id) {}

URLSessionTask::~URLSessionTask() = default;

const URLRequest& URLSessionTask::originalRequest() const { return transfer_->request; }

URLSessionTask::State URLSessionTask::state() const {
    // The network thread changes the state, so the answer may be out of date as soon as it is
    // returned.
    std::lock_guard lock(transfer_->mutex);
    return transfer_->state;
}

std::optional<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->finalResponse;
}

void URLSessionTask::resume() {
    {
        std::lock_guard lock(transfer_->mutex);
        // Only the first call starts the transfer; repeated calls, and calls after a cancel, do
        // nothing. The lock is released before the engine is asked to start.
        if (transfer_->state != State::Suspended) return;
        transfer_->state = State::Running;
    }
    Engine::shared()->start(transfer_);
}

// Only asks for the cancel and returns at once. The transfer may still finish first, and the
// completion then brings that outcome instead of the cancelled error.
void URLSessionTask::cancel() { Engine::shared()->cancel(transfer_, nullptr); }

void URLSessionTask::cancelByProducingResumeData(std::function<void(std::optional<std::string>)> block) {
    // cancelNow takes the presence of a block as the wish for resume data, so a missing one is
    // replaced by one that does nothing.
    if (!block) block = [](std::optional<std::string>) {};
    Engine::shared()->cancel(transfer_, std::move(block));
}

// ---- URLSession ----

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration) {
    return std::shared_ptr<URLSession>(new URLSession(std::move(configuration)));
}

std::shared_ptr<URLSession> URLSession::shared() {
    // Never deleted, so code that runs late during exit still finds a valid session.
    static auto* session = new std::shared_ptr<URLSession>(make());
    return *session;
}

// Lets the cost of starting curl and the crypto library fall at a time the caller chooses, and not
// in the first request.
void URLSession::startNetworkThread() { Engine::shared(); }

fs::path URLSession::downloadsInProgressFolder() { return AppFolders::temporary() / "QVTDownloads"; }

URLSessionTaskPtr URLSession::makeTask(std::shared_ptr<Transfer> transfer) {
    transfer->id = nextIdentifier()++;
    // A copy, so each task carries its own settings to the network thread.
    transfer->configuration = configuration_;
    // An error that is already there is kept: after unreadable resume data the address is empty,
    // and checking it would hide the real cause.
    if (!transfer->creationError) transfer->creationError = validateRequest(transfer->request);
    return URLSessionTaskPtr(new URLSessionTask(std::move(transfer)));
}

URLSessionTaskPtr URLSession::dataTask(URLRequest request, ProgressBlock uploadProgress, ProgressBlock downloadProgress,
                                       DataCompletion completion) {
    auto t = std::make_shared<Transfer>();
    t->kind = TransferKind::Data;
    t->request = std::move(request);
    t->progress->upload = std::move(uploadProgress);
    t->progress->download = std::move(downloadProgress);
    t->dataCompletion = std::move(completion);
    return makeTask(std::move(t));
}

URLSessionTaskPtr URLSession::uploadTask(URLRequest request, fs::path file, ProgressBlock uploadProgress,
                                         DataCompletion completion) {
    auto t = std::make_shared<Transfer>();
    t->kind = TransferKind::Upload;
    t->request = std::move(request);
    // The body comes from the file; one given with the request is dropped.
    t->request.HTTPBody.clear();
    t->uploadFile = std::move(file);
    t->progress->upload = std::move(uploadProgress);
    t->dataCompletion = std::move(completion);
    return makeTask(std::move(t));
}

URLSessionTaskPtr URLSession::multipartTask(URLRequest request, MultipartFormData form, ProgressBlock uploadProgress,
                                            ProgressBlock downloadProgress, DataCompletion completion) {
    auto t = std::make_shared<Transfer>();
    t->kind = TransferKind::Multipart;
    t->request = std::move(request);
    // A form needs a method with a body, so the usual default of GET becomes POST. Other methods
    // are kept.
    if (t->request.HTTPMethod == "GET") t->request.HTTPMethod = "POST";
    t->request.HTTPBody.clear();
    t->form = std::move(form);
    t->progress->upload = std::move(uploadProgress);
    t->progress->download = std::move(downloadProgress);
    t->dataCompletion = std::move(completion);
    return makeTask(std::move(t));
}

URLSessionTaskPtr URLSession::downloadTask(URLRequest request, ProgressBlock progress, DownloadDestination destination,
                                           DownloadCompletion completion) {
    auto t = std::make_shared<Transfer>();
    t->kind = TransferKind::Download;
    t->request = std::move(request);
    t->progress->download = std::move(progress);
    t->destination = std::move(destination);
    t->downloadCompletion = std::move(completion);
    return makeTask(std::move(t));
}

URLSessionTaskPtr URLSession::downloadTask(const std::string& resumeData, ProgressBlock progress,
                                           DownloadDestination destination, DownloadCompletion completion) {
    auto t = std::make_shared<Transfer>();
    t->kind = TransferKind::Download;
    t->progress->download = std::move(progress);
    t->destination = std::move(destination);
    t->downloadCompletion = std::move(completion);
    // Resume data comes back from storage: read it defensively; the file it names must be one of ours.
    try {
        const auto parsed = json::parse(resumeData);
        const json::object& data = parsed.as_object();
        // The one required entry: `at` throws when it is missing, and the handler below catches
        // that like any wrong type. The other entries are optional and keep their defaults.
        t->request.URL = std::string(data.at("url").as_string());
        if (auto it = data.find("headers"); it != data.end()) {
            for (const auto& h : it->value().as_array()) {
                const auto& pair = h.as_array();
                // Entries that are not a name with a value are skipped. They were stored name
                // first, while setValue takes the value first.
                if (pair.size() == 2)
                    t->request.setValue(std::string(pair.at(1).as_string()), std::string(pair.at(0).as_string()));
            }
        }
        if (auto it = data.find("timeoutInterval"); it != data.end())
            t->request.timeoutInterval = it->value().to_number<double>();
        if (auto it = data.find("maximumContentLength"); it != data.end())
            t->request.maximumContentLength = std::max<std::int64_t>(it->value().to_number<std::int64_t>(), -1);
        if (auto it = data.find("file"); it != data.end()) t->resumeFileName = std::string(it->value().as_string());
        if (auto it = data.find("received"); it != data.end()) t->resumeOffset = it->value().to_number<std::int64_t>();
        if (auto it = data.find("validator"); it != data.end()) t->resumeValidator = std::string(it->value().as_string());
    } catch (const std::exception&) {
        t->creationError = makeURLError(kQVTURLErrorDomain, URLErrorBadURL, "The resume data could not be read.");
        // Still gives a task, so the caller learns of the error through the completion after
        // resume(), as with other failures.
        return makeTask(std::move(t));
    }
    if (t->resumeOffset < 0 || detail::hasLineBreak(t->resumeValidator)) {
        // With an offset of zero, prepareDownload deletes the old file and downloads from the
        // first byte, so a damaged record costs time but does not spoil the result.
        t->resumeOffset = 0;
        t->resumeValidator.clear();
    }
    return makeTask(std::move(t));
}

}  // namespace qvt
