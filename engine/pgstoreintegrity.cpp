// The integrity check of a register: the state's count against the records, each block's count against
// the records in its range, the sequence against the greatest record id, and each record's sort key
// against its values (read through a cursor, a run of rows a round trip), from one snapshot. The contract
// is in pgstore.h.
#include "engine/pgstore.h"

#include "engine/pgstoreimpl.h"
#include "engine/recordcheck.h"
#include "engine/storeerror.h"

namespace velmo {

using namespace store;

TStatus TServerStore::CheckIntegrity(std::vector<std::string>* problems) {
    Impl& s = *impl_;
    problems->clear();
    VELMO_TRY(s.Fresh());
    const std::string records = s.Table("records");
    // The records' key columns, for their sort keys.
    std::string keys = "rid, sk";
    for (int k : s.keyFields)
        keys += ", c" + std::to_string(k);
    // Its own snapshot, or inside a batch the batch's transaction (which holds the register's lock).
    const bool own = !s.conn->InTransaction();
    std::vector<PgConnection::Statement> first;
    if (own) first.push_back({"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}});
    std::vector<PgResult> r;
    const char* what = "checking integrity";
    first.insert(first.end(),
        {{"SELECT b.cnt, (SELECT count(*) FROM " + records + " r WHERE r.sk >= b.lo AND (b.next IS NULL OR r.sk < b.next))"
          " FROM (SELECT lo, cnt, lead(lo) OVER (ORDER BY lo) AS next FROM " + s.Table("blocks") + ") b ORDER BY b.lo",
          {}},
         {"SELECT s.count, (SELECT count(*) FROM " + records + "), (SELECT coalesce(max(rid), 0) FROM " + records +
              "), (SELECT last_value FROM " + s.Table("rid_seq") + "), (SELECT lo FROM " + s.Table("blocks") +
              " ORDER BY lo LIMIT 1) FROM " + s.Table("state") + " s",
          {}},
         {"DECLARE velmo_check NO SCROLL CURSOR FOR SELECT " + keys + " FROM " + records, {}}});
    VELMO_TRY(s.conn->Run(first, &r, what));
    const PgResult& blocks = r[own ? 1 : 0];
    const PgResult& totals = r[own ? 2 : 1];
    if (blocks.Rows() == 0 || totals.IsNull(0, 4) || !totals.Bytes(0, 4).empty())
        problems->push_back("The order index has no first block");
    for (int b = 0; b < blocks.Rows(); ++b)
        if (blocks.Int(b, 0) != blocks.Int(b, 1))
            problems->push_back("Block " + std::to_string(b + 1) + " of " + std::to_string(blocks.Rows()) +
                                " of the order index counts " + Plural(blocks.Int(b, 0), "record", "records") +
                                " but holds " + std::to_string(blocks.Int(b, 1)));
    if (totals.Int(0, 0) != totals.Int(0, 1))
        problems->push_back("The register counts " + Plural(totals.Int(0, 0), "record", "records") +
                            " but holds " + std::to_string(totals.Int(0, 1)));
    if (totals.Int(0, 3) < totals.Int(0, 2))
        problems->push_back("The next record id " + std::to_string(totals.Int(0, 3) + 1) + " is already taken");

    SortKeyCheck sortKeys(s.keyFields, s.fields.size());
    constexpr int kRun = 10000;
    for (int rows = kRun; rows == kRun;) {
        PgResult run;
        VELMO_TRY(s.conn->Run("FETCH FORWARD " + std::to_string(kRun) + " FROM velmo_check", {}, &run, what));
        rows = run.Rows();
        for (int row = 0; row < rows; ++row) {
            for (std::size_t k = 0; k < s.keyFields.size(); ++k)
                sortKeys.Values()[s.keyFields[k]] = run.Bytes(row, 2 + static_cast<int>(k));
            sortKeys.Check(run.Int(row, 0), run.Bytes(row, 1));
        }
    }
    sortKeys.Report(problems);
    std::vector<PgConnection::Statement> last = {{"CLOSE velmo_check", {}}};
    if (own) last.push_back({"COMMIT", {}});
    return s.conn->Run(last, &r, what);
}

} // namespace velmo
