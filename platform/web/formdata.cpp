#include "platform/web/formdata.h"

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
    if (!IsWellFormedUtf8(out)) throw EWebRequestError(400, "Malformed request: a value that is not UTF-8 text.");
    return out;
}

} // namespace

bool IsWellFormedUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

TFormFields ParseFormBody(const std::string& body, std::size_t maxFields) {
    TFormFields fields;
    if (body.empty()) return fields;
    std::size_t start = 0;
    while (true) {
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
