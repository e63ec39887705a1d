// The web server on a real loopback socket, driven by raw HTTP: what one client can take from the others.
// A body the server must not read (chunked, 64 MiB) leaves its memory as it was; a client that sends its
// request slowly is cut off at the read deadline; a request that waits too long for the forms' thread
// is answered 503 and never runs; every response carries the page's content policy.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/web/webserver.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velmo {

// A page with one button whose click takes as long as `delay` says.
class TSlowPage : public TWebForm {
    VELMO_CLASS(TSlowPage, TWebForm)

public:
    explicit TSlowPage(TComponent* owner) : TWebForm(owner) {}

    // Sleeps on whichever thread runs the handler and counts afterwards, so a click still in
    // progress does not show in clicks yet.
    void SaveClick(TObject*) {
        std::this_thread::sleep_for(delay.load());
        ++clicks;
    }

    // Static because the server's factory creates the pages and a test never holds one; atomic
    // because the test's thread and the server's share them.
    static inline std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};
    static inline std::atomic<int> clicks = 0;
};

// Publishes the method under the name that OnClick in kPage refers to.
VELMO_DEFINE_CLASS(TSlowPage, TWebForm) {
    c.Handler("SaveClick", &TSlowPage::SaveClick);
}

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr char kPage[] = R"({ "class": "TSlowPage", "name": "Page",
  "components": [ { "class": "TWebButton", "name": "SaveButton", "properties": { "OnClick": "SaveClick" } } ] })";

// A server on a free loopback port, serving from a thread of its own until it is destroyed.
class TLiveServer {
public:
    // The factory builds each page afresh from kPage. Port 0 lets the system pick a free port,
    // which Port() then reports. The application is declared before the server, so it exists when
    // the server takes a reference to it.
    explicit TLiveServer(TWebLimits limits)
        : application_(
              [] {
                  auto page = std::make_unique<TSlowPage>(nullptr);
                  ReadForm(*page, kPage);
                  return page;
              },
              limits),
          server_(application_, "127.0.0.1", 0) {
        application_.SetLog([](const std::string&) {});
        // Started last, once the log is set and all members are built, since Run calls back into
        // stop_ from the new thread.
        thread_ = std::thread([this] { server_.Run([this] { return stop_.load(); }); });
    }
    // The flag must be set before the join, or Run would not return. The join must end before the
    // members go, because the thread is still using them.
    ~TLiveServer() {
        stop_ = true;
        thread_.join();
    }

    int Port() const { return server_.Port(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
    const std::string& Key() const { return application_.Key(); }

private:
    TWebApplication application_;
    TWebServer server_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The caller owns the descriptor and closes it. ADD_FAILURE is used because an ASSERT needs a void
// function, so the descriptor is returned even when connecting fails.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "cannot connect";
    return fd;
}

// One send may take only part of the bytes, so the loop goes on from where it stopped. An error
// ends it quietly: several tests expect the server to hang up in the middle of a request.
void SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// What the server sends until it closes the connection (or 30 s pass).
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    const auto until = TClock::now() + 30s;
    while (TClock::now() < until) {
        pollfd entry{fd, POLLIN, 0};
        // The short wait of 100 ms brings the loop back to its deadline check even when nothing
        // arrives.
        if (::poll(&entry, 1, 100) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative result an error such as a reset; either way the
        // text received so far is returned.
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Sends one request (which asks to close the connection after it) and answers the whole response.
std::string Exchange(int port, const std::string& request) {
    const int fd = Connect(port);
    SendAll(fd, request);
    std::string response = ReadAll(fd);
    ::close(fd);
    return response;
}

// Gives 0 when there is no status line, for example when the connection closed without an answer.
int StatusOf(const std::string& response) {
    std::smatch match;
    return std::regex_search(response, match, std::regex("^HTTP/1\\.1 (\\d{3})")) ? std::stoi(match[1]) : 0;
}

// Returns the first capture group, so each pattern needs one; no match gives an empty string.
std::string Match(const std::string& text, const char* pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : std::string();
}

// A session on `server`: its cookie, token and the nonce of its page.
struct TSession {
    std::string cookie, token, render;
};

// Takes two requests: the one with the key yields the session cookie, and the one with that cookie
// yields the page whose hidden fields hold the token and nonce.
TSession Open(const TLiveServer& server) {
    const std::string opened = Exchange(server.Port(), "GET /?key=" + server.Key() + " HTTP/1.1\r\nHost: " +
                                                           server.Host() + "\r\nConnection: close\r\n\r\n");
    TSession session;
    session.cookie = Match(opened, "Set-Cookie: (velmo_session_\\d+=[0-9a-f]+);");
    const std::string page = Exchange(server.Port(), "GET / HTTP/1.1\r\nHost: " + server.Host() + "\r\nCookie: " +
                                                         session.cookie + "\r\nConnection: close\r\n\r\n");
    session.token = Match(page, "name=\"_token\" value=\"([0-9a-f]+)\"");
    session.render = Match(page, "name=\"_render\" value=\"([0-9a-f]+)\"");
    EXPECT_NE(session.render, "") << opened << page;
    return session;
}

std::string SavePost(const TLiveServer& server, const TSession& session) {
    // Built first because Content-Length needs its size. The values are hex digits and plain
    // names, so they need no URL encoding.
    const std::string body = "_token=" + session.token + "&_render=" + session.render + "&_button=SaveButton";
    return "POST / HTTP/1.1\r\nHost: " + server.Host() + "\r\nCookie: " + session.cookie +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The process's peak resident memory in KiB (VmHWM), after resetting it when `reset`.
long PeakResidentKiB(bool reset) {
    // Writing 5 to clear_refs resets the peak on Linux. The temporary stream is flushed and closed
    // at the end of this statement, before the status is read.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class WebServer : public ::testing::Test {
protected:
    // The delay and count are static and outlive a test, so each test starts by setting them back.
    WebServer() {
        RegisterWebClasses();
        RegisterClass(TSlowPage::StaticClass());
        TSlowPage::delay = 0ms;
        TSlowPage::clicks = 0;
    }
    TAnsiCodePageScope codePage_{"UTF-8"};
};

TEST_F(WebServer, AChunkedBodyOf64MiBIsRefusedUnreadAndTheMemoryStaysFlat) {
    TLiveServer server({});
    const TSession session = Open(server);
    // Taken after Open, so serving a page is already in the baseline. The server runs in this
    // process, so its memory is part of the figure.
    const long before = PeakResidentKiB(true);
    const int fd = Connect(server.Port());
    // Sending gets its own thread because send can block once the server stops reading, while this
    // thread has to collect the answer.
    std::thread sender([&] {
        SendAll(fd, "POST / HTTP/1.1\r\nHost: " + server.Host() + "\r\nCookie: " + session.cookie +
                        "\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n");
        // The size line is hexadecimal: 10000 is 65,536 bytes, and 1,024 such chunks make 64 MiB.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        for (int i = 0; i < 1024; ++i) SendAll(fd, chunk); // 64 MiB; stops mattering once the server hangs up
        SendAll(fd, "0\r\n\r\n");
    });
    const std::string response = ReadAll(fd);
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown above wakes a sender still blocked in send, so the join cannot hang. Closing
    // waits until after the join, so the descriptor number is not reused under the sender.
    sender.join();
    ::close(fd);
    EXPECT_EQ(StatusOf(response), 411) << response.substr(0, 200);
    const long grown = PeakResidentKiB(false) - before;
    // The bound is 16 MiB, a quarter of the body, so holding the whole body in memory would break
    // it.
    EXPECT_LT(grown, 16 * 1024) << "KiB of peak resident memory more";
    EXPECT_EQ(TSlowPage::clicks, 0);
}

// Requests refused by their headers, on the wire: the answer comes before any body is read.
struct TWireRefusal {
    const char* name;
    // The test puts its own Host line straight after this text, so every entry must end in CRLF.
    const char* headers; // after the request line and Host
    int status;
};

void PrintTo(const TWireRefusal& c, std::ostream* os) {
    *os << c.name;
}

// No body is ever sent: LengthOverTheLimit announces 100,000,000 bytes and stops at the headers,
// so an answer shows that the server did not wait for them.
const TWireRefusal kWireRefusals[] = {
    {"Compressed", "Content-Encoding: gzip\r\nContent-Length: 10\r\n", 415},
    {"NoLength", "Content-Type: application/x-www-form-urlencoded\r\n", 411},
    {"LengthOverTheLimit", "Content-Length: 100000000\r\n", 413},
    {"ForeignHost", "Host: rebind.attacker.example\r\nContent-Length: 0\r\n", 421},
    {"ForeignOrigin", "Origin: http://attacker.example\r\nContent-Length: 0\r\n", 403},
};

// WebServer already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class WebServerRefuses : public WebServer, public ::testing::WithParamInterface<TWireRefusal> {};

TEST_P(WebServerRefuses, BeforeReadingTheBody) {
    TLiveServer server({});
    const std::string request = std::string("POST / HTTP/1.1\r\n") + GetParam().headers + "Host: " + server.Host() + "\r\n\r\n";
    const std::string response = Exchange(server.Port(), request);
    EXPECT_EQ(StatusOf(response), GetParam().status) << response;
    // The request does not ask for a close, so the server has to decide on it; otherwise ReadAll
    // would sit out its 30 seconds.
    EXPECT_NE(response.find("Connection: close"), std::string::npos) << response;
}

INSTANTIATE_TEST_SUITE_P(Cases, WebServerRefuses, ::testing::ValuesIn(kWireRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebServer, AClientSendingItsRequestByTheByteIsCutOffAtTheReadDeadline) {
    TWebLimits limits;
    limits.ReadDeadline = 1000ms;
    TLiveServer server(limits);
    const int slow = Connect(server.Port());
    // There is no closing blank line, so the request stays incomplete however long the server
    // waits.
    const std::string request = "GET / HTTP/1.1\r\nHost: " + server.Host() + "\r\nX-Padding: " + std::string(200, 'a');
    const auto start = TClock::now();
    // Stays at the maximum if the server never hangs up, which makes the comparison below fail.
    auto cutOff = TClock::duration::max();
    for (const char byte : request) {
        SendAll(slow, std::string(1, byte));
        pollfd entry{slow, POLLIN, 0};
        // The poll also paces the sender: over 200 bytes at up to 50 ms each take more than 10
        // seconds, far past the 1,000 ms deadline.
        if (::poll(&entry, 1, 50) > 0) {
            char buffer[512];
            // Zero bytes (a close) and an answer both count as being cut off.
            if (::recv(slow, buffer, sizeof buffer, 0) >= 0) {
                cutOff = TClock::now() - start;
                break;
            }
        }
    }
    ::close(slow);
    EXPECT_LT(cutOff, std::chrono::milliseconds(3000)) << "the connection was still open after the whole request";
    // Header lines without end: refused once they pass 64 KiB.
    const std::string flood = Exchange(server.Port(), "GET / HTTP/1.1\r\nHost: " + server.Host() + "\r\n" +
                                                          std::string(200, 'X') + ": " + std::string(100'000, 'a'));
    // An empty answer is accepted because closing a connection with unread input can reset it and
    // lose the response on its way.
    EXPECT_TRUE(flood.empty() || StatusOf(flood) == 400 || StatusOf(flood) == 431) << flood.substr(0, 200);
}

TEST_F(WebServer, ARequestWaitingForABusyFormsThreadIsAnswered503AndNeverRuns) {
    TWebLimits limits;
    limits.BusyDeadline = 300ms;
    TLiveServer server(limits);
    // Both sessions are opened before any click is slow, so neither has to wait for the busy
    // thread.
    const TSession first = Open(server), second = Open(server);
    TSlowPage::delay = 2000ms;
    std::string stalled;
    std::thread slowPost([&] { stalled = Exchange(server.Port(), SavePost(server, first)); });
    std::this_thread::sleep_for(500ms); // the click is running
    const auto start = TClock::now();
    const std::string refused = Exchange(server.Port(), SavePost(server, second));
    const auto waited = TClock::now() - start;
    slowPost.join();
    EXPECT_EQ(StatusOf(refused), 503) << refused;
    // The first click sleeps 2,000 ms and about 500 have passed, so an answer within 1,500 came
    // before the thread was free; the 300 ms deadline leaves ample room.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    // The slow post had already started, so the busy deadline does not touch it and it ends in its
    // normal redirect.
    EXPECT_EQ(StatusOf(stalled), 303) << stalled;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(TSlowPage::clicks, 1) << "the refused post never ran";
}

TEST_F(WebServer, ThePageAllowsItsOwnStyleAndScriptByHashAndNoOtherCode) {
    TLiveServer server({});
    const std::string response =
        Exchange(server.Port(), "GET / HTTP/1.1\r\nHost: " + server.Host() + "\r\nConnection: close\r\n\r\n");
    const std::string policy = Match(response, "Content-Security-Policy: ([^\r]*)");
    EXPECT_EQ(policy, TWebServer::ContentSecurityPolicy());
    // A SHA-256 digest is 32 bytes, which Base64 writes as 43 characters and one equals sign. A
    // missing header leaves policy empty and fails here.
    EXPECT_TRUE(std::regex_search(policy, std::regex("style-src 'sha256-[A-Za-z0-9+/]{43}='; script-src 'sha256-[A-Za-z0-9+/]{43}=';")))
        << policy;
    // Rules out both unsafe-inline and unsafe-eval, in whichever directive they might stand.
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
}

} // namespace
} // namespace velmo
