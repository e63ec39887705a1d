// The checks of a record's values against its fields, shared by both stores (the record file's and the
// register's), so that both refuse alike and in the same words.
#pragma once

#include "engine/recordstore.h"

#include <cstdint>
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

// The integrity checks' test of sort keys: each record's sort key against the one its values (or, without
// key fields, its id) make. Records are given one by one; the problem, when there is one, is one line.
class SortKeyCheck {
public:
    SortKeyCheck(const std::vector<int>& keyFields, std::size_t fieldCount)
        : keyFields_(keyFields), values_(fieldCount) {}

    // The values of the key fields, by field index; the others are not read.
    std::vector<std::string>& Values() { return values_; }
    // The record `id` with sort key `sk` and the Values() set for it.
    void Check(std::int64_t id, const std::string& sk);
    // Appends the problem line, if any record's key was wrong.
    void Report(std::vector<std::string>* problems) const;

private:
    const std::vector<int>& keyFields_;
    std::vector<std::string> values_;
    std::int64_t bad_ = 0;
    std::int64_t firstBadId_ = 0;
};

} // namespace velmo::store
