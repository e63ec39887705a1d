// The register's filtered view: a temporary table of the session, filled with one statement whose values
// are all bound parameters (SERVER.md, "The filtered view"). The contract is in store.h.
#include "engine/server/store.h"

#include "engine/recordrules.h"
#include "engine/server/storeimpl.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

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
        const char* op = with[i].Op == TFilterOp::Like ? " LIKE " : ComparisonSql(with[i].Op);
        sql += (i ? " AND c" : "c") + std::to_string(with[i].Field) + op + "$" + std::to_string(i + 1);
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
    VELMO_TRY(CheckFilterTerms(s.fields, terms));
    VELMO_TRY(CheckNoNulCharacter(s.fields, terms, s.shown));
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
