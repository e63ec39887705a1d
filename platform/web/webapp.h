// TWebApplication: serves web forms (webform.h) to browser sessions, one form instance per session.
//
// The application is the HTTP-free heart of the web server (webserver.h puts it on a socket): it takes
// one request and answers one response, so that tests drive it without a network. Every call runs on
// one thread (the forms' thread); it is not locked.
//
// Requests:
//   GET  /   the session's page. A request without a live session gets a new one: a new form from the
//            factory, a random session id in a cookie (HttpOnly, SameSite=Strict, Path=/) and a random
//            token in the page.
//   POST /   a posted page (application/x-www-form-urlencoded). It must carry a live session's cookie and
//            echo that session's token; the form applies it (TWebForm::Submit) and the answer sends the
//            browser back to GET / (303), so that reloading a page never posts again.
// Anything else is refused with a 4xx page that says why, and changes nothing: an unknown path (404), an
// other method (405), a body over MaxBodyBytes (413), another content type (415), a malformed body or
// more than MaxFields fields (400), no live session or a missing or wrong token (403), the form's own
// refusals (TWebForm::Submit). Creating a session beyond MaxSessions answers 503.
//
// Sessions are freed, form and all, once they have been quiet for SessionTimeout (Sweep, run on each
// request and by the server between requests). Session ids and tokens are 32 bytes from the kernel's
// CSPRNG (getrandom), in hex; tokens are compared in constant time.
#pragma once

#include "platform/web/webform.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velmo {

struct TWebRequest {
    std::string Method;      // "GET", "POST" ...
    std::string Path;        // without the query
    std::string Cookie;      // the Cookie header's value
    std::string ContentType; // the Content-Type header's value
    std::string Body;
};

struct TWebResponse {
    int Status = 200;
    std::string ContentType = "text/html; charset=utf-8";
    std::string Body;
    std::string SetCookie; // a Set-Cookie header's value, or empty
    std::string Location;  // a Location header's value, or empty
};

struct TWebLimits {
    // The server library refuses form bodies over 8 KiB on its own; a page of a few dozen fields of CJK
    // text, each character 9 bytes once percent-encoded, fits.
    std::size_t MaxBodyBytes = 8 * 1024;
    std::size_t MaxFields = 64;
    std::size_t MaxSessions = 200;
    std::chrono::seconds SessionTimeout{20 * 60};
};

// The session cookie's name.
inline constexpr char kWebSessionCookie[] = "velmo_session";

class TWebApplication {
public:
    using TClock = std::chrono::steady_clock;
    // Makes the form of a new session; the application owns what it answers. May raise: the request then
    // gets a 500 page with the error, and no session is made.
    using TFormFactory = std::function<std::unique_ptr<TWebForm>()>;

    TWebApplication(TFormFactory factory, TWebLimits limits = {});
    ~TWebApplication();
    TWebApplication(const TWebApplication&) = delete;
    TWebApplication& operator=(const TWebApplication&) = delete;

    const TWebLimits& Limits() const { return limits_; }

    // Answers `request` as of `now` (sessions quiet since before now - SessionTimeout are gone first).
    TWebResponse Handle(const TWebRequest& request, TClock::time_point now = TClock::now());

    // Frees the sessions quiet since before now - SessionTimeout.
    void Sweep(TClock::time_point now = TClock::now());
    std::size_t SessionCount() const { return sessions_.size(); }
    // Frees every session.
    void Clear() { sessions_.clear(); }

private:
    struct TSession {
        std::unique_ptr<TWebForm> form;
        std::string token;
        TClock::time_point lastUsed;
    };

    TSession* FindSession(const std::string& cookieHeader);
    TWebResponse HandleGet(const TWebRequest& request, TClock::time_point now);
    TWebResponse HandlePost(const TWebRequest& request, TClock::time_point now);

    TFormFactory factory_;
    TWebLimits limits_;
    std::map<std::string, TSession> sessions_;
};

// `byteCount` bytes from the kernel's CSPRNG, as lower-case hex. Raises Exception when it fails.
std::string RandomHex(std::size_t byteCount);

} // namespace velmo
