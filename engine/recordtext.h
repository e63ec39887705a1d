// How record text is measured and ordered (file/FORMAT.md, "Sort keys").
//
// Sizes count code points of well-formed UTF-8, never bytes, and anything that is not well-formed UTF-8
// is no text at all. The view's order is the byte order of a record's sort key: made from the key fields'
// values when the file has key fields, else from the record id (insertion order). Both forms are unique
// per record and stable: a sort key changes only when a key field's value changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::store {

// Counts the code points of well-formed UTF-8 into `*count`; false (count untouched) for anything else:
// overlong forms, surrogates, values past U+10FFFF, cut sequences.
bool CountCodePoints(std::string_view s, std::size_t* count);

// The sort key of a record of a file with key fields; `keyFields` are indices into `values`, in field
// order.
std::string KeySortKey(const std::vector<std::string>& values, const std::vector<int>& keyFields);

// The sort key of a record of a file without key fields: its id.
std::string IdSortKey(std::int64_t id);

} // namespace velmo::store
