// Wide string lists: TWideStrings, the abstract list of UTF-16 strings with attached objects, and
// TWideStringList, which stores them.
//
// What they do is TBasicStrings and TBasicStringList's (platform/core/basicstrings.h), the same as the ANSI
// lists' (TStrings, TStringList) with WideString in place of String.
//
// Comparing. Case-insensitive comparison folds each character (simple Unicode case folding) and then
// compares code points, as the ANSI lists do for text of their code page; case-sensitive comparison
// compares code points. Both put characters outside the BMP after every BMP character, as UTF-8 order does.
//
// Between the two kinds of list: `Assign` copies from a TWideStrings or a TStrings (its ANSI text is
// converted), and assigning a wide list to a TStrings converts to ANSI; conversions are strict (ansi.h:
// EEncodingError for a character the ANSI code page lacks).
#pragma once

#include "platform/core/stringlist.h"

namespace velmo {

// Compares two wide texts as the lists do: <0, 0 or >0.
int WideCompareStr(const WideString& a, const WideString& b);
int WideCompareText(const WideString& a, const WideString& b);
inline bool WideSameText(const WideString& a, const WideString& b) {
    return WideCompareText(a, b) == 0;
}

class TWideStrings : public TBasicStrings<WideString> {
    VELMO_CLASS(TWideStrings, TPersistent)

public:
    using TBasicStrings::AddStrings;
    // Appends the strings of an ANSI list, converted, with their objects.
    void AddStrings(const TStrings& strings);

    // Copies the strings and objects of a TWideStrings or a TStrings, inside one update.
    void Assign(const TPersistent* source) override;

protected:
    // A TStrings destination gets the strings converted to ANSI, with their objects.
    void AssignTo(TPersistent* dest) const override;
    int CompareStrings(const WideString& a, const WideString& b) const override;
};

class TWideStringList : public TBasicStringList<TWideStrings> {
    VELMO_CLASS(TWideStringList, TWideStrings)

public:
    using TBasicStringList::TBasicStringList;
};

extern template class TBasicStrings<WideString>;
extern template class TBasicStringList<TWideStrings>;

} // namespace velmo
