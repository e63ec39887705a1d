#include "platform/web/webserver.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace velmo {

namespace {

const httplib::Headers kPageHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                                "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
};

} // namespace

struct TWebServer::TImpl {
    explicit TImpl(TWebApplication& app) : application(app) {}

    TWebApplication& application;
    httplib::Server server;
    std::thread listener;

    // Requests waiting for the forms' thread.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<TWebResponse()>> jobs;
    bool stopping = false;
    bool listenerDone = false;

    // On a pool thread: hands the request to the forms' thread and waits for its answer.
    void Serve(const httplib::Request& request, httplib::Response& response) {
        TWebRequest web;
        web.Method = request.method;
        web.Path = request.path;
        web.Cookie = request.get_header_value("Cookie");
        web.ContentType = request.get_header_value("Content-Type");
        web.Body = request.body;
        std::packaged_task<TWebResponse()> job([this, web = std::move(web)] { return application.Handle(web); });
        std::future<TWebResponse> answer = job.get_future();
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                response.status = 503;
                response.set_content("The server is stopping.\n", "text/plain; charset=utf-8");
                return;
            }
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
        const TWebResponse web_response = answer.get();
        response.status = web_response.Status;
        if (!web_response.SetCookie.empty()) response.set_header("Set-Cookie", web_response.SetCookie);
        if (!web_response.Location.empty()) response.set_header("Location", web_response.Location);
        response.set_content(web_response.Body, web_response.ContentType.c_str());
    }

    // On the forms' thread: runs the waiting requests; answers whether any ran.
    bool RunJobs() {
        std::deque<std::packaged_task<TWebResponse()>> batch;
        {
            std::lock_guard lock(mutex);
            batch.swap(jobs);
        }
        for (auto& job : batch) job();
        return !batch.empty();
    }
};

TWebServer::TWebServer(TWebApplication& application, const std::string& host, int port)
    : impl_(std::make_unique<TImpl>(application)), host_(host) {
    httplib::Server& server = impl_->server;
    server.set_default_headers(kPageHeaders);
    server.set_payload_max_length(application.Limits().MaxBodyBytes);
    // Short keep-alive: an idle browser connection holds a pool thread, and stopping waits for them.
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        impl_->Serve(request, response);
    };
    server.Get(".*", serve);
    server.Post(".*", serve);
    server.Put(".*", serve);
    server.Patch(".*", serve);
    server.Delete(".*", serve);
    server.Options(".*", serve);
    if (port == 0) {
        port_ = server.bind_to_any_port(host);
    } else if (server.bind_to_port(host, port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) throw Exception("Cannot listen on " + host + ":" + std::to_string(port) + ".");
}

TWebServer::~TWebServer() {
    if (impl_->listener.joinable()) {
        impl_->server.stop();
        impl_->listener.join();
    }
}

std::string TWebServer::Address() const {
    const bool v6 = host_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "/";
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
            // The pool finishes the connections it serves, whose requests still run here meanwhile.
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
