// Text conversions between the ANSI code page, UTF-16 and UTF-8.
//
// The ANSI code page is the code page of `String` values. It starts as the process locale's character
// set (as `LC_ALL`, `LC_CTYPE` and `LANG` name it; the plain C/POSIX locale counts as UTF-8, of which its
// ASCII is a subset) and can be set explicitly with `SetAnsiCodePage` to any name ICU knows ("Big5",
// "windows-1252", "Shift_JIS" ...). The setting is process-wide; conversions are thread-safe.
//
// Conversions are strict: a byte sequence that is not valid in its code page, an unpaired surrogate in
// UTF-16, or a character the target code page cannot represent raises `EEncodingError`, naming the code
// page and the offset of the offending input. Nothing is replaced silently.
#pragma once

#include "platform/core/types.h"

#include <cstddef>
#include <string_view>

namespace velmo {

// The name of the current ANSI code page, as given to `SetAnsiCodePage` or read from the locale.
String AnsiCodePage();

// Makes `name` the ANSI code page. Raises EEncodingError when ICU does not know the name; the previous
// code page then stays in force. An empty name returns to the locale's code page.
void SetAnsiCodePage(const String& name);

// True when the ANSI code page is UTF-8, so that ANSI and UTF-8 text are the same bytes.
bool AnsiIsUtf8();

WideString AnsiToWide(const String& ansi);
String WideToAnsi(const WideString& wide);

WideString Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const WideString& wide);

std::string AnsiToUtf8(const String& ansi);
String Utf8ToAnsi(const std::string& utf8);

// True for well-formed UTF-8: no overlong forms, surrogates, code points past U+10FFFF or cut sequences.
// Otherwise false, with the offset of the first byte of the first bad sequence in `badOffset` when given.
// The one check of UTF-8 for every layer.
bool IsUtf8(std::string_view text, std::size_t* badOffset = nullptr);

// For showing text that may be damaged (an error message, a stored value of unknown origin): like
// AnsiToUtf8, or a check of UTF-8 text, but each invalid sequence becomes U+FFFD and nothing is raised.
std::string AnsiToUtf8Shown(const String& ansi);
std::string Utf8Shown(const std::string& utf8);

// Case-insensitive comparison of two ANSI texts by Unicode case folding (ASCII texts take a fast path).
// Text that is not valid in the code page is compared byte by byte. Answers <0, 0 or >0.
int AnsiCompareText(const String& a, const String& b);
inline bool AnsiSameText(const String& a, const String& b) { return AnsiCompareText(a, b) == 0; }

// Text with blanks and control characters (code below 33) removed at both ends.
String Trim(const String& s);
WideString Trim(const WideString& s);

// Restores the previous ANSI code page when it goes out of scope; for tests.
class TAnsiCodePageScope {
public:
    explicit TAnsiCodePageScope(const String& name) : previous_(AnsiCodePage()) { SetAnsiCodePage(name); }
    ~TAnsiCodePageScope() { SetAnsiCodePage(previous_); }
    TAnsiCodePageScope(const TAnsiCodePageScope&) = delete;
    TAnsiCodePageScope& operator=(const TAnsiCodePageScope&) = delete;

private:
    String previous_;
};

} // namespace velmo
