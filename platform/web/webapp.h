// TWebApplication: serves web forms (webform.h) to browser sessions, one form instance per session.
//
// The application is the HTTP-free heart of the web server (webserver.h puts it on a socket): it takes
// one request and answers one response, so that tests drive it without a network. Handle and everything
// else that touches sessions run on one thread (the forms' thread) and are not locked; Screen, which
// looks at a request's headers only, may run on any thread.
//
// Who may ask. The server is reached by the names ServeAt gives it (127.0.0.1, localhost and [::1] with
// its port, and names a proxy uses); a request for any other Host is refused before anything else (421),
// so a web page whose name has been made to point at this machine cannot use it. A post that says where
// it comes from (Origin, or else Sec-Fetch-Site) must come from one of those names (403). And only a
// person who has the address the program printed gets a session: that address carries the application's
// Key (32 hex digits from the kernel's CSPRNG, new on every start). A request carrying it gets a session
// and is sent back (303) to the plain address, so the key leaves the address bar; the session's cookie
// carries on from there. Without the key or a live session a short page says where the address is (403).
//
// Requests:
//   GET  /?key=KEY  a new session (or the live one), then 303 to /.
//   GET  /          the session's page, with the session's token and a new nonce (its rendering) in
//                   hidden fields.
//   POST /          a posted page (application/x-www-form-urlencoded). It must carry a live session's
//                   cookie, echo that session's token (403 otherwise) and the nonce of the session's
//                   latest rendering, whose record must still be the one shown (TWebForm::ShownState).
//                   A post from another rendering (another tab, a page left open, the same post sent
//                   twice) changes nothing and answers 409 with the page shown anew, saying
//                   kOutOfDateMessage. Otherwise the form applies it (TWebForm::Submit) and the answer
//                   sends the browser back to GET / (303), so that reloading a page never posts again.
// Anything else is refused with a 4xx page that says why, and changes nothing: an unknown path (404), an
// other method (405), a body over MaxBodyBytes (413), a post without a Content-Length (411), a body sent
// chunked (411) or compressed (415), another content type (415), a malformed body or more than MaxFields
// fields (400), the form's own refusals (TWebForm::Submit). Creating a session beyond MaxSessions, or
// beyond MaxSessionsPerClient for one client address, answers 503.
//
// Failures: a form that cannot be made, or an exception out of the handling, answers a plain 500 page;
// what went wrong goes to the log (SetLog; standard error by default), never to the page.
//
// Sessions are freed, form and all, once they have been quiet for SessionTimeout (Sweep, run on each
// request and by the server between requests). Session ids and tokens are 32 bytes from the kernel's
// CSPRNG (getrandom), in hex; the key and tokens are compared in constant time.
#pragma once

#include "platform/web/webform.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo {

// One request. Header fields hold the header's value as sent, or empty when it was not sent.
struct TWebRequest {
    std::string Method; // "GET", "POST" ...
    std::string Path;   // without the query
    std::string Query;  // after the '?', still encoded
    std::string Host;
    std::string Origin;
    std::string FetchSite; // Sec-Fetch-Site
    std::string Cookie;
    std::string ContentType;
    std::string ContentLength;
    std::string TransferEncoding;
    std::string ContentEncoding;
    std::size_t HeaderCount = 0;
    std::string Client; // the peer's address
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
    // A page of a few dozen fields of CJK text, each character 9 bytes once percent-encoded, fits.
    std::size_t MaxBodyBytes = 8 * 1024;
    std::size_t MaxFields = 64;
    std::size_t MaxHeaders = 64;
    // Each session has a form of its own and, for a register on a server, a connection of its own.
    std::size_t MaxSessions = 200;
    std::size_t MaxSessionsPerClient = 32;
    std::chrono::seconds SessionTimeout{20 * 60};
    // The server's (webserver.h): the time a request may take to arrive, headers and body, and the time
    // it may wait for the forms' thread before it is answered 503.
    std::chrono::milliseconds ReadDeadline{10'000};
    std::chrono::milliseconds BusyDeadline{10'000};
};

// The session cookie's name before ServeAt adds the port: velmo_session_8080.
inline constexpr char kWebSessionCookieBase[] = "velmo_session";

// The page shown anew for a post from an earlier rendering.
inline constexpr char kOutOfDateMessage[] = "This page is out of date; it is shown anew";

class TWebApplication {
public:
    using TClock = std::chrono::steady_clock;
    // Makes the form of a new session; the application owns what it answers. May raise: the request then
    // gets a 500 page, the error goes to the log, and no session is made.
    using TFormFactory = std::function<std::unique_ptr<TWebForm>()>;

    TWebApplication(TFormFactory factory, TWebLimits limits = {});
    ~TWebApplication();
    TWebApplication(const TWebApplication&) = delete;
    TWebApplication& operator=(const TWebApplication&) = delete;

    const TWebLimits& Limits() const { return limits_; }

    // The names requests are served for: the loopback names with `port`, and `names` as given (a proxy's
    // "card.example.org", a LAN address "192.168.1.5:8080"); compared without regard to case. Also names
    // the session cookie after the port, so that two servers on one host keep their sessions apart.
    // Until it is called no request is served.
    void ServeAt(int port, const std::vector<std::string>& names = {});
    const std::string& CookieName() const { return cookieName_; }

    // The key the first request of a session carries (?key=...).
    const std::string& Key() const { return key_; }

    // Where failures are written; standard error until set.
    void SetLog(TWebLog log);

    // The refusal of a request judged by its headers alone (Host, Origin, method, body framing and
    // length, header count), or nothing. Handle applies it first; the server also asks it before it
    // reads a body. Safe on any thread once ServeAt has run.
    std::optional<TWebResponse> Screen(const TWebRequest& request) const;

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
        std::string client;
        TClock::time_point lastUsed;
        // The latest rendering: its nonce (empty once a post used it) and what it showed.
        std::string render;
        std::string shown;
    };

    TSession* FindSession(const std::string& cookieHeader);
    TWebResponse HandleGet(const TWebRequest& request, TClock::time_point now);
    TWebResponse HandlePost(const TWebRequest& request, TClock::time_point now);
    TWebResponse OpenSession(const TWebRequest& request, TClock::time_point now);
    TWebResponse Render(TSession& session, int status = 200);
    bool Serves(const std::string& host) const;

    TFormFactory factory_;
    TWebLimits limits_;
    std::string key_;
    std::set<std::string> hosts_;
    std::string cookieName_;
    TWebLog log_;
    std::map<std::string, TSession> sessions_;
};

// `byteCount` bytes from the kernel's CSPRNG, as lower-case hex. Raises Exception when it fails.
std::string RandomHex(std::size_t byteCount);

} // namespace velmo
