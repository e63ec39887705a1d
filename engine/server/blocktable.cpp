// The order index's table of a register; the contract is in blocktable.h.
#include "engine/server/blocktable.h"

#include <utility>

namespace velmo::store {

namespace {

// Runs the order index's operations as SQL on a register's blocks and records tables, where a
// block row holds its lowest sort key `lo` and a count `cnt`. The statement builders give a write
// SQL for its own pipeline, the Prime methods keep the results in primed_, and AddToBlock and
// Neighbour look there before they ask the server. AddToBlock's answer must be primed before its
// neighbours', which take their key from it.
constexpr const char* kReading = "reading the order index";
constexpr const char* kWriting = "writing the order index";

} // namespace

// Needs the columns lo, cnt in this order. No row becomes an empty optional, so "no such block"
// stays apart from a failed statement.
std::optional<Block> ServerBlockTable::BlockOf(const PgResult& result) {
    if (result.Rows() == 0) return std::nullopt;
    return Block{result.Bytes(0, 0), result.Int(0, 1)};
}

TStatus ServerBlockTable::OneBlock(const std::string& sql, const PgParams& params, std::optional<Block>* block,
                                   std::string_view what) {
    PgResult result;
    // A failure returns here, before *block is assigned.
    VELMO_TRY(conn_->Run(sql, params, &result, what));
    *block = BlockOf(result);
    return TStatus::OK();
}

// Call, key and delta must all match. A primed empty answer is still a hit: it returns true with
// *block empty, and no query is sent.
bool ServerBlockTable::TakePrimed(Call call, const std::string& key, std::int64_t delta,
                                  std::optional<Block>* block) {
    for (auto it = primed_.begin(); it != primed_.end(); ++it)
        if (it->call == call && it->key == key && it->delta == delta) {
            *block = std::move(it->answer);
            // Each answer serves one call; left in place, it would answer a later call with an
            // outdated count.
            primed_.erase(it);
            return true;
        }
    return false;
}

PgConnection::Statement ServerBlockTable::AddToBlockStatement(const std::string& skSql, PgParams params,
                                                              std::int64_t delta) const {
    // The delta takes the number after the caller's parameters: with one already bound it is $2.
    const std::string d = "$" + std::to_string(params.Size() + 1);
    params.Int(delta);
    // The key belongs to the block with the greatest lo not above it: with blocks at a, f and m,
    // key h counts in f. If no lo qualifies, the subquery is null and no row is updated or
    // returned.
    return {"UPDATE " + schema_ + "blocks SET cnt = cnt + " + d + " WHERE lo = (SELECT lo FROM " + schema_ +
                "blocks WHERE lo <= " + skSql + " ORDER BY lo DESC LIMIT 1) RETURNING lo, cnt",
            std::move(params)};
}

PgConnection::Statement ServerBlockTable::NeighbourOfKeyStatement(const std::string& sk, bool next) const {
    const std::string at = "(SELECT lo FROM " + schema_ + "blocks WHERE lo <= $1 ORDER BY lo DESC LIMIT 1)";
    // The strict comparison leaves out the key's own block. Going back needs DESC, or LIMIT 1
    // would pick the table's first block instead of the nearest.
    return {"SELECT lo, cnt FROM " + schema_ + "blocks WHERE lo " + (next ? "> " : "< ") + at + " ORDER BY lo" +
                (next ? "" : " DESC") + " LIMIT 1",
            PgParams().Bytes(sk)};
}

PgConnection::Statement ServerBlockTable::SetCountStatement(const Block& block) const {
    return {"UPDATE " + schema_ + "blocks SET cnt = $2 WHERE lo = $1", PgParams().Bytes(block.lo).Int(block.cnt)};
}

void ServerBlockTable::PrimeAddToBlock(const std::string& sk, std::int64_t delta, const PgResult& result) {
    primed_.push_back({Call::AddToBlock, sk, delta, BlockOf(result)});
}

// Call this after PrimeAddToBlock and before AddToBlock takes that answer; otherwise nothing is
// stored and Neighbour asks the server.
void ServerBlockTable::PrimeNeighbour(bool next, const PgResult& result) {
    // The block AddToBlock's primed answer holds: its neighbours are asked for by its lo.
    for (const Primed& p : primed_)
        if (p.call == Call::AddToBlock && p.answer) {
            // Delta is 0 because Neighbour looks its answer up with 0. push_back may move the
            // elements and leave `p` dangling, so the loop ends here.
            primed_.push_back({next ? Call::Next : Call::Previous, p.answer->lo, 0, BlockOf(result)});
            return;
        }
}

TStatus ServerBlockTable::LoadAll(std::vector<Block>* blocks) {
    std::vector<PgResult> r;
    // The version in the same snapshot: a read at a position knows whether the copy is still right.
    VELMO_TRY(conn_->RunInTransaction({{"SELECT version FROM " + schema_ + "state", {}},
                                       {"SELECT lo, cnt FROM " + schema_ + "blocks ORDER BY lo", {}}},
                                      &r, kReading));
    // r holds just the two SELECTs' results, as RunInTransaction removes those of a BEGIN and
    // COMMIT it added. A failed run leaves the version and *blocks unchanged.
    loadedVersion_ = r[0].Int(0, 0);
    blocks->clear();
    for (int i = 0; i < r[1].Rows(); ++i)
        blocks->push_back({r[1].Bytes(i, 0), r[1].Int(i, 1)});
    return TStatus::OK();
}

TStatus ServerBlockTable::BlockAt(const std::string& sk, std::optional<Block>* block) {
    return OneBlock("SELECT lo, cnt FROM " + schema_ + "blocks WHERE lo <= $1 ORDER BY lo DESC LIMIT 1",
                    PgParams().Bytes(sk), block, kReading);
}

TStatus ServerBlockTable::Neighbour(const std::string& lo, bool next, std::optional<Block>* block) {
    if (TakePrimed(next ? Call::Next : Call::Previous, lo, 0, block)) return TStatus::OK();
    return OneBlock(next ? "SELECT lo, cnt FROM " + schema_ + "blocks WHERE lo > $1 ORDER BY lo LIMIT 1"
                         : "SELECT lo, cnt FROM " + schema_ + "blocks WHERE lo < $1 ORDER BY lo DESC LIMIT 1",
                    PgParams().Bytes(lo), block, kReading);
}

TStatus ServerBlockTable::AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) {
    // On a hit the UPDATE has already run in the write's pipeline; sending it again would count
    // the record twice.
    if (TakePrimed(Call::AddToBlock, sk, delta, block)) return TStatus::OK();
    const PgConnection::Statement s = AddToBlockStatement("$1", PgParams().Bytes(sk), delta);
    return OneBlock(s.sql, s.params, block, kWriting);
}

// With cnt 10 and keep 6, OFFSET 6 skips six records, the seventh's key starts a block of 4, and
// the old block is set to 6. `keep` must be below the block's real count: the scan has no upper
// bound and would run into the next block.
TStatus ServerBlockTable::SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) {
    // One statement: the new block starts at the first record past `keep`, found by the server, and the
    // old block keeps `keep` only when the new one was made.
    const std::string blocks = schema_ + "blocks";
    PgResult r;
    VELMO_TRY(conn_->Run("WITH added AS (INSERT INTO " + blocks + " (lo, cnt) SELECT sk, $3 FROM " + schema_ +
                             "records WHERE sk >= $1 ORDER BY sk OFFSET $2 LIMIT 1 RETURNING lo),"
                             " kept AS (UPDATE " + blocks + " SET cnt = $2 WHERE lo = $1"
                             " AND EXISTS (SELECT 1 FROM added)) SELECT lo FROM added",
                         PgParams().Bytes(block.lo).Int(keep).Int(block.cnt - keep), &r,
                         "splitting a block of the order index"));
    // No row means no record lies past `keep`, and neither block was changed.
    if (r.Rows() == 0)
        lo->reset();
    else
        *lo = r.Bytes(0, 0);
    return TStatus::OK();
}

// `left` must be the block directly before `right`: once right's row is gone, its keys fall to the
// nearest lower lo. Counts of 3 and 4 leave 7.
TStatus ServerBlockTable::MergeBlocks(const Block& left, const Block& right) {
    std::vector<PgResult> r;
    return conn_->Run({{"DELETE FROM " + schema_ + "blocks WHERE lo = $1", PgParams().Bytes(right.lo)},
                       SetCountStatement({left.lo, left.cnt + right.cnt})},
                      &r, kWriting);
}

// Counts from `from` inclusive to `to` exclusive; a null `to` counts to the end of the records.
TStatus ServerBlockTable::CountKeys(const std::string& from, const std::string* to, std::int64_t* n) {
    PgResult result;
    if (to)
        VELMO_TRY(conn_->Run("SELECT count(*) FROM " + schema_ + "records WHERE sk >= $1 AND sk < $2",
                             PgParams().Bytes(from).Bytes(*to), &result, "finding a record"));
    else
        VELMO_TRY(conn_->Run("SELECT count(*) FROM " + schema_ + "records WHERE sk >= $1", PgParams().Bytes(from),
                             &result, "finding a record"));
    *n = result.Int(0, 0);
    return TStatus::OK();
}

// Gives an empty string when the register has no records.
TStatus ServerBlockTable::LastKey(std::string* sk) {
    PgResult result;
    VELMO_TRY(conn_->Run("SELECT sk FROM " + schema_ + "records ORDER BY sk DESC LIMIT 1", {}, &result,
                         "finding a record"));
    *sk = result.Rows() > 0 ? result.Bytes(0, 0) : std::string();
    return TStatus::OK();
}

} // namespace velmo::store
