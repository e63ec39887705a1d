// The filter's terms; the contract is in filterterms.h.
#include "engine/filterterms.h"

#include "engine/storeerror.h"

#include <string>

namespace velmo::store {

TStatus CheckFilterTerms(const std::vector<TFilterTerm>& terms, std::size_t fieldCount) {
    for (const TFilterTerm& t : terms) {
        if (t.Field < 0 || static_cast<std::size_t>(t.Field) >= fieldCount)
            return Fail(Code::InvalidArgument, "A filter names field " + std::to_string(t.Field) + " of " +
                                                   Plural(static_cast<std::int64_t>(fieldCount), "field", "fields"));
        if (t.Op != TFilterOp::Like && !ComparisonSql(t.Op))
            return Fail(Code::InvalidArgument, "A filter has an unknown comparison");
    }
    return TStatus::OK();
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
    return nullptr;
}

} // namespace velmo::store
