// What every record store checks and says without asking its storage: values against their fields, filter
// terms against the fields, which fields are keys and a record's sort key, and the wording of the
// refusals all stores share. The stores call these, so files and registers refuse alike.
//
// `named` is how a message names the store, as TRecordStore::Name's owner words it (a file: its quoted
// path).
#pragma once

#include "engine/recordstore.h"
#include "engine/status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::store {

// The indices of the key fields, in field order.
std::vector<int> KeyFieldsOf(const std::vector<TFieldDef>& fields);

// The sort key of record `id` with these values (recordtext.h): of its key fields' values, or of its id
// when there are none.
std::string SortKeyOf(const std::vector<int>& keyFields, const std::vector<std::string>& values,
                      std::int64_t id);

// The columns of a record as both stores lay them out: "rid, ver, sk, c0, c1, ..." for `fieldCount`
// fields, each name after `qualifier` (for example "r.").
std::string RecordColumns(std::size_t fieldCount, const std::string& qualifier = "");

// One value per field, each well-formed UTF-8 (InvalidArgument), no longer than its field in characters
// and not empty in a key or NOT NULL field (Constraint naming the field).
TStatus CheckValues(const std::vector<TFieldDef>& fields, const std::vector<std::string>& values,
                    const std::string& named);

// Every term names a field of `fields` and a known comparison (InvalidArgument).
TStatus CheckFilterTerms(const std::vector<TFieldDef>& fields, const std::vector<TFilterTerm>& terms);

// For stores whose text cannot hold a NUL character (a register's columns; a file keeps one): a value
// holding one is refused, Constraint naming the field; a filter term's value holding one, InvalidArgument
// naming the field. `named` as for CheckValues.
TStatus CheckNoNulCharacter(const std::vector<TFieldDef>& fields, const std::vector<std::string>& values,
                            const std::string& named);
TStatus CheckNoNulCharacter(const std::vector<TFieldDef>& fields, const std::vector<TFilterTerm>& terms,
                            const std::string& named);

// A range of `n` positions from `position` cut to the part from position 1 on: positions before the first
// give no record, the rest of the range still does. False when nothing of it is left to read.
bool ClipToFirstPosition(std::int64_t* position, int* n);

// " = ", " <> ", " < ", " <= ", " > ", " >= " for the comparisons of values (byte order); null for Like,
// whose form each store writes for its own database's pattern operator.
const char* ComparisonSql(TFilterOp op);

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

// Constraint: another record has the key these values give, named field by field.
TStatus DuplicateKeyError(const std::vector<TFieldDef>& fields, const std::vector<int>& keyFields,
                          const std::vector<std::string>& values);
// Conflict: the record a write names was changed or deleted since it was read.
TStatus ConflictError();
// InvalidState: a write to a store open for reading only.
TStatus ReadOnlyError(const std::string& named);
// InvalidState: Batch called inside a batch.
TStatus BatchRunningError(const std::string& named);

} // namespace velmo::store
