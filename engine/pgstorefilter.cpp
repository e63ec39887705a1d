// The register's filtered view: a temporary table of the session, filled with one statement whose values
// are all bound parameters (SERVER.md, "The filtered view"). The contract is in pgstore.h.
#include "engine/pgstore.h"

#include "engine/pgstoreimpl.h"
#include "engine/storeerror.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

const char* OpSql(TFilterOp op) {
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
        return " LIKE ";
    }
    return nullptr;
}

// A filter's "*" and "?" are LIKE's "%" and "_"; LIKE's own wildcards and its escape character stand
// for themselves. LIKE counts characters, as "?" does.
std::string LikePattern(const std::string& like) {
    std::string out;
    for (char c : like) {
        if (c == '*')
            out += '%';
        else if (c == '?')
            out += '_';
        else if (c == '%' || c == '_' || c == '\\')
            out += {'\\', c};
        else
            out += c;
    }
    return out;
}

} // namespace

TStatus TServerStore::Impl::BuildFilter(const std::vector<TFilterTerm>& with, std::int64_t* n) {
    std::string sql = "INSERT INTO pg_temp.fview (pos, rid, sk) SELECT row_number() OVER (ORDER BY sk), rid, sk FROM " +
                      Table("records") + " WHERE ";
    PgParams params;
    for (std::size_t i = 0; i < with.size(); ++i) {
        params.Text(with[i].Op == TFilterOp::Like ? LikePattern(with[i].Value) : with[i].Value);
        // The columns' collation is "C": comparisons are by bytes, as in a record file.
        sql += (i ? " AND c" : "c") + std::to_string(with[i].Field) + OpSql(with[i].Op) + "$" +
               std::to_string(i + 1);
    }
    std::vector<PgResult> r;
    VELMO_TRY(conn->RunInTransaction({{"CREATE TEMP TABLE IF NOT EXISTS fview (pos bigint PRIMARY KEY,"
                                       " rid bigint NOT NULL UNIQUE, sk bytea NOT NULL UNIQUE)",
                                       {}},
                                      {"DELETE FROM pg_temp.fview", {}},
                                      {sql, params}},
                                     &r, "filtering", "BEGIN"));
    *n = r[2].Affected();
    filterStale = false;
    return TStatus::OK();
}

TStatus TServerStore::SetFilter(std::vector<TFilterTerm> terms) {
    Impl& s = *impl_;
    for (const TFilterTerm& t : terms) {
        if (t.Field < 0 || static_cast<std::size_t>(t.Field) >= s.fields.size())
            return Fail(Code::InvalidArgument,
                        "A filter names field " + std::to_string(t.Field) + " of " +
                            Plural(static_cast<std::int64_t>(s.fields.size()), "field", "fields"));
        if (!OpSql(t.Op)) return Fail(Code::InvalidArgument, "A filter has an unknown comparison");
    }
    VELMO_TRY(s.Fresh());
    if (terms.empty()) {
        s.terms.clear();
        s.filterCount = 0;
        s.filterStale = false;
        return s.conn->Run("DROP TABLE IF EXISTS pg_temp.fview", {}, nullptr, "clearing the filter");
    }
    std::int64_t n = 0;
    VELMO_TRY(s.BuildFilter(terms, &n));
    s.terms = std::move(terms);
    s.filterCount = n;
    return TStatus::OK();
}

bool TServerStore::Filtered() const {
    return !impl_->terms.empty();
}

} // namespace velmo
