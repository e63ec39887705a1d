// The integrity check of a register: the state's count against the records, each block's count against
// the records in its range, and the sequence against the greatest record id, from one snapshot. The
// contract is in pgstore.h.
#include "engine/pgstore.h"

#include "engine/pgstoreimpl.h"
#include "engine/storeerror.h"

namespace velmo {

using namespace store;

TStatus TServerStore::CheckIntegrity(std::vector<std::string>* problems) {
    Impl& s = *impl_;
    problems->clear();
    VELMO_TRY(s.Fresh());
    const std::string records = s.Table("records");
    std::vector<PgResult> r;
    VELMO_TRY(s.conn->Run(
        {{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}},
         {"SELECT b.cnt, (SELECT count(*) FROM " + records + " r WHERE r.sk >= b.lo AND (b.next IS NULL OR r.sk < b.next))"
          " FROM (SELECT lo, cnt, lead(lo) OVER (ORDER BY lo) AS next FROM " + s.Table("blocks") + ") b ORDER BY b.lo",
          {}},
         {"SELECT s.count, (SELECT count(*) FROM " + records + "), (SELECT coalesce(max(rid), 0) FROM " + records +
              "), (SELECT last_value FROM " + s.Table("rid_seq") + "), (SELECT lo FROM " + s.Table("blocks") +
              " ORDER BY lo LIMIT 1) FROM " + s.Table("state") + " s",
          {}},
         {"COMMIT", {}}},
        &r, "checking integrity"));
    const PgResult& blocks = r[1];
    const PgResult& totals = r[2];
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
    return TStatus::OK();
}

} // namespace velmo
