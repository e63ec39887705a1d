// Filter lines: the text form of one filter condition, as datasets store them.
//
//     <field> <comparison> <value>
//
// field       a field name; quote it with double quotes ("地 址", "say ""hi""") or brackets ([備 註])
//             when it holds blanks, quotes or comparison characters; otherwise it ends at the first blank
//             or comparison character.
// comparison  =  <>  !=  <  <=  >  >=  LIKE (any letter case)
// value       a text in single quotes ('it''s'), or the rest of the line with blanks around it removed.
//             For LIKE, "*" stands for any run of characters and "?" for one character.
//
// Lines combine with AND. Comparisons are on the text (byte order of UTF-8, which is code point order).
#pragma once

#include <string>
#include <vector>

#include "engine/recordstore.h"

namespace velmo {

// Parses one line (UTF-8) against the fields. A bad line gives InvalidArgument quoting the line and
// saying what is wrong (unknown field, missing comparison, unterminated quote ...).
TStatus ParseFilterLine(const std::string& line, const std::vector<TFieldDef>& fields, TFilterTerm* term);

} // namespace velmo
