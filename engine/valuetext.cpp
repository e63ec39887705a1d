// Values across the engine's interface; the contract is in valuetext.h.
#include "engine/valuetext.h"

#include "platform/core/ansi.h"
#include "platform/core/exception.h"

#include <limits>

namespace velmo::filedataset {

Variant CountVariant(std::int64_t n) {
    if (n >= std::numeric_limits<Integer>::min() && n <= std::numeric_limits<Integer>::max())
        return Variant(static_cast<Integer>(n));
    return Variant(static_cast<double>(n));
}

std::string TextToUtf8(const Variant& v) {
    if (v.Type() == TVarType::WideString) return WideToUtf8(v.ToWideString());
    return AnsiToUtf8(v.ToString());
}

Variant Utf8ToCallerText(const std::string& utf8) {
    try {
        return Variant(Utf8ToAnsi(utf8));
    } catch (const EEncodingError&) {
        return Variant(Utf8ToWide(utf8));
    }
}

std::string ValueToUtf8(const Variant& v, bool unicodeField) {
    switch (v.Type()) {
    case TVarType::Empty:
    case TVarType::Null:
        return {};
    case TVarType::WideString:
        return WideToUtf8(v.ToWideString());
    case TVarType::String: {
        const String& text = v.ToString();
        if (!unicodeField) return AnsiToUtf8(text);
        Utf8ToWide(text); // raises EEncodingError on bytes that are not UTF-8
        return text;
    }
    default:
        return v.ToString(); // Integer, Boolean, Double: ASCII text, the same in every code page
    }
}

std::string ValueWToUtf8(const Variant& v) {
    switch (v.Type()) {
    case TVarType::Empty:
    case TVarType::Null:
        return {};
    case TVarType::WideString:
        return WideToUtf8(v.ToWideString());
    case TVarType::String:
        return AnsiToUtf8(v.ToString());
    default:
        return v.ToString();
    }
}

} // namespace velmo::filedataset

