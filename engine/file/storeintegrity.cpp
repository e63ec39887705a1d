// The integrity check of a data file (FORMAT.md, "What makes a file not ours", last paragraph): SQLite's
// own check, then the counts and sort keys against the records. The contract is in recordstore.h.
#include "engine/file/store.h"

#include "engine/recordrules.h"
#include "engine/storeerror.h"
#include "engine/file/storeimpl.h"

#include <algorithm>
#include <utility>

namespace velmo {

using namespace store;

// Findings go to `problems`, while the status only tells whether the check could run: OK can come
// with a full list, and an error may leave findings gathered before it.
TStatus TFileStore::Impl::CheckIntegrity(std::vector<std::string>* problems) {
    problems->clear();
    {
        Query q(*conn, "PRAGMA integrity_check");
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW)
            if (std::string line = q.ColumnText(0); line != "ok") problems->push_back(std::move(line));
        if (rc != SQLITE_DONE) return Error(rc, "checking integrity");
    }
    // Blocks, records and meta values are read in one transaction, so a commit by another process
    // between them cannot pass for a mismatch.
    Transaction txn(*conn, inBatch);
    VELMO_TRY(txn.Begin(false, "checking integrity"));
    // Hides the member `index`: the check is of the blocks in the file, not of the cached copy.
    std::vector<Block> index;
    VELMO_TRY(blockTable.LoadAll(&index));
    if (index.empty() || !index.front().lo.empty())
        problems->push_back("The order index has no first block");
    std::vector<std::int64_t> held(index.size(), 0);
    std::int64_t total = 0;
    std::int64_t maxId = 0;
    SortKeyCheck sortKeys(keyFields, fields.size());
    {
        // One pass in sort order: each record counts for the block it belongs to.
        Query q(*conn, "SELECT " + cols + " FROM records ORDER BY sk");
        std::size_t b = 0;
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            ++total;
            const std::int64_t id = q.ColumnInt(0);
            maxId = std::max(maxId, id);
            const std::string sk = q.ColumnBlob(2);
            // Keys and blocks both ascend, so `b` never goes back. With blocks from "", "g" and
            // "p", key "q" after "c" moves `b` from 0 to 2 and block 1 keeps 0; a key equal to
            // `lo` belongs to that block.
            while (b + 1 < index.size() && index[b + 1].lo <= sk)
                ++b;
            // A key below the first block's `lo` counts for no block, but still in `total`.
            if (!index.empty() && index[b].lo <= sk) ++held[b];
            for (int k : keyFields)
                sortKeys.Values()[k] = q.ColumnText(3 + k);
            sortKeys.Check(id, sk);
        }
        if (rc != SQLITE_DONE) return Error(rc, "checking integrity");
    }
    sortKeys.Report(problems);
    std::int64_t counted = 0, nextId = 0;
    VELMO_TRY(MetaInt("count", &counted));
    VELMO_TRY(MetaInt("next_id", &nextId));
    if (counted != total)
        problems->push_back("The file counts " + Plural(counted, "record", "records") + " but holds " +
                            std::to_string(total));
    // Insert takes next_id as the new rid, so it must exceed every rid: 7 as the highest needs at
    // least 8. Without records, `maxId` is 0 and a next_id of 0 is reported too.
    if (nextId <= maxId)
        problems->push_back("The next record id " + std::to_string(nextId) + " is already taken");
    // A record counted in the wrong block leaves the total right; only this comparison shows it.
    for (std::size_t b = 0; b < index.size(); ++b)
        if (index[b].cnt != held[b])
            problems->push_back("Block " + std::to_string(b + 1) + " of " + std::to_string(index.size()) +
                                " of the order index counts " +
                                Plural(index[b].cnt, "record", "records") + " but holds " +
                                std::to_string(held[b]));
    return txn.Commit("checking integrity");
}

TStatus TFileStore::CheckIntegrity(std::vector<std::string>* problems) {
    return impl_->CheckIntegrity(problems);
}

} // namespace velmo
