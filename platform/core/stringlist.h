// String lists of ANSI text: TStrings, the abstract list of strings with attached objects, and
// TStringList, which stores them. What they do is TBasicStrings and TBasicStringList's
// (basicstrings.h); `IndexOf` and `Find` compare without regard to letter case (AnsiCompareText) unless
// the list is case-sensitive.
#pragma once

#include "platform/core/basicstrings.h"

namespace velmo {

class TStrings : public TBasicStrings<String> {
    VELMO_CLASS(TStrings, TPersistent)

protected:
    int CompareStrings(const String& a, const String& b) const override;
};

class TStringList : public TBasicStringList<TStrings> {
    VELMO_CLASS(TStringList, TStrings)

public:
    using TBasicStringList::TBasicStringList;
};

extern template class TBasicStrings<String>;
extern template class TBasicStringList<TStrings>;

} // namespace velmo
