// The checks and refusals every store shares; the contract is in recordrules.h.
#include "engine/recordrules.h"

#include "engine/fileformat.h"
#include "engine/recordtext.h"
#include "engine/storeerror.h"

namespace velmo {

using namespace store;

// Checks the fields in order and returns the first refusal, so one call reports one problem. The
// other functions here build on what it lets through: unique names for FieldIndex, and a Size of
// at least 1 for CheckValues.
TStatus ValidateFieldDefs(const std::vector<TFieldDef>& fields) {
    if (fields.empty()) return Fail(Code::InvalidArgument, "A record file needs at least one field");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        std::size_t length = 0;
        if (f.Name.empty())
            return Fail(Code::InvalidArgument, "Field " + std::to_string(i + 1) + " has no name");
        // A NUL is a well-formed UTF-8 character, so CountCodePoints lets it pass and it needs its
        // own search. The message gives the field's number, counted from 1, because the name
        // itself cannot be printed.
        if (!CountCodePoints(f.Name, &length) || f.Name.find('\0') != std::string::npos)
            return Fail(Code::InvalidArgument, "The name of field " + std::to_string(i + 1) + " is not text");
        // Comparing with the earlier fields only still meets every pair once. The comparison is by
        // bytes, so names that differ only in case are two fields.
        for (std::size_t j = 0; j < i; ++j)
            if (fields[j].Name == f.Name)
                return Fail(Code::InvalidArgument, "Field '" + f.Name + "' is defined twice");
        if (f.Size < 1 || f.Size > kMaxFieldSize)
            return Fail(Code::InvalidArgument, "Field '" + f.Name + "' must hold between 1 and " +
                                                   std::to_string(kMaxFieldSize) + " characters, not " +
                                                   std::to_string(f.Size));
    }
    return TStatus::OK();
}

// Matches the name byte for byte; -1 means no such field and must be tested before it is used as
// an index.
int TRecordStore::FieldIndex(const std::string& name) const {
    const std::vector<TFieldDef>& fields = Fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Name == name) return static_cast<int>(i);
    return -1;
}

namespace store {

std::vector<int> KeyFieldsOf(const std::vector<TFieldDef>& fields) {
    std::vector<int> keys;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].IsKey) keys.push_back(static_cast<int>(i));
    return keys;
}

// With key fields the id takes no part, so two records with equal key values get the same sort
// key.
std::string SortKeyOf(const std::vector<int>& keyFields, const std::vector<std::string>& values,
                      std::int64_t id) {
    return keyFields.empty() ? IdSortKey(id) : KeySortKey(values, keyFields);
}

// Columns are numbered by field index, so field names never enter this SQL text. Two fields with
// "r." give "r.rid, r.ver, r.sk, r.c0, r.c1"; the qualifier must bring its own dot.
std::string RecordColumns(std::size_t fieldCount, const std::string& qualifier) {
    std::string cols = qualifier + "rid, " + qualifier + "ver, " + qualifier + "sk";
    for (std::size_t i = 0; i < fieldCount; ++i)
        cols += ", " + qualifier + "c" + std::to_string(i);
    return cols;
}

TStatus CheckValues(const std::vector<TFieldDef>& fields, const std::vector<std::string>& values,
                    const std::string& named) {
    // The counts must agree before the loop, which reads values[i] for every field.
    if (values.size() != fields.size())
        return Fail(Code::InvalidArgument,
                    Plural(static_cast<std::int64_t>(values.size()), "value", "values") + " given for the " +
                        Plural(static_cast<std::int64_t>(fields.size()), "field", "fields") + " of " + named);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        std::size_t length = 0;
        if (!CountCodePoints(values[i], &length))
            return Fail(Code::InvalidArgument,
                        "Field '" + f.Name + "' is given bytes that are not UTF-8 text");
        // An empty string counts as null here, so a key field refuses it even when AllowNull is
        // set.
        if (length == 0 && (f.IsKey || !f.AllowNull))
            return Fail(Code::Constraint, "Field '" + f.Name + "' must not be empty");
        // Length is in code points, not bytes: "äöü" takes six bytes but fits a field of Size 3.
        if (length > static_cast<std::size_t>(f.Size))
            return Fail(Code::Constraint,
                        "Field '" + f.Name + "' holds at most " + Plural(f.Size, "character", "characters"));
    }
    return TStatus::OK();
}

TStatus CheckNoNulCharacter(const std::vector<TFieldDef>& fields, const std::vector<std::string>& values,
                            const std::string& named) {
    // Stops at the shorter list; a wrong number of values is left for CheckValues to refuse.
    for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i) {
        if (values[i].find('\0') != std::string::npos)
            return Fail(Code::Constraint,
                        "Field '" + fields[i].Name + "' cannot hold a NUL character in " + named);
    }
    return TStatus::OK();
}

TStatus CheckNoNulCharacter(const std::vector<TFieldDef>& fields, const std::vector<TFilterTerm>& terms,
                            const std::string& named) {
    for (const TFilterTerm& t : terms) {
        // The field is looked up only for the message, and at() throws on a bad index, so
        // CheckFilterTerms has to accept the terms first.
        if (t.Value.find('\0') != std::string::npos)
            return Fail(Code::InvalidArgument, "A filter on field '" + fields.at(static_cast<std::size_t>(t.Field)).Name +
                                                   "' compares with a NUL character, which " + named +
                                                   " cannot hold");
    }
    return TStatus::OK();
}

TStatus CheckFilterTerms(const std::vector<TFieldDef>& fields, const std::vector<TFilterTerm>& terms) {
    for (const TFilterTerm& t : terms) {
        if (t.Field < 0 || static_cast<std::size_t>(t.Field) >= fields.size())
            return Fail(Code::InvalidArgument,
                        "A filter names field " + std::to_string(t.Field) + " of " +
                            Plural(static_cast<std::int64_t>(fields.size()), "field", "fields"));
        // The range test relies on Equal and Like being the first and last enumerators; one
        // declared outside them is refused here.
        if (t.Op < TFilterOp::Equal || t.Op > TFilterOp::Like)
            return Fail(Code::InvalidArgument, "A filter has an unknown comparison");
    }
    return TStatus::OK();
}

bool ClipToFirstPosition(std::int64_t* position, int* n) {
    if (*position < 1) {
        // Here the whole range lies before position 0, and both arguments stay as they were. Past
        // this test 1 - *position is at most *n, so the cast below cannot overflow. Position -2
        // with n 5 covers -2 to 2 and becomes position 1 with n 2; position -4 with n 5 ends at 0,
        // leaving n 0 and a false result.
        if (*position <= -static_cast<std::int64_t>(*n)) return false;
        *n -= static_cast<int>(1 - *position);
        *position = 1;
    }
    return *n > 0;
}

const char* ComparisonSql(TFilterOp op) {
    switch (op) {
    case TFilterOp::Equal:
        return " = ";
    case TFilterOp::NotEqual:
        return " <> ";
    case TFilterOp::Less:
        return " < ";
    case TFilterOp::LessEqual:
        return " <= ";
    case TFilterOp::Greater:
        return " > ";
    case TFilterOp::GreaterEqual:
        return " >= ";
    case TFilterOp::Like:
        break;
    }
    // Like and values outside the enumeration end here; callers must test for null before adding
    // the result to a string.
    return nullptr;
}

// Uses whatever Values() holds at the time, so the caller must set the key fields anew for each
// record. The key field list is held by reference and must outlive this object.
void SortKeyCheck::Check(std::int64_t id, const std::string& sk) {
    // The counter is raised only on a mismatch, and the id is kept only while the count was still
    // 0, so firstBadId_ stays that of the first bad record.
    if (SortKeyOf(keyFields_, values_, id) != sk && bad_++ == 0) firstBadId_ = id;
}

void SortKeyCheck::Report(std::vector<std::string>* problems) const {
    if (bad_)
        problems->push_back(Plural(bad_, "record has", "records have") +
                            " a sort key that does not match its values (the first: record " +
                            std::to_string(firstBadId_) + ")");
}

TStatus DuplicateKeyError(const std::vector<TFieldDef>& fields, const std::vector<int>& keyFields,
                          const std::vector<std::string>& values) {
    std::string key;
    // Each index is used unchecked in both lists, so keyFields must come from these fields and
    // values must be complete. Two keys read "A = '1', B = '2'".
    for (int k : keyFields)
        key += (key.empty() ? "" : ", ") + fields[k].Name + " = '" + values[k] + "'";
    return Fail(Code::Constraint, "A record with the key " + key + " already exists");
}

TStatus ConflictError() {
    return Fail(Code::Conflict, "The record was changed or deleted by another user");
}

TStatus ReadOnlyError(const std::string& named) {
    return Fail(Code::InvalidState, named + " is open for reading only");
}

// Shares InvalidState with ReadOnlyError, so only the message tells the two apart.
TStatus BatchRunningError(const std::string& named) {
    return Fail(Code::InvalidState, "A batch of writes to " + named + " is already running");
}

} // namespace store

} // namespace velmo
