// The checks of a record's values; the contract is in recordcheck.h.
#include "engine/recordcheck.h"

#include "engine/recordtext.h"
#include "engine/storeerror.h"

namespace velmo::store {

// Refuses a record's values at the first fault found, words the refusal of a duplicate key, and
// tallies sort keys that disagree with their records. The tally builds up over repeated Check
// calls, each reading the values set just before it, until Report turns it into one line.
TStatus CheckRecordValues(const std::vector<TFieldDef>& fields, const std::vector<std::string>& values,
                          const std::string& where) {
    // Must precede the loop, which indexes `values` by field number and would run past the end of
    // a shorter list.
    if (values.size() != fields.size())
        return Fail(Code::InvalidArgument,
                    Plural(static_cast<std::int64_t>(values.size()), "value", "values") +
                        " given for the " +
                        Plural(static_cast<std::int64_t>(fields.size()), "field", "fields") + " of " +
                        where);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        std::size_t length = 0;
        // `length` counts code points, not bytes, so "é" uses one character of the field's size
        // although it takes two bytes.
        if (!CountCodePoints(values[i], &length))
            return Fail(Code::InvalidArgument,
                        "Field '" + f.Name + "' is given bytes that are not UTF-8 text");
        // A key field must be filled even when its AllowNull is set.
        if (length == 0 && (f.IsKey || !f.AllowNull))
            return Fail(Code::Constraint, "Field '" + f.Name + "' must not be empty");
        if (length > static_cast<std::size_t>(f.Size))
            return Fail(Code::Constraint, "Field '" + f.Name + "' holds at most " +
                                              Plural(f.Size, "character", "characters"));
    }
    return TStatus::OK();
}

TStatus DuplicateKeyError(const std::vector<TFieldDef>& fields, const std::vector<int>& keyFields,
                          const std::vector<std::string>& values) {
    std::string key;
    for (int k : keyFields)
        key += (key.empty() ? "" : ", ") + fields[k].Name + " = '" + values[k] + "'";
    return Fail(Code::Constraint, "A record with the key " + key + " already exists");
}

void SortKeyCheck::Check(std::int64_t id, const std::string& sk) {
    const std::string expected = keyFields_.empty() ? IdSortKey(id) : KeySortKey(values_, keyFields_);
    // The count rises only on a mismatch, and the id is kept only for the first: bad records 7 and
    // then 9 leave bad_ at 2 and firstBadId_ at 7.
    if (expected != sk && bad_++ == 0) firstBadId_ = id;
}

void SortKeyCheck::Report(std::vector<std::string>* problems) const {
    if (bad_)
        problems->push_back(Plural(bad_, "record has", "records have") +
                            " a sort key that does not match its values (the first: record " +
                            std::to_string(firstBadId_) + ")");
}

} // namespace velmo::store
