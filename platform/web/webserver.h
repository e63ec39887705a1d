// TWebServer: a TWebApplication on an HTTP socket (the embedded server library lives only in
// webserver.cpp).
//
// The library answers each connection on a thread of its pool; every request is handed to the thread
// that calls Run, which owns the application and its forms, so the components stay on one thread as on
// a desktop. Run also frees quiet sessions between requests.
//
// What one client can take from the others is bounded:
//   - a request must arrive whole, headers and body, within the application's ReadDeadline of its first
//     byte, and its header lines (before the body) within 64 KiB; a connection idle for 2 s between
//     requests is closed;
//   - a request is judged by its headers (TWebApplication::Screen) before any body is read, so a
//     chunked, compressed, unlengthed or too long body is refused without reading it, and the connection
//     closed;
//   - a request that waits for the forms' thread longer than BusyDeadline (another request's database
//     call has stalled it) is answered 503 and never runs.
//
// Besides the application's answer every response carries headers that keep the page to itself: no
// caching, no framing, no sniffing of types, no referrer to other sites, and a content policy that allows the page's
// own style sheet and script by their SHA-256 hashes (TWebForm::PageStyle, PageScript), no other code,
// and posts to itself only.
#pragma once

#include "platform/web/webapp.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

class TWebServer {
public:
    // Binds `host` (an address; 127.0.0.1 keeps the pages to this machine) at `port` (0: any free port),
    // and has `application` serve the loopback names, the address bound when it is not a wildcard, and
    // `names` (TWebApplication::ServeAt). Raises Exception when it cannot bind. `application` is not
    // owned and must outlive the server.
    TWebServer(TWebApplication& application, const std::string& host, int port,
               const std::vector<std::string>& names = {});
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    int Port() const { return port_; }
    // The address to open, key included: "http://host:port/?key=KEY" (127.0.0.1 for a wildcard host).
    std::string Address() const;

    // Serves until `stopRequested` answers true (asked a few times a second, on this thread), then stops
    // listening, finishes the requests under way and frees every session.
    void Run(const std::function<bool()>& stopRequested);

    // The Content-Security-Policy of every response.
    static std::string ContentSecurityPolicy();

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::string host_;
    int port_ = 0;
};

// True for an address that only this machine reaches (127.0.0.0/8, ::1, "localhost").
bool IsLoopbackAddress(const std::string& host);

} // namespace velmo
