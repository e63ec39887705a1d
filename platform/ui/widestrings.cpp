/*
 * Gives the wide lists their two text orders and their conversions to and from ANSI lists. Both
 * orders come from one loop that walks two strings a code point at a time, and a list picks
 * between them by CaseSensitive(). Assign and AssignTo convert into a temporary list before they
 * touch the destination.
 */
#include "platform/ui/widestrings.h"

#include "platform/core/ansi.h"
#include "platform/core/basicstrings_impl.h"
#include "platform/core/classinfo.h"

#include <QChar>

namespace velmo {

template class TBasicStrings<WideString>;
template class TBasicStringList<TWideStrings>;

VELMO_DEFINE_CLASS(TWideStrings, TPersistent) {}
VELMO_DEFINE_CLASS(TWideStringList, TWideStrings) {}

namespace {

// The code point at `i`, moving `i` past it; an unpaired surrogate stands for itself.
char32_t NextCodePoint(const WideString& s, std::size_t& i) {
    const char16_t c = s[i++];
    if (QChar::isHighSurrogate(c) && i < s.size() && QChar::isLowSurrogate(s[i]))
        return QChar::surrogateToUcs4(c, s[i++]);
    return c;
}

// The indexes move separately, since a surrogate pair takes two units and a BMP character one.
// U+1F600 starts with unit D83D, below FF5E, yet sorts after U+FF5E here.
int CompareCodePoints(const WideString& a, const WideString& b, bool foldCase) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = NextCodePoint(a, i);
        char32_t y = NextCodePoint(b, j);
        if (foldCase) {
            x = QChar::toCaseFolded(x);
            y = QChar::toCaseFolded(y);
        }
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

} // namespace

int WideCompareStr(const WideString& a, const WideString& b) {
    return CompareCodePoints(a, b, false);
}

int WideCompareText(const WideString& a, const WideString& b) {
    return CompareCodePoints(a, b, true);
}

// --- TWideStrings ---------------------------------------------------------------------------------------

void TWideStrings::AddStrings(const TStrings& strings) {
    stringlist_detail::TUpdateScope update(*this);
    // A string that fails to convert ends the loop with the earlier ones already added, which is
    // why Assign fills a scratch list.
    for (int i = 0; i < strings.Count(); ++i)
        AddObject(AnsiToWide(strings.Get(i)), strings.GetObject(i));
}

int TWideStrings::CompareStrings(const WideString& a, const WideString& b) const {
    return CaseSensitive() ? WideCompareStr(a, b) : WideCompareText(a, b);
}

void TWideStrings::Assign(const TPersistent* source) {
    if (const auto* ansi = dynamic_cast<const TStrings*>(source)) {
        // Convert first, so that a string the code page cannot take leaves the list as it was.
        TWideStringList converted;
        converted.AddStrings(*ansi);
        // The scratch list is not a TStrings, so this second call goes straight on to the base.
        Assign(&converted);
        return;
    }
    TBasicStrings::Assign(source);
}

void TWideStrings::AssignTo(TPersistent* dest) const {
    auto* ansi = dynamic_cast<TStrings*>(dest);
    if (!ansi) {
        TPersistent::AssignTo(dest);
        return;
    }
    TStringList converted;
    for (int i = 0; i < Count(); ++i)
        converted.AddObject(WideToAnsi(Get(i)), GetObject(i));
    ansi->Assign(&converted);
}

} // namespace velmo
