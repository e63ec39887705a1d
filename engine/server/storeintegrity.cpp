// The integrity check of a register, from one snapshot: one pass over the records in sort order, read
// through a cursor a run of rows a round trip, counts each in the block it belongs to and checks its sort
// key against its values; then the blocks' counts, the state's count and the sequence are held against
// what the pass found (as the record file's check does). The contract is in store.h.
#include "engine/server/store.h"

#include "engine/server/storeimpl.h"
#include "engine/recordrules.h"
#include "engine/storeerror.h"

#include <algorithm>

namespace velmo {

using namespace store;

TStatus TServerStore::CheckIntegrity(std::vector<std::string>* problems) {
    Impl& s = *impl_;
    problems->clear();
    VELMO_TRY(s.Fresh());
    const char* what = "checking integrity";
    // The records' key columns, for their sort keys.
    std::string columns = "rid, sk";
    for (int k : s.keyFields)
        columns += ", c" + std::to_string(k);
    // Its own snapshot, or inside a batch the batch's transaction (which holds the register's lock).
    const bool own = !s.conn->InTransaction();
    std::vector<PgConnection::Statement> first;
    if (own) first.push_back({"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}});
    first.push_back({"SELECT lo, cnt FROM " + s.Table("blocks") + " ORDER BY lo", {}});
    first.push_back({"SELECT s.count, (SELECT last_value FROM " + s.Table("rid_seq") + ") FROM " + s.Table("state") + " s", {}});
    first.push_back(VersionTriggerQuery("velmo_r" + std::to_string(s.id)));
    first.push_back({"DECLARE velmo_check NO SCROLL CURSOR FOR SELECT " + columns + " FROM " + s.Table("records") +
                         " ORDER BY sk",
                     {}});
    std::vector<PgResult> r;
    VELMO_TRY(s.conn->Run(first, &r, what));
    const PgResult& blocks = r[own ? 1 : 0];
    const std::int64_t counted = r[own ? 2 : 1].Int(0, 0);
    const std::int64_t lastId = r[own ? 2 : 1].Int(0, 1);
    const PgResult& trigger = r[own ? 3 : 2];
    std::vector<std::string> los;
    for (int b = 0; b < blocks.Rows(); ++b)
        los.push_back(blocks.Bytes(b, 0));
    if (los.empty() || !los.front().empty()) problems->push_back("The order index has no first block");

    std::vector<std::int64_t> held(los.size(), 0);
    std::int64_t total = 0, maxId = 0;
    std::size_t b = 0;
    SortKeyCheck sortKeys(s.keyFields, s.fields.size());
    constexpr int kRun = 10000;
    for (int rows = kRun; rows == kRun;) {
        PgResult run;
        VELMO_TRY(s.conn->Run("FETCH FORWARD " + std::to_string(kRun) + " FROM velmo_check", {}, &run, what));
        rows = run.Rows();
        for (int row = 0; row < rows; ++row) {
            ++total;
            const std::int64_t id = run.Int(row, 0);
            maxId = std::max(maxId, id);
            const std::string sk = run.Bytes(row, 1);
            while (b + 1 < los.size() && los[b + 1] <= sk)
                ++b;
            if (!los.empty() && los[b] <= sk) ++held[b];
            for (std::size_t k = 0; k < s.keyFields.size(); ++k)
                sortKeys.Values()[s.keyFields[k]] = run.Bytes(row, 2 + static_cast<int>(k));
            sortKeys.Check(id, sk);
        }
    }
    sortKeys.Report(problems);
    if (!trigger.Bool(0, 1))
        problems->push_back(std::string("The records have no ") + (trigger.Bool(0, 0) ? "enabled " : "") +
                            "trigger raising a record's version: an UPDATE made outside the programs would not "
                            "raise it, and a later post over it would not be refused (a role that may add the "
                            "trigger adds it when it opens the register for writing)");
    if (counted != total)
        problems->push_back("The register counts " + Plural(counted, "record", "records") + " but holds " +
                            std::to_string(total));
    if (lastId < maxId)
        problems->push_back("The next record id " + std::to_string(lastId + 1) + " is already taken");
    for (std::size_t i = 0; i < los.size(); ++i)
        if (blocks.Int(static_cast<int>(i), 1) != held[i])
            problems->push_back("Block " + std::to_string(i + 1) + " of " + std::to_string(los.size()) +
                                " of the order index counts " +
                                Plural(blocks.Int(static_cast<int>(i), 1), "record", "records") + " but holds " +
                                std::to_string(held[i]));
    std::vector<PgConnection::Statement> last = {{"CLOSE velmo_check", {}}};
    if (own) last.push_back({"COMMIT", {}});
    std::vector<PgResult> closed;
    return s.conn->Run(last, &closed, what);
}

} // namespace velmo
