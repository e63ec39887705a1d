#include "platform/web/webserver.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velmo {

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Header lines a request may send before its body; bytes of a small body sent along count too.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr auto kKeepAlive = milliseconds(2000);
constexpr auto kWriteTimeout = milliseconds(10'000);
// What is read and thrown away after a refusal, so that the answer is not lost to a reset.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;
constexpr auto kDrainTime = milliseconds(500);
constexpr std::size_t kPoolThreads = 32;
constexpr std::size_t kRequestsPerConnection = 100;

int Remaining(TClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - TClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool Poll(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

void Address(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// A connection's socket for the library, read within a deadline for each request: the whole request
// (request line, headers and body) must arrive before it, and the header lines within kMaxHeaderBytes.
// The library's own socket reads only bound each wait, so a client sending a byte now and then could
// hold a thread for ever.
class TDeadlineStream final : public httplib::Stream {
public:
    explicit TDeadlineStream(int fd) : fd_(fd) {}

    // Waits up to `idle` for the next request's first byte, or until `stopping` says the server stops.
    bool WaitForRequest(milliseconds idle, const std::atomic<bool>& stopping) {
        if (begin_ < end_) return true;
        const auto until = TClock::now() + idle;
        while (!stopping) {
            const int slice = std::min(Remaining(until), 100);
            if (Poll(fd_, POLLIN, slice)) return true;
            if (slice == 0) return false;
        }
        return false;
    }

    void StartRequest(milliseconds allowed) {
        deadline_ = TClock::now() + allowed;
        headerBytes_ = 0;
        inHeaders_ = true;
        closeAfter_ = false;
    }
    void HeadersRead() { inHeaders_ = false; }
    void CloseAfterThisRequest() { closeAfter_ = true; }
    bool ClosesAfterThisRequest() const { return closeAfter_; }

    // Reads and discards what the client still sends, for a little while.
    void Drain() {
        ::shutdown(fd_, SHUT_WR);
        const auto until = TClock::now() + kDrainTime;
        std::size_t drained = 0;
        char scratch[4096];
        while (drained < kMaxDrainBytes && Poll(fd_, POLLIN, Remaining(until))) {
            const ssize_t got = ::recv(fd_, scratch, sizeof scratch, 0);
            if (got <= 0) break;
            drained += static_cast<std::size_t>(got);
        }
    }

    bool is_readable() const override { return begin_ < end_ || Poll(fd_, POLLIN, Remaining(deadline_)); }
    bool is_writable() const override { return Poll(fd_, POLLOUT, static_cast<int>(kWriteTimeout.count())); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (inHeaders_ && headerBytes_ >= kMaxHeaderBytes) return -1;
            if (!Poll(fd_, POLLIN, Remaining(deadline_))) return -1;
            ssize_t got;
            do {
                got = ::recv(fd_, buffer_, sizeof buffer_, 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return got;
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            if (inHeaders_) headerBytes_ += end_;
        }
        const std::size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t sent;
        do {
            sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, ip, port);
    }
    ::socket_t socket() const override { return fd_; }

private:
    int fd_;
    char buffer_[4096];
    std::size_t begin_ = 0, end_ = 0;
    TClock::time_point deadline_ = TClock::now();
    std::size_t headerBytes_ = 0;
    bool inHeaders_ = true;
    bool closeAfter_ = false;
};

// The stream of the connection the current pool thread serves.
thread_local TDeadlineStream* tConnection = nullptr;

// The library's server with each connection served through a TDeadlineStream.
class TGuardedServer final : public httplib::Server {
public:
    explicit TGuardedServer(milliseconds readDeadline) : readDeadline_(readDeadline) {}

    // Stops serving kept-alive connections at once (the library only stops accepting).
    void Stopping() { stopping_ = true; }

    // Once bound: room for as many waiting connections as the system allows (the library asks for 5, and
    // many browsers connecting at once would see their attempts dropped and retried seconds later).
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    bool process_and_close_socket(::socket_t socket) override {
        // The library sends an answer's header and body apart: without this the body waits for the
        // client's delayed acknowledgement, some 40 ms.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        TDeadlineStream stream(socket);
        tConnection = &stream;
        bool served = false;
        for (std::size_t left = kRequestsPerConnection; left > 0 && stream.WaitForRequest(kKeepAlive, stopping_); --left) {
            stream.StartRequest(readDeadline_);
            bool closed = false;
            served = process_request(stream, left == 1, closed, nullptr);
            if (!served || closed) break;
            if (stream.ClosesAfterThisRequest()) {
                stream.Drain();
                break;
            }
        }
        tConnection = nullptr;
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return served;
    }

    milliseconds readDeadline_;
    std::atomic<bool> stopping_ = false;
};

std::string Base64Sha256(const char* text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text), std::strlen(text), digest);
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return reinterpret_cast<const char*>(encoded);
}

// The headers of `request` as the application reads them (the body is not read yet).
TWebRequest HeadersOf(const httplib::Request& request) {
    TWebRequest web;
    web.Method = request.method;
    web.Path = request.path;
    const std::size_t query = request.target.find('?');
    if (query != std::string::npos) web.Query = request.target.substr(query + 1);
    web.Host = request.get_header_value("Host");
    web.Origin = request.get_header_value("Origin");
    web.FetchSite = request.get_header_value("Sec-Fetch-Site");
    web.Cookie = request.get_header_value("Cookie");
    web.ContentType = request.get_header_value("Content-Type");
    web.ContentLength = request.get_header_value("Content-Length");
    web.TransferEncoding = request.get_header_value("Transfer-Encoding");
    web.ContentEncoding = request.get_header_value("Content-Encoding");
    // The library adds the peer's address as headers of its own.
    web.HeaderCount = request.headers.size() - request.headers.count("REMOTE_ADDR") - request.headers.count("REMOTE_PORT");
    web.Client = request.remote_addr;
    return web;
}

void Answer(const TWebResponse& web, httplib::Response& response) {
    response.status = web.Status;
    if (!web.SetCookie.empty()) response.set_header("Set-Cookie", web.SetCookie);
    if (!web.Location.empty()) response.set_header("Location", web.Location);
    response.set_content(web.Body, web.ContentType.c_str());
}

void AnswerPlain(int status, const char* text, httplib::Response& response) {
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

bool IsWildcardAddress(const std::string& host) {
    return host.empty() || host == "0.0.0.0" || host == "::";
}

// `host` as an address's host part: an IPv6 address in brackets.
std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

bool IsLoopbackAddress(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string TWebServer::ContentSecurityPolicy() {
    return "default-src 'none'; style-src 'sha256-" + Base64Sha256(TWebForm::PageStyle()) +
           "'; script-src 'sha256-" + Base64Sha256(TWebForm::PageScript()) +
           "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
}

struct TWebServer::TImpl {
    explicit TImpl(TWebApplication& app) : application(app), server(app.Limits().ReadDeadline) {}

    // A request waiting for the forms' thread; whichever side moves it out of Queued first decides
    // whether it runs (the forms' thread) or is answered 503 (its connection, once BusyDeadline passed).
    struct TJob {
        enum TState { Queued, Taken, Abandoned };
        std::packaged_task<TWebResponse()> task;
        std::atomic<int> state = Queued;
        bool Move(TState to) {
            int expected = Queued;
            return state.compare_exchange_strong(expected, to);
        }
    };

    TWebApplication& application;
    TGuardedServer server;
    std::thread listener;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<TJob>> jobs;
    bool stopping = false;
    bool listenerDone = false;

    // On a pool thread, once the headers are read: refuses what the headers alone condemn.
    httplib::Server::HandlerResponse Screen(const httplib::Request& request, httplib::Response& response) {
        if (tConnection) tConnection->HeadersRead();
        const std::optional<TWebResponse> refusal = application.Screen(HeadersOf(request));
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        Answer(*refusal, response);
        // The body, if any, is not read: the connection ends with this answer.
        response.set_header("Connection", "close");
        if (tConnection) tConnection->CloseAfterThisRequest();
        return httplib::Server::HandlerResponse::Handled;
    }

    // On a pool thread: hands the request to the forms' thread and waits for its answer.
    void Serve(const httplib::Request& request, httplib::Response& response) {
        TWebRequest web = HeadersOf(request);
        web.Body = request.body;
        auto job = std::make_shared<TJob>();
        job->task = std::packaged_task<TWebResponse()>([this, web = std::move(web)] { return application.Handle(web); });
        std::future<TWebResponse> answer = job->task.get_future();
        {
            std::lock_guard lock(mutex);
            if (stopping) return AnswerPlain(503, "The server is stopping.\n", response);
            jobs.push_back(job);
        }
        wake.notify_all();
        if (answer.wait_for(application.Limits().BusyDeadline) == std::future_status::timeout &&
            job->Move(TJob::Abandoned))
            return AnswerPlain(503, "The server is busy; try again in a moment.\n", response);
        Answer(answer.get(), response);
    }

    // On the forms' thread: runs the waiting requests that are still wanted.
    void RunJobs() {
        std::deque<std::shared_ptr<TJob>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(jobs);
        }
        for (auto& job : batch)
            if (job->Move(TJob::Taken)) job->task();
    }
};

TWebServer::TWebServer(TWebApplication& application, const std::string& host, int port,
                       const std::vector<std::string>& names)
    : impl_(std::make_unique<TImpl>(application)), host_(host) {
    httplib::Server& server = impl_->server;
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        // Not no-referrer: browsers then send "Origin: null" with the page's own posts.
        {"Referrer-Policy", "same-origin"},
        {"Content-Security-Policy", ContentSecurityPolicy()},
    });
    server.set_payload_max_length(application.Limits().MaxBodyBytes);
    server.set_keep_alive_max_count(kRequestsPerConnection);
    server.new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) { return impl_->Screen(request, response); });
    // Never the exception's text: without a handler the library would send it in a header.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        AnswerPlain(500, "The request failed.\n", response);
    });
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        impl_->Serve(request, response);
    };
    server.Get(".*", serve);
    server.Post(".*", serve);
    if (port == 0) {
        port_ = server.bind_to_any_port(host);
    } else if (server.bind_to_port(host, port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) throw Exception("Cannot listen on " + host + ":" + std::to_string(port) + ".");
    impl_->server.WidenBacklog();
    std::vector<std::string> served = names;
    if (!IsWildcardAddress(host) && !IsLoopbackAddress(host)) served.push_back(UrlHost(host) + ":" + std::to_string(port_));
    application.ServeAt(port_, served);
}

TWebServer::~TWebServer() {
    if (impl_->listener.joinable()) {
        impl_->server.Stopping();
        impl_->server.stop();
        impl_->listener.join();
    }
}

std::string TWebServer::Address() const {
    const std::string shown = IsWildcardAddress(host_) ? "127.0.0.1" : UrlHost(host_);
    return "http://" + shown + ":" + std::to_string(port_) + "/?key=" + impl_->application.Key();
}

void TWebServer::Run(const std::function<bool()>& stopRequested) {
    TImpl& impl = *impl_;
    impl.listener = std::thread([&impl] {
        impl.server.listen_after_bind();
        {
            std::lock_guard lock(impl.mutex);
            impl.listenerDone = true;
        }
        impl.wake.notify_all();
    });
    bool stopSent = false;
    while (true) {
        impl.RunJobs();
        {
            std::unique_lock lock(impl.mutex);
            impl.wake.wait_for(lock, std::chrono::milliseconds(200),
                               [&impl] { return !impl.jobs.empty() || impl.listenerDone; });
            if (impl.listenerDone && impl.jobs.empty()) break;
        }
        if (!stopSent && stopRequested()) {
            {
                std::lock_guard lock(impl.mutex);
                impl.stopping = true;
            }
            // The pool finishes the requests under way, which still run here meanwhile.
            impl.server.Stopping();
            impl.server.stop();
            stopSent = true;
        }
        impl.application.Sweep();
    }
    impl.listener.join();
    impl.RunJobs();
    impl.application.Clear();
}

} // namespace velmo
