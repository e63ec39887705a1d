// The checks of a record's values against its fields, shared by both stores (the record file's and the
// register's), so that both refuse alike and in the same words.
#pragma once

#include "engine/recordstore.h"

#include <string>
#include <vector>

namespace velmo::store {

// A value list of the wrong length (InvalidArgument naming `where`: the file or register), a value that
// is no UTF-8 text (InvalidArgument), longer than its field or empty in a key or NOT NULL field
// (Constraint naming the field).
TStatus CheckRecordValues(const std::vector<TFieldDef>& fields, const std::vector<std::string>& values,
                          const std::string& where);

// The refusal of a key another record has: Constraint naming the key fields and values.
TStatus DuplicateKeyError(const std::vector<TFieldDef>& fields, const std::vector<int>& keyFields,
                          const std::vector<std::string>& values);

} // namespace velmo::store
