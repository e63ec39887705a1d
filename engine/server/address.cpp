// Reading a register's address (ParseRegisterAddress, engine/storeaddress.h). libpq parses its
// connection part, so that an address means here what it means to libpq when the store connects.
#include "engine/recordtext.h"
#include "engine/storeaddress.h"
#include "engine/storeerror.h"

#include <algorithm>
#include <libpq-fe.h>
#include <memory>
#include <string_view>
#include <utility>

namespace velmo {

using namespace store;

namespace {

constexpr std::size_t kMaxRegisterName = 200;
constexpr std::string_view kRegisterParameter = "register";

// What a register's connection gets unless its address gives its own value (storeaddress.h): a server
// that does not answer, a network that went away and another session's lock all end in an error the
// user sees, never in a window that waits for ever.
constexpr std::pair<const char*, const char*> kConnectionDefaults[] = {
    {"connect_timeout", "10"},    {"keepalives", "1"},      {"keepalives_idle", "30"},
    {"keepalives_interval", "10"}, {"keepalives_count", "3"},
};
// Session settings, given as the server's command-line options; the address's own options come after
// them, so that a setting it names wins.
constexpr const char* kSessionDefaults =
    "-c lock_timeout=5s -c statement_timeout=60s -c idle_in_transaction_session_timeout=60s";

TStatus BadAddress(const std::string& why) {
    return Fail(Code::InvalidArgument, "The register address is not valid: " + why);
}

TStatus PasswordRefused() {
    return Fail(Code::InvalidArgument,
                "A register address must not hold a password: use PGPASSWORD, ~/.pgpass or a service file");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; false for a cut or non-hexadecimal escape.
bool PercentDecode(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Whether the address carries a password, as libpq would read it: "user:password@" before the host, or
// a "password" parameter. Looked for before libpq sees the address, so that none of its messages (which
// quote the address's parts) can hold one.
bool HoldsPassword(std::string_view afterScheme, std::string_view query) {
    const std::size_t end = afterScheme.find_first_of("@/");
    if (end != std::string_view::npos && afterScheme[end] == '@' &&
        afterScheme.substr(0, end).find(':') != std::string_view::npos)
        return true;
    for (std::size_t at = 0; at <= query.size();) {
        const std::size_t amp = std::min(query.find('&', at), query.size());
        const std::string_view param = query.substr(at, amp - at);
        std::string key;
        if (PercentDecode(param.substr(0, param.find('=')), &key) && key == "password") return true;
        at = amp + 1;
    }
    return false;
}

struct OptionsFree {
    void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};

// A value as a connection string quotes it: in single quotes, with quotes and backslashes escaped.
std::string Quote(std::string_view value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

TStatus ParseRegisterAddress(const std::string& uri, TRegisterAddress* address) {
    const std::size_t schemeEnd = uri.find("://") + 3;
    const std::size_t question = uri.find('?', schemeEnd);
    const std::string_view query =
        question == std::string::npos ? std::string_view() : std::string_view(uri).substr(question + 1);
    if (HoldsPassword(std::string_view(uri).substr(schemeEnd), query)) return PasswordRefused();

    // libpq refuses parameters it does not know: the register's is taken out before it reads the rest.
    std::string rest = uri.substr(0, question);
    std::string others;
    bool named = false;
    std::string name;
    for (std::size_t at = 0; question != std::string::npos && at <= query.size();) {
        const std::size_t amp = std::min(query.find('&', at), query.size());
        const std::string_view param = query.substr(at, amp - at);
        at = amp + 1;
        const std::size_t eq = param.find('=');
        if (param.substr(0, eq) != kRegisterParameter) {
            if (!param.empty()) others += (others.empty() ? "" : "&") + std::string(param);
            continue;
        }
        if (named) return BadAddress("it names its register twice");
        named = true;
        if (eq == std::string_view::npos || !PercentDecode(param.substr(eq + 1), &name))
            return BadAddress("the register name is not percent-encoded text");
    }
    if (!others.empty()) rest += "?" + others;
    std::size_t length = 0;
    if (!named || name.empty())
        return BadAddress("it names no register (register=NAME, the name percent-encoded UTF-8)");
    if (!CountCodePoints(name, &length) || name.find('\0') != std::string::npos)
        return BadAddress("the register name is not UTF-8 text");
    if (length > kMaxRegisterName)
        return BadAddress("the register name is longer than " + std::to_string(kMaxRegisterName) +
                          " characters");

    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(rest.c_str(), &error));
    if (!options) {
        std::string why = error ? error : "out of memory";
        PQfreemem(error);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        return BadAddress(why);
    }
    // Ours first: in a connection string the last value given for a keyword wins.
    std::string conninfo, host, hostaddr, port, dbname;
    for (const auto& [keyword, value] : kConnectionDefaults)
        conninfo += std::string(keyword) + "=" + Quote(value) + " ";
    std::string sessionOptions = kSessionDefaults;
    bool applicationNamed = false;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val) continue;
        const std::string_view keyword = o->keyword;
        if (keyword == "password") return PasswordRefused();
        if (keyword == "client_encoding") continue; // the store reads and writes UTF-8
        if (keyword == "options") {
            sessionOptions += std::string(" ") + o->val;
            continue;
        }
        applicationNamed = applicationNamed || keyword == "application_name";
        if (keyword == "host") host = o->val;
        if (keyword == "hostaddr") hostaddr = o->val;
        if (keyword == "port") port = o->val;
        if (keyword == "dbname") dbname = o->val;
        conninfo += std::string(keyword) + "=" + Quote(o->val) + " ";
    }
    conninfo += "options=" + Quote(sessionOptions) + " client_encoding='UTF8'";
    if (!applicationNamed) conninfo += " application_name='velmodb'";

    std::string where = !host.empty() ? host : !hostaddr.empty() ? hostaddr : "localhost";
    if (!port.empty()) where += ":" + port;
    if (!dbname.empty()) where += "/" + dbname;
    address->conninfo = std::move(conninfo);
    address->shown = "register '" + name + "' on " + where;
    address->registerName = std::move(name);
    return TStatus::OK();
}

} // namespace velmo
