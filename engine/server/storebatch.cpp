// The register's batches (SERVER.md, "Batches"): one transaction, begun with the state row's lock, that
// the body's writes join as savepoints, committed or rolled back as a whole. The contract is in store.h,
// the state in storeimpl.h.
//
// A bulk load. A batch's inserts are not written one at a time: their ids are taken from the sequence in
// runs, a key is checked against the keys the batch queued and those the register holds in the block of
// the order index it falls into (read once per block, under the batch's lock), the records are sent with
// COPY (binary) in chunks, and the order index's blocks are computed here and written once, with the
// state, when the batch ends or any other operation inside it needs the records. Those blocks are the
// ones the order index itself makes: its policy (OrderIndex::CountIn) is run over a table kept here
// (PlannedBlocks) holding the blocks the batch found, the keys stored in those that may split, and the new
// keys counted in one by one in ascending order, as inserts in key order would leave them; no second copy
// of the policy.
#include "engine/server/store.h"

#include "engine/server/storeimpl.h"
#include "engine/recordrules.h"
#include "engine/recordtext.h"
#include "engine/storeerror.h"

#include <algorithm>
#include <utility>

namespace velmo {

using namespace store;

namespace {

// Records are sent in chunks of about this many bytes of COPY data.
constexpr std::size_t kCopyChunk = 4 << 20;
// Ids are taken from the sequence in runs growing to this many.
constexpr std::int64_t kMostReserved = 65536;

using StoredKeys = std::map<std::string, std::vector<std::string>>;
using KeyIt = std::vector<std::string>::const_iterator;

// The index of the block of `blocks` (sorted by lo, the first lo empty) that `sk` belongs to.
std::size_t BlockIndex(const std::vector<Block>& blocks, const std::string& sk) {
    const auto it = std::upper_bound(blocks.begin(), blocks.end(), sk,
                                     [](const std::string& k, const Block& b) { return k < b.lo; });
    return static_cast<std::size_t>(it - blocks.begin()) - 1;
}

// The keys of [first, last) from `from` on and below `to` (none: to the end), of a sorted run.
std::pair<KeyIt, KeyIt> KeyRange(KeyIt first, KeyIt last, const std::string& from, const std::string* to) {
    return {std::lower_bound(first, last, from), to ? std::lower_bound(first, last, *to) : last};
}

// The order index's table as a bulk load leaves it, held here: the blocks the batch found (`found`, with
// the sort keys stored in some of them, by their lo), and the new sort keys `added`, sorted, counted in
// one by one in ascending order: the records are the stored ones and the first `held_` new ones. A block
// split here lies inside a block found, whose stored keys must have been read. Only what CountIn asks for
// needs to be quick.
class PlannedBlocks final : public IBlockTable {
public:
    PlannedBlocks(const std::vector<Block>& found, const StoredKeys& stored, const std::vector<std::string>& added)
        : found_(found), stored_(stored), added_(added), blocks_(found) {}

    const std::vector<Block>& Blocks() const { return blocks_; }

    TStatus LoadAll(std::vector<Block>* blocks) override {
        *blocks = blocks_;
        return TStatus::OK();
    }
    TStatus BlockAt(const std::string& sk, std::optional<Block>* block) override {
        *block = blocks_[BlockIndex(blocks_, sk)];
        return TStatus::OK();
    }
    TStatus Neighbour(const std::string& lo, bool next, std::optional<Block>* block) override {
        const std::size_t i = BlockIndex(blocks_, lo);
        block->reset();
        if (next && i + 1 < blocks_.size()) *block = blocks_[i + 1];
        if (!next && i > 0) *block = blocks_[i - 1];
        return TStatus::OK();
    }
    TStatus AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) override {
        Block& b = blocks_[BlockIndex(blocks_, sk)];
        b.cnt += delta;
        held_ += delta;
        *block = b;
        return TStatus::OK();
    }
    TStatus SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) override {
        const std::size_t i = BlockIndex(blocks_, block.lo);
        const std::string* to = i + 1 < blocks_.size() ? &blocks_[i + 1].lo : nullptr;
        // The block's records are its stored keys and its new ones: the new block starts at the one past
        // the first `keep` of them, in order.
        const std::vector<std::string>& stored = Stored(block.lo);
        auto [s, sEnd] = KeyRange(stored.begin(), stored.end(), block.lo, to);
        auto [a, aEnd] = KeyRange(added_.begin(), Held(), block.lo, to);
        for (std::int64_t n = 0; n < keep && (s != sEnd || a != aEnd); ++n)
            (a == aEnd || (s != sEnd && *s < *a)) ? ++s : ++a;
        lo->reset();
        if (s == sEnd && a == aEnd) return TStatus::OK();
        *lo = a == aEnd || (s != sEnd && *s < *a) ? *s : *a;
        blocks_[i].cnt = keep;
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, Block{**lo, block.cnt - keep});
        return TStatus::OK();
    }
    TStatus MergeBlocks(const Block& left, const Block& right) override {
        const std::size_t i = BlockIndex(blocks_, right.lo);
        blocks_[i - 1].cnt = left.cnt + right.cnt;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        return TStatus::OK();
    }
    // Over the records held here: the stored keys read and the new keys counted in.
    TStatus CountKeys(const std::string& from, const std::string* to, std::int64_t* n) override {
        const auto [a, aEnd] = KeyRange(added_.begin(), Held(), from, to);
        *n = aEnd - a;
        for (const auto& [blockLo, keys] : stored_) {
            const auto [s, sEnd] = KeyRange(keys.begin(), keys.end(), from, to);
            *n += sEnd - s;
        }
        return TStatus::OK();
    }
    TStatus LastKey(std::string* sk) override {
        *sk = held_ > 0 ? added_[static_cast<std::size_t>(held_ - 1)] : std::string();
        for (const auto& [blockLo, keys] : stored_)
            if (!keys.empty()) *sk = std::max(*sk, keys.back());
        return TStatus::OK();
    }

private:
    KeyIt Held() const { return added_.begin() + held_; }
    // The stored keys of the block found that `lo` lies in; none when they were not read (it held none).
    const std::vector<std::string>& Stored(const std::string& lo) const {
        static const std::vector<std::string> none;
        const auto it = stored_.find(found_[BlockIndex(found_, lo)].lo);
        return it == stored_.end() ? none : it->second;
    }

    const std::vector<Block>& found_;
    const StoredKeys& stored_;
    const std::vector<std::string>& added_;
    std::vector<Block> blocks_;
    std::int64_t held_ = 0;
};

} // namespace

TStatus TServerStore::Impl::FreshInBatch() {
    if (!conn->Connected()) return conn->LostConnection();
    // A write that failed past its savepoint (an order index that could not be written) took the
    // transaction with it; nothing may run outside it as though it were the batch's.
    if (!conn->InTransaction())
        return Fail(Code::IOError, "The batch of writes to " + shown + " was undone by a failure inside it");
    return bulk && bulk->begun ? SettleBulk() : TStatus::OK();
}

void TServerStore::Impl::BeginBatch(std::int64_t lockCount, std::int64_t lockVersion) {
    countBeforeBatch = count;
    versionBeforeBatch = version;
    if (lockVersion != table->LoadedVersion()) index->DropBlocks();
    count = lockCount;
    inBatch = true;
    conn->SetSavepoint(kWriteSavepoint);
    bulk.emplace();
}

void TServerStore::Impl::EndBatch(bool committed) {
    conn->SetSavepoint("");
    inBatch = false;
    bulk.reset();
    if (!committed) {
        conn->Rollback();
        count = countBeforeBatch;
        version = versionBeforeBatch;
        index->DropBlocks();
    }
    if (!terms.empty()) filterStale = !BuildFilter(terms, &filterCount).ok();
}

TStatus TServerStore::Impl::RunBatch(std::int64_t lockCount, std::int64_t lockVersion,
                                     const std::function<TStatus()>& body) {
    BeginBatch(lockCount, lockVersion);
    TStatus st;
    try {
        st = body();
    } catch (...) {
        // Rolled back before the exception leaves, so the caches are the register's as it was.
        EndBatch(false);
        throw;
    }
    if (st.ok()) st = FreshInBatch();
    if (st.ok()) {
        conn->SetSavepoint("");
        st = CommitBatch();
    }
    EndBatch(st.ok());
    return st;
}

TStatus TServerStore::Impl::CommitBatch() {
    const char* what = "writing a batch";
    PgResult id;
    VELMO_TRY(conn->Run("SELECT pg_current_xact_id()::text", {}, &id, what));
    const TStatus st = conn->Run("COMMIT", {}, nullptr, what);
    if (st.ok() || conn->Connected()) return st;
    PgResult outcome;
    if (!conn->Run("SELECT pg_xact_status($1::xid8)", PgParams().Text(id.Bytes(0, 0)), &outcome, what).ok() ||
        outcome.IsNull(0, 0) || outcome.Bytes(0, 0) == "in progress")
        return CommitNotKnown(st);
    return outcome.Bytes(0, 0) == "committed" ? TStatus::OK() : st;
}

TStatus TServerStore::Impl::ReadStoredKeys(const std::vector<std::size_t>& blocks) {
    const std::vector<Block>& found = index->Blocks();
    std::vector<PgConnection::Statement> reads;
    for (const std::size_t i : blocks) {
        PgParams bounds;
        bounds.Bytes(found[i].lo);
        if (i + 1 < found.size()) bounds.Bytes(found[i + 1].lo);
        reads.push_back({"SELECT sk FROM " + Table("records") + " WHERE sk >= $1" +
                             (i + 1 < found.size() ? " AND sk < $2" : "") + " ORDER BY sk",
                         std::move(bounds)});
    }
    std::vector<PgResult> r;
    VELMO_TRY(conn->Run(reads, &r, "inserting records"));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        std::vector<std::string>& keys = bulk->stored[found[blocks[k]].lo];
        keys.clear();
        // Records of the load sent already are no stored ones.
        for (int row = 0; row < r[k].Rows(); ++row)
            if (std::string sk = r[k].Bytes(row, 0); !bulk->keys.contains(sk)) keys.push_back(std::move(sk));
    }
    return TStatus::OK();
}

TStatus TServerStore::Impl::QueueInsert(const std::vector<std::string>& values, TRecord* inserted) {
    VELMO_TRY(CheckRecordValues(values));
    BulkLoad& load = *bulk;
    if (!load.begun) {
        // The batch's lock keeps the blocks as they are read here until the load is written.
        VELMO_TRY(FreshInBatch());
        VELMO_TRY(index->LoadBlocks());
        load.begun = true;
    }
    if (load.nextId == load.ids.size()) {
        PgResult r;
        VELMO_TRY(conn->Run("SELECT nextval('" + Table("rid_seq") + "') FROM generate_series(1, $1)",
                            PgParams().Int(load.reserve), &r, "inserting a record"));
        load.ids.clear();
        for (int i = 0; i < r.Rows(); ++i)
            load.ids.push_back(r.Int(i, 0));
        load.nextId = 0;
        load.reserve = std::min(load.reserve * 4, kMostReserved);
    }
    const std::int64_t id = load.ids[load.nextId];
    std::string sk = keyFields.empty() ? IdSortKey(id) : KeySortKey(values, keyFields);
    // A new id is a new sort key; a key is taken when the batch queued it or its block holds it (the
    // batch's lock keeps others from adding one).
    if (!keyFields.empty()) {
        const std::size_t block = index->BlockOfKey(sk);
        const Block& found = index->Blocks()[block];
        if (found.cnt > 0 && !load.stored.contains(found.lo)) VELMO_TRY(ReadStoredKeys({block}));
        const auto stored = load.stored.find(found.lo);
        if ((stored != load.stored.end() && std::binary_search(stored->second.begin(), stored->second.end(), sk)) ||
            load.keys.contains(sk))
            return DuplicateKeyError(fields, keyFields, values);
    }
    load.keys.insert(sk);
    ++load.nextId;
    load.rows.BeginRow(3 + static_cast<int>(values.size()));
    load.rows.Int(id).Int(1).Bytes(sk);
    for (const std::string& v : values)
        load.rows.Bytes(v);
    ++count;
    if (load.rows.Size() >= kCopyChunk) VELMO_TRY(CopyQueuedRecords());
    if (inserted) *inserted = {id, 1, std::move(sk), values};
    return TStatus::OK();
}

TStatus TServerStore::Impl::CopyQueuedRecords() {
    if (bulk->rows.Rows() == 0) return TStatus::OK();
    const TStatus copied = conn->CopyIn("COPY " + Table("records") + " (" + cols + ") FROM STDIN (FORMAT binary)",
                                        bulk->rows.Take(), nullptr, "inserting records");
    // A failed COPY rolled the batch back: what is queued goes, and the next operation says so.
    if (!copied.ok()) bulk.reset();
    return copied;
}

TStatus TServerStore::Impl::SettleBulk() {
    const char* what = "inserting records";
    VELMO_TRY(CopyQueuedRecords());
    std::vector<std::string> keys(bulk->keys.begin(), bulk->keys.end());
    std::sort(keys.begin(), keys.end());
    if (keys.empty()) {
        bulk.emplace();
        return TStatus::OK();
    }

    // A block found splits only when its records and the new ones are more than twice the block size; its
    // stored keys are needed then, to find where.
    const std::vector<Block>& found = index->Blocks();
    std::vector<std::size_t> unread;
    for (std::size_t b = 0, k = 0; b < found.size(); ++b) {
        const std::size_t from = k;
        while (k < keys.size() && (b + 1 == found.size() || keys[k] < found[b + 1].lo))
            ++k;
        if (found[b].cnt > 0 && found[b].cnt + static_cast<std::int64_t>(k - from) > 2 * std::int64_t{blockSize} &&
            !bulk->stored.contains(found[b].lo))
            unread.push_back(b);
    }
    if (!unread.empty()) VELMO_TRY(ReadStoredKeys(unread));

    PlannedBlocks planned(found, bulk->stored, keys);
    OrderIndex planner(planned, shown);
    planner.SetBlockSize(blockSize);
    for (const std::string& sk : keys) {
        BlockChanges unused;
        VELMO_TRY(planner.CountIn(sk, &unused));
    }
    // Inserts only count in and split: a block found keeps its lo, and a new one starts at a lo no block
    // had. The counts that changed are set, the new blocks sent with COPY.
    std::vector<PgConnection::Statement> statements;
    PgCopyData added;
    for (const Block& b : planned.Blocks()) {
        const std::size_t i = BlockIndex(found, b.lo);
        if (found[i].lo != b.lo) {
            added.BeginRow(2);
            added.Bytes(b.lo).Int(b.cnt);
        } else if (found[i].cnt != b.cnt) {
            statements.push_back(table->SetCountStatement(b));
        }
    }
    statements.push_back({"UPDATE " + Table("state") + " SET count = count + $1, version = version + 1"
                          " RETURNING count, version",
                          PgParams().Int(static_cast<std::int64_t>(keys.size()))});
    // The batch's next insert begins a new load over the blocks as they are now.
    bulk.emplace();
    index->DropBlocks();
    std::vector<PgResult> r;
    VELMO_TRY(conn->Run(statements, &r, what));
    if (added.Rows() > 0)
        VELMO_TRY(conn->CopyIn("COPY " + Table("blocks") + " (lo, cnt) FROM STDIN (FORMAT binary)", added.Take(),
                               nullptr, what));
    // As after any write of this object: its own version is followed unless others' commits came first.
    const std::int64_t written = r.back().Int(0, 1);
    if (version == written - 1) version = written;
    count = r.back().Int(0, 0);
    return TStatus::OK();
}

TStatus TServerStore::Batch(const std::function<TStatus()>& body) {
    Impl& s = *impl_;
    if (s.readOnly) return ReadOnlyError(s.shown);
    if (s.inBatch) return BatchRunningError(s.shown);
    VELMO_TRY(s.Fresh());
    std::vector<PgResult> r;
    VELMO_TRY(s.conn->Run({{"BEGIN", {}}, {"SELECT count, version FROM " + s.Table("state") + " FOR UPDATE", {}}},
                          &r, "writing a batch"));
    return s.RunBatch(r[1].Int(0, 0), r[1].Int(0, 1), body);
}

} // namespace velmo
