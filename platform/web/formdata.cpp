/*
 * Splits a form body at '&', cuts each piece at its first '=' and decodes both halves, throwing at
 * the first fault so that a caller gets the whole list or nothing.
 */
#include "platform/web/formdata.h"

#include "platform/core/ansi.h"

#include <algorithm>

namespace velmo {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the string: "%4" is refused, while "%41" gives 4 * 16 +
            // 1 = 65, 'A'.
            const int high = i + 2 < encoded.size() ? HexDigit(encoded[i + 1]) : -1;
            const int low = i + 2 < encoded.size() ? HexDigit(encoded[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw EWebRequestError(400, "Malformed request: a percent sign without two hex digits.");
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    // Checked on the finished text, because one character may be spread over several %XX groups.
    if (!IsUtf8(out)) throw EWebRequestError(400, "Malformed request: a value that is not UTF-8 text.");
    return out;
}

} // namespace

TFormFields ParseFormBody(const std::string& body, std::size_t maxFields) {
    TFormFields fields;
    if (body.empty()) return fields;
    std::size_t start = 0;
    while (true) {
        // Without another '&' the pair runs to the end. "a=1&" leaves an empty last pair, which is
        // refused; "a=b=c" gives the value "b=c".
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0)
            throw EWebRequestError(400, "Malformed request: a field without a name or without '='.");
        if (fields.size() == maxFields) throw EWebRequestError(400, "Malformed request: too many fields.");
        fields.emplace_back(Decode(pair.substr(0, equals)), Decode(pair.substr(equals + 1)));
        if (end == body.size()) break;
        start = end + 1;
    }
    return fields;
}

} // namespace velmo
