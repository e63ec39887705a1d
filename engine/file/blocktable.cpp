// The order index's table in a record file; the contract is in blocktable.h, the table in FORMAT.md.
#include "engine/file/blocktable.h"

#include <utility>

namespace velmo::store {

namespace {

constexpr const char* kReading = "reading the order index";
constexpr const char* kWriting = "writing the order index";
constexpr const char* kSplitting = "splitting a block of the order index";
constexpr const char* kFinding = "finding a record";

} // namespace

// Steps once and reads lo and cnt by position, so a query passed here must select them in that
// order and give at most one row. No row is an empty `block` with OK, never an error.
TStatus FileBlockTable::OneBlock(Query& q, std::optional<Block>* block) {
    const int rc = q.Step();
    if (rc == SQLITE_ROW)
        *block = Block{q.ColumnBlob(0), q.ColumnInt(1)};
    else if (rc == SQLITE_DONE)
        block->reset();
    else
        return conn_->Error(rc, kReading);
    return TStatus::OK();
}

// Writes the absolute count, not a change to it, so the caller must have read the old count in the
// same transaction. An UPDATE that matches no row still ends in OK.
TStatus FileBlockTable::SetCount(const std::string& lo, std::int64_t cnt) {
    Query q(*conn_, "UPDATE blocks SET cnt = ? WHERE lo = ?");
    q.Int(1, cnt).Blob(2, lo);
    return Run(q, *conn_, kWriting);
}

TStatus FileBlockTable::LoadAll(std::vector<Block>* blocks) {
    // Cleared first, so a failure partway leaves only the rows read so far.
    blocks->clear();
    Query q(*conn_, "SELECT lo, cnt FROM blocks ORDER BY lo");
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        blocks->push_back({q.ColumnBlob(0), q.ColumnInt(1)});
    return rc == SQLITE_DONE ? TStatus::OK() : conn_->Error(rc, kReading);
}

TStatus FileBlockTable::BlockAt(const std::string& sk, std::optional<Block>* block) {
    // With blocks at "", "g" and "p", the key "k" finds "g", and "g" finds itself.
    Query q(*conn_, "SELECT lo, cnt FROM blocks WHERE lo <= ? ORDER BY lo DESC LIMIT 1");
    q.Blob(1, sk);
    return OneBlock(q, block);
}

TStatus FileBlockTable::Neighbour(const std::string& lo, bool next, std::optional<Block>* block) {
    Query q(*conn_, next ? "SELECT lo, cnt FROM blocks WHERE lo > ? ORDER BY lo LIMIT 1"
                         : "SELECT lo, cnt FROM blocks WHERE lo < ? ORDER BY lo DESC LIMIT 1");
    q.Blob(1, lo);
    return OneBlock(q, block);
}

// Two statements: SQLite runs them in-process, so one UPDATE ... RETURNING would save nothing.
TStatus FileBlockTable::AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) {
    VELMO_TRY(BlockAt(sk, block));
    // No block covers `sk`: nothing is written, and the empty `block` tells the caller.
    if (!*block) return TStatus::OK();
    (*block)->cnt += delta;
    return SetCount((*block)->lo, (*block)->cnt);
}

// Example: a block "g" with cnt 5 holds g, h, k, m, n. With keep 2, OFFSET 2 lands on k, "g" is
// set to 2 and a new row ("k", 3) is added.
TStatus FileBlockTable::SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) {
    lo->reset();
    std::string first;
    {
        Query q(*conn_, "SELECT sk FROM records WHERE sk >= ? ORDER BY sk LIMIT 1 OFFSET ?");
        q.Blob(1, block.lo).Int(2, keep);
        const int rc = q.Step();
        if (rc == SQLITE_DONE) return TStatus::OK();
        if (rc != SQLITE_ROW) return conn_->Error(rc, kSplitting);
        first = q.ColumnBlob(0);
    }
    VELMO_TRY(SetCount(block.lo, keep));
    Query q(*conn_, "INSERT INTO blocks(lo, cnt) VALUES (?, ?)");
    q.Blob(1, first).Int(2, block.cnt - keep);
    // `lo` is set only once this succeeds. A failure here comes after the old block's count was
    // lowered, so the caller's transaction must be rolled back.
    VELMO_TRY(Run(q, *conn_, kSplitting));
    *lo = std::move(first);
    return TStatus::OK();
}

// No record is touched: a record belongs to a block by its key alone, so deleting the row of
// `right` stretches `left` over its range.
TStatus FileBlockTable::MergeBlocks(const Block& left, const Block& right) {
    Query q(*conn_, "DELETE FROM blocks WHERE lo = ?");
    q.Blob(1, right.lo);
    VELMO_TRY(Run(q, *conn_, kWriting));
    return SetCount(left.lo, left.cnt + right.cnt);
}

TStatus FileBlockTable::CountKeys(const std::string& from, const std::string* to, std::int64_t* n) {
    Query q(*conn_, to ? "SELECT count(*) FROM records WHERE sk >= ? AND sk < ?"
                       : "SELECT count(*) FROM records WHERE sk >= ?");
    q.Blob(1, from);
    // Bound only when the SQL chosen above has a second placeholder.
    if (to) q.Blob(2, *to);
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return conn_->Error(rc, kFinding);
    *n = q.ColumnInt(0);
    return TStatus::OK();
}

TStatus FileBlockTable::LastKey(std::string* sk) {
    // An aggregate gives one row even over an empty table, here holding NULL, so having no records
    // does not reach the error below.
    Query q(*conn_, "SELECT max(sk) FROM records");
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return conn_->Error(rc, kFinding);
    *sk = q.ColumnBlob(0);
    return TStatus::OK();
}

} // namespace velmo::store
