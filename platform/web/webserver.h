// TWebServer: a TWebApplication on an HTTP socket (the embedded server library lives only in
// webserver.cpp).
//
// The library answers each connection on a thread of its pool; every request is handed to the thread
// that calls Run, which owns the application and its forms, so the components stay on one thread as on
// a desktop. Run also frees quiet sessions between requests.
//
// Besides the application's answer every response carries headers that keep the page to itself: no
// caching, no framing, no sniffing of types, no referrer, and a content policy that allows only the
// page's own inline style and script and posts to itself.
#pragma once

#include "platform/web/webapp.h"

#include <functional>
#include <memory>
#include <string>

namespace velmo {

class TWebServer {
public:
    // Binds `host` (an address; 127.0.0.1 keeps the pages to this machine) at `port` (0: any free port).
    // Raises Exception when it cannot. `application` is not owned and must outlive the server.
    TWebServer(TWebApplication& application, const std::string& host, int port);
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    int Port() const { return port_; }
    // "http://host:port/".
    std::string Address() const;

    // Serves until `stopRequested` answers true (asked a few times a second, on this thread), then stops
    // listening, finishes the requests under way and frees every session.
    void Run(const std::function<bool()>& stopRequested);

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::string host_;
    int port_ = 0;
};

} // namespace velmo
