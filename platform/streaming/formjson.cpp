/*
 * Turns description text into JSON, bytes into base64 and back, and builds the location strings
 * used in error messages. Parse failures are thrown as EStreamError, while bad base64 comes back
 * as an empty optional, so the form reader can report it with the property's path. Both base64
 * directions work from one alphabet, and no call depends on an earlier one.
 */
#include "platform/streaming/formjson.h"

#include "platform/core/exception.h"

#include <array>

namespace velmo::formjson {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1.
int SextetOf(char ch) {
    // Built once, on the first call, by inverting kAlphabet; '=' stays -1, so padding in a wrong
    // place is rejected like any other foreign character.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    return table[static_cast<unsigned char>(ch)];
}

} // namespace

std::string EncodeBase64(const TBytes& bytes) {
    std::string out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing low bytes count as zero: the single byte 77 gives sextets 19 and 16, so
        // "TQ==".
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<TBytes> DecodeBase64(const std::string& text) {
    // Empty text passes this test and decodes to zero bytes, not to a failure.
    if (text.size() % 4 != 0) return std::nullopt;
    TBytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding may only end the text: "xx==" or "xxx=".
        int padding = 0;
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4 - padding; ++k) {
            const int sextet = SextetOf(text[i + static_cast<std::size_t>(k)]);
            if (sextet < 0) return std::nullopt;
            // The first character lands in bits 18 to 23; "TQ==" gives 19 << 18 | 16 << 12 =
            // 0x4D0000, whose top byte is 77.
            n |= static_cast<std::uint32_t>(sextet) << (18 - 6 * k);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

nlohmann::ordered_json ParseDescription(const std::string& description) {
    try {
        return nlohmann::ordered_json::parse(description);
    } catch (const nlohmann::ordered_json::exception& e) {
        throw EStreamError(std::string("Form description is not valid JSON: ") + e.what());
    }
}

std::string MemberPath(const std::string& path, const std::string& member) {
    // An empty path adds no leading dot.
    return path.empty() ? member : path + "." + member;
}

std::string IndexPath(const std::string& path, int index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace velmo::formjson
