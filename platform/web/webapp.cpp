#include "platform/web/webapp.h"

#include "platform/core/ansi.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <utility>

namespace velmo {

namespace {

constexpr std::size_t kSecretBytes = 32;

// A whole page that says why a request was refused (the message is escaped; it may quote the request).
TWebResponse ErrorPage(int status, const std::string& message) {
    TWebResponse response;
    response.Status = status;
    response.Body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Request refused</title></head><body>"
                    "<h1>Request refused (" + std::to_string(status) + ")</h1><p>" + HtmlEscape(Utf8ToAnsi(message)) +
                    "</p><p><a href=\"/\">Back to the page</a></p></body></html>\n";
    return response;
}

// The value of cookie `name` in a Cookie header, or empty.
std::string CookieValue(const std::string& header, const std::string& name) {
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::size_t first = header.find_first_not_of(' ', start);
        if (first < end && header.compare(first, name.size() + 1, name + "=") == 0)
            return header.substr(first + name.size() + 1, end - first - name.size() - 1);
        start = end + 1;
    }
    return {};
}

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
    for (const char c : bytes) {
        hex += kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

TWebApplication::TWebApplication(TFormFactory factory, TWebLimits limits)
    : factory_(std::move(factory)), limits_(limits) {}

TWebApplication::~TWebApplication() = default;

void TWebApplication::Sweep(TClock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastUsed >= limits_.SessionTimeout)
            it = sessions_.erase(it);
        else
            ++it;
    }
}

TWebApplication::TSession* TWebApplication::FindSession(const std::string& cookieHeader) {
    const std::string id = CookieValue(cookieHeader, kWebSessionCookie);
    if (id.empty()) return nullptr;
    const auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

TWebResponse TWebApplication::Handle(const TWebRequest& request, TClock::time_point now) {
    Sweep(now);
    if (request.Path != "/") return ErrorPage(404, "There is no page at this address.");
    try {
        if (request.Method == "GET") return HandleGet(request, now);
        if (request.Method == "POST") return HandlePost(request, now);
    } catch (const EWebRequestError& error) {
        return ErrorPage(error.Status(), error.what());
    } catch (const std::exception& error) {
        return ErrorPage(500, std::string("The page failed: ") + error.what());
    }
    return ErrorPage(405, "This page takes GET and POST only.");
}

TWebResponse TWebApplication::HandleGet(const TWebRequest& request, TClock::time_point now) {
    TWebResponse response;
    TSession* session = FindSession(request.Cookie);
    if (!session) {
        if (sessions_.size() >= limits_.MaxSessions)
            return ErrorPage(503, "Too many open sessions; try again later.");
        TSession fresh;
        try {
            fresh.form = factory_();
        } catch (const std::exception& error) {
            return ErrorPage(500, std::string("The page cannot be opened: ") + error.what());
        }
        fresh.token = RandomHex(kSecretBytes);
        const std::string id = RandomHex(kSecretBytes);
        session = &sessions_.emplace(id, std::move(fresh)).first->second;
        response.SetCookie = std::string(kWebSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
    }
    session->lastUsed = now;
    response.Body = session->form->RenderPage(session->token);
    return response;
}

TWebResponse TWebApplication::HandlePost(const TWebRequest& request, TClock::time_point now) {
    if (request.Body.size() > limits_.MaxBodyBytes) return ErrorPage(413, "The request is too large.");
    const std::string type = request.ContentType.substr(0, request.ContentType.find(';'));
    if (type != "application/x-www-form-urlencoded")
        return ErrorPage(415, "The page posts application/x-www-form-urlencoded only.");
    TFormFields fields = ParseFormBody(request.Body, limits_.MaxFields);
    TSession* session = FindSession(request.Cookie);
    if (!session) return ErrorPage(403, "Your session has ended (or never began): open the page again.");
    std::string token;
    bool tokenSeen = false;
    for (auto it = fields.begin(); it != fields.end();) {
        if (it->first != kWebTokenField) {
            ++it;
            continue;
        }
        if (tokenSeen) return ErrorPage(400, "Malformed request: the token is repeated.");
        tokenSeen = true;
        token = it->second;
        it = fields.erase(it);
    }
    if (!tokenSeen || !EqualInConstantTime(token, session->token))
        return ErrorPage(403, "The request does not carry this page's token: it was not sent from this page.");
    session->lastUsed = now;
    session->form->Submit(fields);
    TWebResponse response;
    response.Status = 303;
    response.Location = "/";
    return response;
}

} // namespace velmo
