// Text conversions between ANSI code pages, UTF-16 and UTF-8: any bytes convert or raise EEncodingError,
// and what converts comes back the same. The first byte chooses the code page, the rest is the text.
#include "fuzz/fuzztarget.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"

#include <iterator>
#include <string>

namespace {

using namespace velmo;
using velmo::fuzz::FuzzRequire;

const char* const kCodePages[] = {"UTF-8",      "windows-1252", "Big5",   "Shift_JIS", "GB18030",
                                  "EUC-KR",     "ISO-8859-7",   "KOI8-R", "windows-1251", "EUC-JP"};

int Sign(int n) { return (n > 0) - (n < 0); }

// Unicode text survives the way to the code page and back; the bytes may not (a code page can have two
// spellings of one character), but spelled as the code page spells it, they do.
void CheckRoundTrip(const String& ansi) {
    WideString wide;
    try {
        wide = AnsiToWide(ansi);
    } catch (const EEncodingError&) {
        return;
    }
    const String back = WideToAnsi(wide);
    FuzzRequire(AnsiToWide(back) == wide, "text read from the code page writes back as the same text");
    FuzzRequire(WideToAnsi(AnsiToWide(back)) == back, "the code page's own spelling is kept");
    const std::string utf8 = AnsiToUtf8(ansi);
    FuzzRequire(Utf8ToWide(utf8) == wide, "UTF-8 and UTF-16 agree");
    FuzzRequire(Utf8ToAnsi(utf8) == back, "UTF-8 converts to the code page's spelling");
}

// UTF-8 that converts is kept byte for byte.
void CheckUtf8(const std::string& bytes) {
    try {
        FuzzRequire(WideToUtf8(Utf8ToWide(bytes)) == bytes, "valid UTF-8 comes back byte for byte");
    } catch (const EEncodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TAnsiCodePageScope codePage(kCodePages[data[0] % std::size(kCodePages)]);
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const String text(bytes);
    CheckRoundTrip(text);
    CheckUtf8(bytes);

    const String a(bytes.substr(0, bytes.size() / 2));
    const String b(bytes.substr(bytes.size() / 2));
    FuzzRequire(AnsiCompareText(text, text) == 0, "a text equals itself");
    FuzzRequire(Sign(AnsiCompareText(a, b)) == -Sign(AnsiCompareText(b, a)), "comparison is antisymmetric");
    FuzzRequire(Trim(Trim(text)) == Trim(text), "trimming twice trims nothing more");
    return 0;
}
