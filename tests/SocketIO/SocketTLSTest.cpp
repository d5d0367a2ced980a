/*
 * Checks when the socket.io client accepts a server's TLS certificate, using a real local server
 * and certificates made on the spot. Each table row names the certificate to serve and the
 * client's trust settings; the loop starts a server for it, connects one socket, waits for the
 * outcome, then expects either an ack round trip or a single verification error. Rounds share the
 * fixture's temporary folder, server and manager list, so each one must take down its client side
 * before the next server replaces the old one.
 */
#include "SocketTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvt {
namespace {

using testing::EventRecorder;

// A self-signed certificate for `altNames` (made with the openssl tool), and its key.
struct Certificate {
    std::string certFile, keyFile, pem;
};

// The arguments go into a shell command unquoted, so they must hold no spaces or shell characters.
Certificate makeCertificate(const std::filesystem::path& dir, const std::string& name, const std::string& altNames) {
    Certificate c{(dir / (name + ".crt")).string(), (dir / (name + ".key")).string(), {}};
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name + " -keyout " +
                                c.keyFile + " -out " + c.certFile + " -addext subjectAltName=" + altNames +
                                " >/dev/null 2>&1";
    // EXPECT rather than ASSERT, which returns void and would not compile in a function that
    // returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(c.certFile);
    std::stringstream ss;
    ss << in.rdbuf();
    c.pem = ss.str();
    return c;
}

class SocketTLSTest : public testing::ServerTest {
protected:
    testing::ServerProcess& startTLS(const Certificate& cert) {
        testing::ServerProcess::Options options;
        options.tlsCert = cert.certFile;
        options.tlsKey = cert.keyFile;
        // This destroys the previous round's server, so an earlier returned reference is then
        // dead. makeManager reads the URL from server_, so it must run after this.
        server_ = std::make_unique<testing::ServerProcess>(options);
        server_->start();
        return *server_;
    }
    testing::TempDir dir_;
};

TEST_F(SocketTLSTest, CertificatesAndHostNamesAreVerified) {
    const auto local = makeCertificate(dir_.path(), "localhost", "IP:127.0.0.1,DNS:localhost");
    const auto other = makeCertificate(dir_.path(), "other", "DNS:other.example");
    struct Case {
        const char* name;
        const Certificate* served;
        std::optional<QVTSocketSecurity> security;
        bool selfSigned;
        bool connects;
    };
    const std::vector<Case> cases = {
        {"untrusted certificate", &local, std::nullopt, false, false},
        {"trusted certificate", &local, QVTSocketSecurity{{local.pem}, "", false}, false, true},
        {"trusted through a CA file", &local, QVTSocketSecurity{{}, local.certFile, true}, false, true},
        {"trusted, for another host", &other, QVTSocketSecurity{{other.pem}, "", false}, false, false},
        {"self-signed allowed by the caller", &other, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& server = startTLS(*c.served);
        QVTSocketOptions options;
        // Without retries a refused handshake settles at disconnected, and the error count below
        // can be exactly one.
        options.reconnects = false;
        options.security = c.security;
        options.selfSigned = c.selfSigned;
        auto manager = makeManager(options);
        // The engine exists only once a connect has begun, so it is dereferenced only after the
        // wait.
        EXPECT_EQ(manager->engine(), nullptr);
        auto socket = manager->socketForNamespace("/test");
        EventRecorder events;
        events.attach(*socket);
        socket->connect();
        ASSERT_TRUE(runUntil([&] {
            return socket->status() == QVTSocketIOStatus::connected || socket->status() == QVTSocketIOStatus::disconnected;
        }));
        EXPECT_EQ(manager->engine()->urlWebSocket().rfind("wss://127.0.0.1:", 0), 0u);
        if (c.connects) {
            std::vector<SocketItems> answers;
            socket->emitWithAck("secure", {1}).timingOutAfter(30, [&](const SocketItems& items) { answers.push_back(items); });
            ASSERT_TRUE(runUntil([&] { return !answers.empty(); }));
            EXPECT_EQ(answers[0], (SocketItems{1}));
        } else {
            EXPECT_EQ(socket->status(), QVTSocketIOStatus::disconnected);
            ASSERT_EQ(events.count("error"), 1u) << [&] {
                std::string all;
                for (const auto& e : events.events) all += e.first + describeItems(e.second) + " ";
                return all;
            }();
            EXPECT_NE(testing::text(events.itemsOf("error")[0].at(0)).find("certificate verify failed"), std::string::npos)
                << testing::text(events.itemsOf("error")[0].at(0));
            // The refusal came before any socket.io connection reached the server's handler.
            EXPECT_EQ(server.countEvents(testing::isType("connection")), 0u);
        }
        // Nothing of this round may outlive it: its handlers point at this round's recorder.
        socket.reset();
        manager.reset();
        // The fixture's list holds a second reference to the manager, so both must go; the poll
        // then runs what is still queued while the recorder is alive.
        managers_.clear();
        MainQueue::shared()->poll();
        server.kill();
    }
}

}  // namespace
}  // namespace qvt
