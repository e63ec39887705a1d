// Code points and sort keys; the contract is in recordtext.h, the key layout in file/FORMAT.md.
#include "engine/recordtext.h"

#include "engine/recordstore.h"
#include "platform/core/ansi.h"

namespace velmo {
namespace store {

// Anything that is not well-formed UTF-8 counts nothing, so a size check can never be fooled by bytes that
// are no text. In well-formed UTF-8 every code point has exactly one byte that is not a continuation byte.
bool CountCodePoints(std::string_view s, std::size_t* count) {
    if (!IsUtf8(s)) return false;
    std::size_t n = 0;
    for (const char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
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

} // namespace velmo
