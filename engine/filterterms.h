// The filter's terms as both stores take them (the record file's and the register's): their checks, and
// the SQL of their comparisons. Each store adds its own parameter marker and its own form of Like (the
// wildcards are translated differently for each database's pattern operator).
#pragma once

#include "engine/recordstore.h"

#include <cstddef>
#include <vector>

namespace velmo::store {

// Refuses (InvalidArgument) a term naming a field outside 0 .. fieldCount - 1, or an unknown comparison.
TStatus CheckFilterTerms(const std::vector<TFilterTerm>& terms, std::size_t fieldCount);

// " = ", " <> ", " < ", " <= ", " > ", " >= " for the comparisons of values (byte order); null for Like
// and for anything else.
const char* ComparisonSql(TFilterOp op);

} // namespace velmo::store
