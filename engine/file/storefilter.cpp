// The filtered view: built with one scan of the records into a temporary table of the connection
// (FORMAT.md, "The filtered view"). The contract is in recordstore.h, the state in storeimpl.h.
#include "engine/file/store.h"

#include "engine/recordrules.h"
#include "engine/file/storeimpl.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

// "*" and "?" mean in GLOB what they mean in a filter; only "[" opens a character class there, so it
// becomes the class holding just "[". GLOB is case-sensitive and counts characters, not bytes.
std::string GlobPattern(const std::string& like) {
    std::string glob;
    for (char c : like) {
        if (c == '[')
            glob += "[[]";
        else
            glob += c;
    }
    return glob;
}

} // namespace

// Fills the filtered view in one scan, inside a transaction so that a failure keeps the previous view.
TStatus TFileStore::Impl::BuildFilter(const std::vector<TFilterTerm>& with, std::int64_t* n) {
    std::string sql =
        "INSERT INTO temp.fview(pos, rid, sk) SELECT row_number() OVER (ORDER BY sk), rid, sk"
        " FROM records WHERE ";
    for (std::size_t i = 0; i < with.size(); ++i)
        sql += (i ? " AND c" : "c") + std::to_string(with[i].Field) +
               (with[i].Op == TFilterOp::Like ? " GLOB" : ComparisonSql(with[i].Op)) + "?";
    sql += " ORDER BY sk";
    Transaction txn(*conn, inBatch);
    VELMO_TRY(txn.Begin(false, "filtering"));
    // The filtered view lives in the connection's temporary database, so it is never written to the
    // file (not even on a read-only connection). It is made when a filter first needs it, so that
    // opening a file costs nothing for it; a rolled-back transaction takes it away again, hence
    // "IF NOT EXISTS" every time rather than a flag.
    VELMO_TRY(conn->Exec("CREATE TEMP TABLE IF NOT EXISTS fview(pos INTEGER PRIMARY KEY,"
                         " rid INTEGER NOT NULL UNIQUE, sk BLOB NOT NULL UNIQUE)",
                         "filtering"));
    {
        Query clear(*conn, "DELETE FROM temp.fview");
        VELMO_TRY(Run(clear, *conn, "filtering"));
    }
    std::int64_t rows = 0;
    {
        Query fill(*conn, sql);
        for (std::size_t i = 0; i < with.size(); ++i)
            fill.Text(static_cast<int>(i) + 1,
                      with[i].Op == TFilterOp::Like ? GlobPattern(with[i].Value) : with[i].Value);
        VELMO_TRY(Run(fill, *conn, "filtering"));
        rows = sqlite3_changes64(conn->Db());
    }
    VELMO_TRY(txn.Commit("filtering"));
    *n = rows;
    filterStale = false;
    return TStatus::OK();
}

TStatus TFileStore::SetFilter(std::vector<TFilterTerm> terms) {
    VELMO_TRY(CheckFilterTerms(impl_->fields, terms));
    if (terms.empty()) {
        impl_->terms.clear();
        impl_->filterCount = 0;
        impl_->filterStale = false;
        return impl_->conn->Exec("DROP TABLE IF EXISTS temp.fview", "clearing the filter");
    }
    std::int64_t n = 0;
    VELMO_TRY(impl_->BuildFilter(terms, &n));
    impl_->terms = std::move(terms);
    impl_->filterCount = n;
    return TStatus::OK();
}

bool TFileStore::Filtered() const {
    return !impl_->terms.empty();
}

} // namespace velmo
