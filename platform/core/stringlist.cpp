/*
 * Instantiates the list templates for ANSI text, matching the header's extern declarations, and
 * supplies their comparison.
 */
#include "platform/core/stringlist.h"

#include "platform/core/ansi.h"
#include "platform/core/basicstrings_impl.h"
#include "platform/core/classinfo.h"

namespace velmo {

template class TBasicStrings<String>;
template class TBasicStringList<TStrings>;

VELMO_DEFINE_CLASS(TStrings, TPersistent) {}
VELMO_DEFINE_CLASS(TStringList, TStrings) {}

int TStrings::CompareStrings(const String& a, const String& b) const {
    // Compares by byte value, so "B" comes before "a".
    if (CaseSensitive()) return a.compare(b);
    return AnsiCompareText(a, b);
}

} // namespace velmo
