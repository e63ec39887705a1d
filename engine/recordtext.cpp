// Code points and sort keys; the contract is in recordtext.h, the key layout in file/FORMAT.md.
#include "engine/recordtext.h"

#include "engine/recordstore.h"

namespace velmo {
namespace store {

// Counts the code points of well-formed UTF-8; false for anything else (overlong forms, surrogates,
// values past U+10FFFF, cut sequences), so a size check can never be fooled by bytes that are no text.
bool CountCodePoints(std::string_view s, std::size_t* count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            len = 2, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            len = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    *count = n;
    return true;
}

// The sort key of a file with key fields: each key value escaped (0x00 -> 0x00 0xFF) and terminated by
// 0x00 0x01. The terminator sorts below every escaped byte, so a value sorts before its extensions and
// the byte order of whole keys is the field-by-field order of the values.
std::string KeySortKey(const std::vector<std::string>& values, const std::vector<int>& keyFields) {
    std::string sk;
    for (int f : keyFields) {
        for (char c : values[f]) {
            sk.push_back(c);
            if (c == '\0') sk.push_back(static_cast<char>(0xFF));
        }
        sk.push_back('\0');
        sk.push_back('\x01');
    }
    return sk;
}

// Without key fields the order is insertion order: the record id, big-endian so bytes compare as numbers.
std::string IdSortKey(std::int64_t id) {
    std::string sk(8, '\0');
    auto u = static_cast<std::uint64_t>(id);
    for (int i = 7; i >= 0; --i, u >>= 8)
        sk[i] = static_cast<char>(u & 0xFF);
    return sk;
}

} // namespace store

bool IsUtf8Text(std::string_view text) {
    std::size_t length = 0;
    return store::CountCodePoints(text, &length);
}

} // namespace velmo
