// Text as xdbtool shows it on a terminal. Everything the tool prints about a store passes through
// Printable: its name, its field names, the column names of a CSV file and every message of the stores,
// which quote names and values. A field name is any text (file/FORMAT.md), and a control character in it
// would break a line or send the terminal an escape sequence that recolours, moves or hides the output.
// The records an export writes are data and go out unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo {

// `utf8` with its control characters (C0, DEL and the C1 range U+0080 ... U+009F) as escapes: \n \t \r
// or \xHH (\u00HH for C1), never raw. Everything else, backslashes included, stays as it is.
std::string Printable(std::string_view utf8);

// Columns a terminal gives the text: East Asian wide characters take two. Only for aligning tables.
std::size_t DisplayWidth(std::string_view utf8);

// `text` followed by blanks up to `width` columns.
std::string Pad(const std::string& text, std::size_t width);

} // namespace velmo
