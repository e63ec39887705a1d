#include "platform/core/ansi.h"

#include "platform/core/exception.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unicode/stringoptions.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unordered_map>

namespace velmo {

namespace {

constexpr const char* kUtf8Name = "UTF-8";
// Room for the offending input ICU keeps after an error (it keeps at most 32 units).
constexpr int8_t kInvalidCapacity = 32;

// ---- messages -------------------------------------------------------------------------------------

std::string HexByte(unsigned char b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {'0', 'x', kDigits[b >> 4], kDigits[b & 0xF]};
}

std::string CodePointText(UChar32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

[[noreturn]] void ThrowInvalidBytes(std::string_view bytes, std::size_t offset, const std::string& page) {
    std::string shown;
    for (unsigned char b : bytes) {
        if (!shown.empty()) shown += ' ';
        shown += HexByte(b);
    }
    throw EEncodingError("Invalid byte sequence " + shown + " at offset " + std::to_string(offset) + " in " +
                         page + " text");
}

[[noreturn]] void ThrowUnpairedSurrogate(char16_t unit, std::size_t offset) {
    throw EEncodingError("Unpaired surrogate " + CodePointText(unit) + " at offset " +
                         std::to_string(offset) + " in UTF-16 text");
}

[[noreturn]] void ThrowUnrepresentable(UChar32 c, std::size_t offset, const std::string& page) {
    throw EEncodingError("Character " + CodePointText(c) + " at offset " + std::to_string(offset) +
                         " cannot be represented in code page " + page);
}

// ---- failures found by the converters -------------------------------------------------------------

// The internal converters report instead of throwing, so that AnsiCompareText can fall back without
// paying for an exception, and so that callers can restate offsets in terms of their own input.
struct InvalidBytes {
    std::size_t offset;
    std::string bytes;
};

struct Unrepresentable {
    std::size_t offset; // in UTF-16 units
    UChar32 c;
};

// ---- UTF-8 and UTF-16 -----------------------------------------------------------------------------

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// U8_NEXT stops after the maximal ill-formed subpart, which is exactly the sequence to report.
std::optional<InvalidBytes> ValidateUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0) return InvalidBytes{start, std::string(s.substr(start, i - start))};
    }
    return std::nullopt;
}

std::optional<InvalidBytes> DecodeUtf8(std::string_view s, WideString& out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t n = s.size();
    // A UTF-8 sequence never has fewer bytes than the UTF-16 units it becomes.
    out.resize(n);
    std::size_t i = 0, o = 0;
    while (i < n) {
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0) {
            out.clear();
            return InvalidBytes{start, std::string(s.substr(start, i - start))};
        }
        U16_APPEND_UNSAFE(out.data(), o, c);
    }
    out.resize(o);
    return std::nullopt;
}

// Returns the offset of the first surrogate that has no partner, or npos.
std::size_t FindUnpairedSurrogate(std::u16string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (!U16_IS_SURROGATE(u)) continue;
        if (U16_IS_SURROGATE_LEAD(u) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
            ++i;
            continue;
        }
        return i;
    }
    return std::u16string_view::npos;
}

std::string EncodeUtf8(std::u16string_view s) {
    if (std::size_t bad = FindUnpairedSurrogate(s); bad != std::u16string_view::npos)
        ThrowUnpairedSurrogate(s[bad], bad);
    std::string out;
    // Three bytes per unit covers BMP characters; a surrogate pair (two units) needs only four.
    out.resize(s.size() * 3);
    auto* q = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t i = 0, o = 0;
    while (i < s.size()) {
        UChar32 c;
        U16_NEXT_UNSAFE(s.data(), i, c);
        U8_APPEND_UNSAFE(q, o, c);
    }
    out.resize(o);
    return out;
}

// The UTF-8 byte offset at which UTF-16 unit `unit` of the same text starts.
std::size_t Utf8OffsetOfUnit(std::string_view utf8, std::size_t unit) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t i = 0, units = 0;
    while (i < utf8.size() && units < unit) {
        UChar32 c;
        U8_NEXT_UNSAFE(p, i, c);
        units += U16_LENGTH(c);
    }
    return i;
}

// ---- the code page setting ------------------------------------------------------------------------

struct CodePage {
    String name; // as given, or as the locale names it; used in messages
    bool utf8 = false;
    // Bytes below 0x80 are ASCII characters whatever surrounds them (not so in EBCDIC or ISO-2022 pages).
    bool asciiCompatible = false;
};

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(const String& name) {
    // ICU opens its default converter for an empty name, which is not what an empty name means here.
    if (name.empty()) return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name.c_str(), &err));
    if (U_FAILURE(err)) return nullptr;
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) return nullptr;
    return cnv;
}

bool IsAsciiCompatible(UConverter* cnv) {
    switch (ucnv_getType(cnv)) {
    case UCNV_SBCS:
    case UCNV_DBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_US_ASCII:
        break;
    default:
        return false; // stateful or wide encodings: a byte below 0x80 may be part of something else
    }
    char bytes[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = static_cast<char>(i);
    UChar units[256];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(cnv);
    const int32_t n = ucnv_toUChars(cnv, units, 256, bytes, 128, &err);
    ucnv_reset(cnv);
    if (U_FAILURE(err) || n != 128) return false;
    for (int i = 0; i < 128; ++i)
        if (units[i] != i) return false;
    return true;
}

std::optional<CodePage> Describe(const String& name) {
    ConverterPtr cnv = OpenConverter(name);
    if (!cnv) return std::nullopt;
    CodePage page;
    page.name = name;
    page.utf8 = ucnv_getType(cnv.get()) == UCNV_UTF8;
    page.asciiCompatible = page.utf8 || IsAsciiCompatible(cnv.get());
    return page;
}

CodePage Utf8Page() {
    return CodePage{kUtf8Name, true, true};
}

// Reads the character set of the environment's locale without touching the process locale.
CodePage LocaleCodePage() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return Utf8Page(); // a locale that is not installed
    String codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    // The C/POSIX locale reports ASCII; UTF-8 reads ASCII identically and also accepts everything else.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968") return Utf8Page();
    if (std::optional<CodePage> page = Describe(codeset)) return *page;
    return Utf8Page();
}

std::mutex gMutex;
std::shared_ptr<const CodePage> gPage;     // guarded by gMutex
std::atomic<std::uint64_t> gGeneration{0}; // changes with every gPage, so threads can keep a copy

struct ThreadPage {
    std::uint64_t generation = 0;
    std::shared_ptr<const CodePage> page;
};
thread_local ThreadPage tPage;

// Each thread keeps its own reference to the setting, so that a conversion costs one atomic load
// rather than a lock. Public functions fetch the page once and pass it down: a later call on the same
// thread may drop the previous one.
const CodePage& CurrentPage() {
    const std::uint64_t generation = gGeneration.load(std::memory_order_acquire);
    if (tPage.page && tPage.generation == generation) return *tPage.page;
    std::lock_guard lock(gMutex);
    if (!gPage) {
        gPage = std::make_shared<const CodePage>(LocaleCodePage());
        gGeneration.fetch_add(1, std::memory_order_release);
    }
    tPage.page = gPage;
    tPage.generation = gGeneration.load(std::memory_order_relaxed);
    return *tPage.page;
}

// ---- code page converters -------------------------------------------------------------------------

// ICU converters carry conversion state and are not thread-safe; one per thread and page keeps them
// cheap to reuse.
class ConverterCache {
public:
    UConverter* Get(const String& name) {
        auto it = converters_.find(name);
        if (it == converters_.end()) {
            ConverterPtr cnv = OpenConverter(name);
            if (!cnv) throw EEncodingError("Code page " + name + " is not known"); // validated when set
            it = converters_.emplace(name, std::move(cnv)).first;
        }
        ucnv_reset(it->second.get());
        return it->second.get();
    }

private:
    std::unordered_map<String, ConverterPtr> converters_;
};

thread_local ConverterCache tConverters;

std::optional<InvalidBytes> DecodePage(const CodePage& page, std::string_view s, WideString& out) {
    if (page.utf8) return DecodeUtf8(s, out);
    UConverter* cnv = tConverters.Get(page.name);
    out.resize(s.size() + 1);
    const char* source = s.data();
    const char* const sourceLimit = s.data() + s.size();
    std::size_t written = 0;
    for (;;) {
        UChar* const targetStart = reinterpret_cast<UChar*>(out.data());
        UChar* target = targetStart + written;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, targetStart + out.size(), &source, sourceLimit, nullptr, true, &err);
        written = static_cast<std::size_t>(target - targetStart);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(err)) {
            // The converter has consumed the offending bytes (and put back any that may start the next
            // character), so they end just before `source`.
            char bytes[kInvalidCapacity];
            int8_t length = kInvalidCapacity;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv, bytes, &length, &ignored);
            if (U_FAILURE(ignored)) length = 0;
            const auto end = static_cast<std::size_t>(source - s.data());
            const std::size_t start = end >= static_cast<std::size_t>(length) ? end - length : 0;
            out.clear();
            return InvalidBytes{start, std::string(bytes, static_cast<std::size_t>(length))};
        }
        break;
    }
    out.resize(written);
    return std::nullopt;
}

// Encodes UTF-16 without unpaired surrogates (the caller has checked) into a non-UTF-8 page.
std::optional<Unrepresentable> EncodePage(const CodePage& page, std::u16string_view s, String& out) {
    UConverter* cnv = tConverters.Get(page.name);
    out.resize(s.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(cnv)) + 16);
    const UChar* source = reinterpret_cast<const UChar*>(s.data());
    const UChar* const sourceStart = source;
    const UChar* const sourceLimit = source + s.size();
    std::size_t written = 0;
    for (;;) {
        char* target = out.data() + written;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv, &target, out.data() + out.size(), &source, sourceLimit, nullptr, true, &err);
        written = static_cast<std::size_t>(target - out.data());
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(err)) {
            UChar units[kInvalidCapacity];
            int8_t length = kInvalidCapacity;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidUChars(cnv, units, &length, &ignored);
            if (U_FAILURE(ignored) || length <= 0) length = 0;
            const auto end = static_cast<std::size_t>(source - sourceStart);
            const std::size_t start = end >= static_cast<std::size_t>(length) ? end - length : 0;
            UChar32 c = 0xFFFD;
            if (length > 0) U16_GET(units, 0, 0, length, c);
            out.clear();
            return Unrepresentable{start, c};
        }
        break;
    }
    out.resize(written);
    return std::nullopt;
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

int CompareBytes(std::string_view a, std::string_view b) {
    return Sign(a.compare(b));
}

unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Lower case, like Unicode case folding does for ASCII, so that both paths order "_" and letters alike.
int CompareAsciiText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
        const unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <class S> S TrimBlanks(const S& s) {
    std::size_t begin = 0, end = s.size();
    auto blank = [](auto c) { return static_cast<std::make_unsigned_t<decltype(c)>>(c) < 33; };
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

} // namespace

String AnsiCodePage() {
    return CurrentPage().name;
}

void SetAnsiCodePage(const String& name) {
    CodePage page;
    if (name.empty()) {
        page = LocaleCodePage();
    } else if (std::optional<CodePage> described = Describe(name)) {
        page = std::move(*described);
    } else {
        throw EEncodingError("Code page " + name + " is not known");
    }
    auto shared = std::make_shared<const CodePage>(std::move(page));
    std::lock_guard lock(gMutex);
    gPage = std::move(shared);
    gGeneration.fetch_add(1, std::memory_order_release);
}

bool AnsiIsUtf8() {
    return CurrentPage().utf8;
}

WideString AnsiToWide(const String& ansi) {
    const CodePage& page = CurrentPage();
    WideString out;
    if (std::optional<InvalidBytes> bad = DecodePage(page, ansi, out))
        ThrowInvalidBytes(bad->bytes, bad->offset, page.name);
    return out;
}

String WideToAnsi(const WideString& wide) {
    const CodePage& page = CurrentPage();
    if (page.utf8) return EncodeUtf8(wide);
    if (std::size_t bad = FindUnpairedSurrogate(wide); bad != WideString::npos)
        ThrowUnpairedSurrogate(wide[bad], bad);
    String out;
    if (std::optional<Unrepresentable> bad = EncodePage(page, wide, out))
        ThrowUnrepresentable(bad->c, bad->offset, page.name);
    return out;
}

WideString Utf8ToWide(const std::string& utf8) {
    WideString out;
    if (std::optional<InvalidBytes> bad = DecodeUtf8(utf8, out))
        ThrowInvalidBytes(bad->bytes, bad->offset, kUtf8Name);
    return out;
}

std::string WideToUtf8(const WideString& wide) {
    return EncodeUtf8(wide);
}

std::string AnsiToUtf8(const String& ansi) {
    const CodePage& page = CurrentPage();
    if (page.utf8) {
        if (std::optional<InvalidBytes> bad = ValidateUtf8(ansi))
            ThrowInvalidBytes(bad->bytes, bad->offset, page.name);
        return ansi;
    }
    WideString wide;
    if (std::optional<InvalidBytes> bad = DecodePage(page, ansi, wide))
        ThrowInvalidBytes(bad->bytes, bad->offset, page.name);
    return EncodeUtf8(wide); // decoders produce well-formed UTF-16
}

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Converts `text` piece by piece with `convert`, which answers the first invalid sequence or converts
// the whole; each invalid sequence becomes U+FFFD.
template <class Convert> std::string ReplacingInvalid(std::string_view text, Convert&& convert) {
    std::string out;
    while (!text.empty()) {
        std::string piece;
        const std::optional<InvalidBytes> bad = convert(text, piece);
        if (!bad) return out + piece;
        std::string valid;
        convert(text.substr(0, bad->offset), valid);
        out += valid;
        out += kReplacement;
        text.remove_prefix(bad->offset + std::max<std::size_t>(bad->bytes.size(), 1));
    }
    return out;
}

} // namespace

bool IsUtf8(std::string_view text, std::size_t* badOffset) {
    const std::optional<InvalidBytes> bad = ValidateUtf8(text);
    if (bad && badOffset) *badOffset = bad->offset;
    return !bad;
}

std::string AnsiToUtf8Shown(const String& ansi) {
    const CodePage& page = CurrentPage();
    if (page.utf8) return Utf8Shown(ansi);
    return ReplacingInvalid(ansi, [&page](std::string_view text, std::string& out) {
        WideString wide;
        std::optional<InvalidBytes> bad = DecodePage(page, text, wide);
        if (!bad) out = EncodeUtf8(wide);
        return bad;
    });
}

std::string Utf8Shown(const std::string& utf8) {
    return ReplacingInvalid(utf8, [](std::string_view text, std::string& out) {
        std::optional<InvalidBytes> bad = ValidateUtf8(text);
        if (!bad) out = std::string(text);
        return bad;
    });
}

String Utf8ToAnsi(const std::string& utf8) {
    const CodePage& page = CurrentPage();
    if (std::optional<InvalidBytes> bad = ValidateUtf8(utf8))
        ThrowInvalidBytes(bad->bytes, bad->offset, kUtf8Name);
    if (page.utf8) return utf8;
    WideString wide;
    DecodeUtf8(utf8, wide);
    String out;
    // The caller gave UTF-8, so the offset is restated in its bytes.
    if (std::optional<Unrepresentable> bad = EncodePage(page, wide, out))
        ThrowUnrepresentable(bad->c, Utf8OffsetOfUnit(utf8, bad->offset), page.name);
    return out;
}

int AnsiCompareText(const String& a, const String& b) {
    const CodePage& page = CurrentPage();
    if (page.asciiCompatible && IsAscii(a) && IsAscii(b)) return CompareAsciiText(a, b);
    WideString wa, wb;
    if (DecodePage(page, a, wa) || DecodePage(page, b, wb)) return CompareBytes(a, b);
    if (wa.size() > INT32_MAX || wb.size() > INT32_MAX) return CompareBytes(a, b);
    UErrorCode err = U_ZERO_ERROR;
    // Code point order rather than code unit order, so that supplementary characters sort as in UTF-8.
    const int r = u_strCaseCompare(reinterpret_cast<const UChar*>(wa.data()), static_cast<int32_t>(wa.size()),
                                   reinterpret_cast<const UChar*>(wb.data()), static_cast<int32_t>(wb.size()),
                                   U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &err);
    if (U_FAILURE(err)) return CompareBytes(a, b);
    return Sign(r);
}

String Trim(const String& s) {
    return TrimBlanks(s);
}

WideString Trim(const WideString& s) {
    return TrimBlanks(s);
}

} // namespace velmo
