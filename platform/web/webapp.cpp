/*
 * Turns one request into one response, keeping each session's form, token and latest nonce in a
 * map under the session's id. Handle screens the headers, sweeps idle sessions, then calls
 * HandleGet or HandlePost. A GET with the key opens a session and sets its cookie, and a plain GET
 * renders the form under a fresh nonce. A POST must bring back the token and that nonce before the
 * form sees its fields, and uses the nonce up. ServeAt has to run first, as the set of accepted
 * hosts starts empty.
 */
#include "platform/web/webapp.h"

#include "platform/core/ansi.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <sys/random.h>
#include <utility>

namespace velmo {

namespace {

// Session ids and tokens. The key is typed or pasted by people, so shorter; a page's nonce only tells
// renderings apart and guards nothing on its own.
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kRenderBytes = 16;

constexpr char kWhereTheAddressIs[] =
    "This page opens from the address the program printed when it started, which carries a key "
    "(http://...:PORT/?key=...). Open that address.";

// A whole page that says why a request was refused (the message is UTF-8 and escaped: it may quote the
// request).
TWebResponse ErrorPage(int status, const std::string& message) {
    TWebResponse response;
    response.Status = status;
    response.Body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Request refused</title></head><body>"
                    "<h1>Request refused (" + std::to_string(status) + ")</h1><p>" + HtmlEscapeUtf8(message) +
                    "</p><p><a href=\"/\">Back to the page</a></p></body></html>\n";
    return response;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The host of an Origin header ("http://host:port"), or empty when it names no http(s) origin.
std::string OriginHost(const std::string& origin) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string prefix = scheme;
        if (origin.size() > prefix.size() && Lower(origin.substr(0, prefix.size())) == prefix)
            return origin.substr(prefix.size());
    }
    return {};
}

// The value of cookie `name` in a Cookie header, or empty.
std::string CookieValue(const std::string& header, const std::string& name) {
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::size_t first = header.find_first_not_of(' ', start);
        // The '=' is part of the comparison, so a search for velmo_session_80 does not stop at
        // velmo_session_8080. The first match wins.
        if (first < end && header.compare(first, name.size() + 1, name + "=") == 0)
            return header.substr(first + name.size() + 1, end - first - name.size() - 1);
        start = end + 1;
    }
    return {};
}

// Gathers the differing bits of all bytes instead of stopping at the first mismatch, so the time
// taken does not tell how many leading characters were right. Only a wrong length returns early.
bool EqualInConstantTime(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

std::string RandomHex(std::size_t byteCount) {
    std::string bytes(byteCount, '\0');
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // carries on from `filled` until the buffer is full.
    while (filled < byteCount) {
        const ssize_t got = getrandom(bytes.data() + filled, byteCount - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Exception(std::string("No random bytes from the kernel: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(byteCount * 2);
    // The casts keep a negative char from indexing outside the digits. Byte 0xA7 becomes "a7", so
    // 16 bytes make 32 characters.
    for (const char c : bytes) {
        hex += kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

TWebApplication::TWebApplication(TFormFactory factory, TWebLimits limits)
    : factory_(std::move(factory)), limits_(limits), key_(RandomHex(kKeyBytes)), cookieName_(kWebSessionCookieBase) {
    // Installs the standard error writer, so that log_ can be called from the start.
    SetLog(nullptr);
}

TWebApplication::~TWebApplication() = default;

// A second call replaces the names of the first. They are stored in lower case because Serves
// lowers the Host before it looks it up. A different port also changes the cookie FindSession
// reads, so browsers lose their earlier sessions.
void TWebApplication::ServeAt(int port, const std::vector<std::string>& names) {
    const std::string suffix = ":" + std::to_string(port);
    hosts_ = {"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
    for (const std::string& name : names) hosts_.insert(Lower(name));
    cookieName_ = std::string(kWebSessionCookieBase) + "_" + std::to_string(port);
}

void TWebApplication::SetLog(TWebLog log) {
    log_ = log ? std::move(log) : TWebLog([](const std::string& line) { std::cerr << line << std::endl; });
}

bool TWebApplication::Serves(const std::string& host) const {
    return !host.empty() && hosts_.count(Lower(host)) != 0;
}

std::optional<TWebResponse> TWebApplication::Screen(const TWebRequest& request) const {
    if (!Serves(request.Host))
        return ErrorPage(421, "This server does not answer for the name '" + request.Host + "'.");
    if (request.HeaderCount > limits_.MaxHeaders) return ErrorPage(431, "The request has too many header fields.");
    const bool post = request.Method == "POST";
    if (!post && request.Method != "GET") return ErrorPage(405, "This page takes GET and POST only.");
    if (!request.TransferEncoding.empty())
        return ErrorPage(411, "Send the request's body whole, with a Content-Length, not in chunks.");
    if (!request.ContentEncoding.empty()) return ErrorPage(415, "Send the request's body without compressing it.");
    if (request.ContentLength.empty()) {
        if (post) return ErrorPage(411, "A post must say its length (Content-Length).");
    } else {
        // from_chars takes no sign or leading blank for an unsigned number, and `stop` must reach
        // the end: "12x" answers 400, while a number too big for size_t answers 413 like any other
        // oversized length.
        std::size_t length = 0;
        const char* const end = request.ContentLength.data() + request.ContentLength.size();
        const auto [stop, error] = std::from_chars(request.ContentLength.data(), end, length);
        if (error == std::errc::result_out_of_range) return ErrorPage(413, "The request is too large.");
        if (error != std::errc() || stop != end) return ErrorPage(400, "Malformed request: a bad Content-Length.");
        if (length > limits_.MaxBodyBytes) return ErrorPage(413, "The request is too large.");
    }
    if (post) {
        // Browsers say where a post comes from; a client that says nothing still needs the page's token.
        // An opaque origin ("null": a sandboxed frame, a data: page, or a policy that hides it) is judged
        // by Sec-Fetch-Site, and refused without it.
        const bool opaque = request.Origin == "null";
        // An Origin that names a host is judged by it alone, even when Sec-Fetch-Site is present.
        // One with another scheme makes OriginHost empty, which Serves never accepts, so it counts
        // as foreign.
        const bool foreign = !request.Origin.empty() && !opaque ? !Serves(OriginHost(request.Origin))
                             : !request.FetchSite.empty() ? request.FetchSite != "same-origin" && request.FetchSite != "none"
                                                          : opaque;
        if (foreign) return ErrorPage(403, "The request comes from another site.");
    }
    return std::nullopt;
}

// A session idle for exactly SessionTimeout goes too. erase returns the next element, so the
// iterator is advanced only when nothing was removed.
void TWebApplication::Sweep(TClock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastUsed >= limits_.SessionTimeout)
            it = sessions_.erase(it);
        else
            ++it;
    }
}

// The pointer leads into the map and stays valid while other sessions are added or erased, but not
// once Sweep or Clear removes this one.
TWebApplication::TSession* TWebApplication::FindSession(const std::string& cookieHeader) {
    const std::string id = CookieValue(cookieHeader, cookieName_);
    if (id.empty()) return nullptr;
    const auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

TWebResponse TWebApplication::Handle(const TWebRequest& request, TClock::time_point now) {
    if (std::optional<TWebResponse> refusal = Screen(request)) return *refusal;
    // Swept before any lookup, so that a request cannot revive its own expired session, and no
    // TSession pointer is held yet.
    Sweep(now);
    if (request.Path != "/") return ErrorPage(404, "There is no page at this address.");
    // A refusal's message is meant for the sender and goes on the page; other failures show a
    // fixed text and put their details in the log.
    try {
        return request.Method == "GET" ? HandleGet(request, now) : HandlePost(request, now);
    } catch (const EWebRequestError& error) {
        return ErrorPage(error.Status(), error.what());
    } catch (const std::exception& error) {
        log_("A request failed: " + Utf8Shown(error.what()));
        return ErrorPage(500, "The page failed; the details are in the server's log.");
    }
}

TWebResponse TWebApplication::HandleGet(const TWebRequest& request, TClock::time_point now) {
    // Any query counts as an attempt to present the key, so "/?x=1" answers 403 even with a live
    // session.
    if (!request.Query.empty()) return OpenSession(request, now);
    TSession* session = FindSession(request.Cookie);
    if (!session) {
        // A cookie that is present but matches no stored session means the session was freed, or
        // belonged to an earlier run.
        const bool ended = !CookieValue(request.Cookie, cookieName_).empty();
        return ErrorPage(403, ended ? std::string("Your session has ended. ") + kWhereTheAddressIs : kWhereTheAddressIs);
    }
    session->lastUsed = now;
    return Render(*session);
}

TWebResponse TWebApplication::OpenSession(const TWebRequest& request, TClock::time_point now) {
    // Two to four pairs still parse and get the wrong-key page; a fifth makes the parser answer
    // 400.
    const TFormFields query = ParseFormBody(request.Query, 4);
    if (query.size() != 1 || query[0].first != "key" || !EqualInConstantTime(query[0].second, key_))
        return ErrorPage(403, std::string("The address's key is not this server's. ") + kWhereTheAddressIs);
    TWebResponse response;
    response.Status = 303;
    response.Location = "/";
    // Comes before the limits, so a person with a live session can reopen the address while the
    // server is full, and keeps the same form.
    if (TSession* live = FindSession(request.Cookie)) {
        live->lastUsed = now;
        return response;
    }
    if (sessions_.size() >= limits_.MaxSessions) return ErrorPage(503, "Too many open sessions; try again later.");
    std::size_t ofClient = 0;
    for (const auto& [id, session] : sessions_) ofClient += session.client == request.Client;
    if (ofClient >= limits_.MaxSessionsPerClient)
        return ErrorPage(503, "Too many open sessions from your address; close some, or try again later.");
    // Built in a local and stored last: if the factory or RandomHex throws, the map is unchanged
    // and the form is freed.
    TSession fresh;
    try {
        fresh.form = factory_();
    } catch (const std::exception& error) {
        log_("A page could not be opened: " + Utf8Shown(error.what()));
        return ErrorPage(500, "The page cannot be opened now; the details are in the server's log.");
    }
    fresh.form->SetLog(log_);
    fresh.token = RandomHex(kSecretBytes);
    fresh.client = request.Client;
    fresh.lastUsed = now;
    const std::string id = RandomHex(kSecretBytes);
    sessions_.emplace(id, std::move(fresh));
    // HttpOnly hides the id from page scripts, and SameSite=Strict keeps browsers from sending it
    // with requests that other sites start.
    response.SetCookie = cookieName_ + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
    return response;
}

// Each call replaces the nonce, so a page rendered earlier in another tab can no longer post.
// ShownState is recorded with it for HandlePost to compare.
TWebResponse TWebApplication::Render(TSession& session, int status) {
    session.render = RandomHex(kRenderBytes);
    session.shown = session.form->ShownState();
    TWebResponse response;
    response.Status = status;
    response.Body = session.form->RenderPage(session.token, session.render);
    return response;
}

TWebResponse TWebApplication::HandlePost(const TWebRequest& request, TClock::time_point now) {
    // Screen judged the declared length; this measures the body that arrived.
    if (request.Body.size() > limits_.MaxBodyBytes) return ErrorPage(413, "The request is too large.");
    const std::string type = request.ContentType.substr(0, request.ContentType.find(';'));
    if (type != "application/x-www-form-urlencoded")
        return ErrorPage(415, "The page posts application/x-www-form-urlencoded only.");
    TFormFields fields = ParseFormBody(request.Body, limits_.MaxFields);
    TSession* session = FindSession(request.Cookie);
    if (!session) return ErrorPage(403, "Your session has ended (or never began): open the page again.");
    // The token and nonce are taken out of `fields`, so Submit gets only the form's own. A
    // repeated one is refused rather than choosing between two values.
    std::map<std::string, std::string> hidden;
    for (auto it = fields.begin(); it != fields.end();) {
        if (it->first != kWebTokenField && it->first != kWebRenderField) {
            ++it;
            continue;
        }
        if (!hidden.emplace(it->first, it->second).second)
            return ErrorPage(400, "Malformed request: the field '" + it->first + "' is repeated.");
        it = fields.erase(it);
    }
    const auto token = hidden.find(kWebTokenField);
    if (token == hidden.end() || !EqualInConstantTime(token->second, session->token))
        return ErrorPage(403, "The request does not carry this page's token: it was not sent from this page.");
    // Reached only with the right token, so refused posts do not prolong the session.
    session->lastUsed = now;
    const auto render = hidden.find(kWebRenderField);
    // The empty check keeps a post with an empty nonce from matching one already used up. A
    // changed ShownState means the form has moved on since the page was drawn.
    const bool current = render != hidden.end() && !session->render.empty() && render->second == session->render &&
                         session->form->ShownState() == session->shown;
    if (!current) {
        session->form->SetMessage(kOutOfDateMessage);
        return Render(*session, 409);
    }
    // Cleared before Submit, so that the nonce is spent even if Submit throws; the same post sent
    // again gets the 409 page.
    session->render.clear();
    session->form->Submit(fields);
    TWebResponse response;
    response.Status = 303;
    response.Location = "/";
    return response;
}

} // namespace velmo
