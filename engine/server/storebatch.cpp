// The register's batches (SERVER.md, "Batches"): one transaction, begun with the state row's lock, that
// the body's writes join as savepoints, committed or rolled back as a whole. The contract is in store.h,
// the state in storeimpl.h.
//
// A bulk load. Inserts into a register that was empty when the batch began are not written one at a
// time: their ids are taken from the sequence in runs, the records are sent with COPY (binary) in chunks,
// and the order index's blocks are computed here from the sorted keys and written once, with the state,
// when the batch ends. Those blocks are the ones the order index itself makes: its policy
// (OrderIndex::CountIn) is run over a table kept here (SortedKeysTable) with the keys counted in one by
// one in ascending order, as inserts in key order would leave them; no second copy of the policy. Any
// other operation inside the batch (a read, an update, a delete) first writes what is queued, and the
// batch's later writes take the one-at-a-time way.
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

// The order index's table over sort keys held here, counted in one by one in ascending order: the
// records are the first `held` keys. Only what CountIn asks for needs to be quick.
class SortedKeysTable final : public IBlockTable {
public:
    explicit SortedKeysTable(const std::vector<std::string>& keys) : keys_(keys), blocks_{{"", 0}} {}

    const std::vector<Block>& Blocks() const { return blocks_; }

    TStatus LoadAll(std::vector<Block>* blocks) override {
        *blocks = blocks_;
        return TStatus::OK();
    }
    TStatus BlockAt(const std::string& sk, std::optional<Block>* block) override {
        *block = blocks_[Of(sk)];
        return TStatus::OK();
    }
    TStatus Neighbour(const std::string& lo, bool next, std::optional<Block>* block) override {
        const std::size_t i = Of(lo);
        block->reset();
        if (next && i + 1 < blocks_.size()) *block = blocks_[i + 1];
        if (!next && i > 0) *block = blocks_[i - 1];
        return TStatus::OK();
    }
    TStatus AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) override {
        Block& b = blocks_[Of(sk)];
        b.cnt += delta;
        held_ += delta;
        *block = b;
        return TStatus::OK();
    }
    TStatus SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) override {
        const std::int64_t first = Index(block.lo);
        lo->reset();
        if (first + keep >= held_) return TStatus::OK();
        *lo = keys_[static_cast<std::size_t>(first + keep)];
        const std::size_t i = Of(block.lo);
        blocks_[i].cnt = keep;
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, Block{**lo, block.cnt - keep});
        return TStatus::OK();
    }
    TStatus MergeBlocks(const Block& left, const Block& right) override {
        const std::size_t i = Of(right.lo);
        blocks_[i - 1].cnt = left.cnt + right.cnt;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
        return TStatus::OK();
    }
    TStatus CountKeys(const std::string& from, const std::string* to, std::int64_t* n) override {
        *n = (to ? Index(*to) : held_) - Index(from);
        return TStatus::OK();
    }
    TStatus LastKey(std::string* sk) override {
        *sk = held_ > 0 ? keys_[static_cast<std::size_t>(held_ - 1)] : std::string();
        return TStatus::OK();
    }

private:
    // The block `sk` belongs to.
    std::size_t Of(const std::string& sk) const {
        const auto it = std::upper_bound(blocks_.begin(), blocks_.end(), sk,
                                         [](const std::string& k, const Block& b) { return k < b.lo; });
        return static_cast<std::size_t>(it - blocks_.begin()) - 1;
    }
    // How many held keys are below `sk`.
    std::int64_t Index(const std::string& sk) const {
        return std::lower_bound(keys_.begin(), keys_.begin() + held_, sk) - keys_.begin();
    }

    const std::vector<std::string>& keys_;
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
    return bulk ? SettleBulk() : TStatus::OK();
}

void TServerStore::Impl::BeginBatch(std::int64_t lockCount, std::int64_t lockVersion, std::int64_t blocks) {
    countBeforeBatch = count;
    versionBeforeBatch = version;
    if (lockVersion != table->LoadedVersion()) index->DropBlocks();
    count = lockCount;
    inBatch = true;
    conn->SetSavepoint(kWriteSavepoint);
    // An empty register has its first block only (a block left empty merges): anything else is left to
    // the one-at-a-time writes, which keep whatever blocks there are right.
    if (lockCount == 0 && blocks == 1) bulk = BulkLoad{};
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

TStatus TServerStore::Impl::QueueInsert(const std::vector<std::string>& values, TRecord* inserted) {
    VELMO_TRY(CheckRecordValues(values));
    BulkLoad& load = *bulk;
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
    // The register was empty and the batch holds its lock: the queue is every record it has.
    if (!load.keys.insert(sk).second) return DuplicateKeyError(fields, keyFields, values);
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
    BulkLoad load = std::move(*bulk);
    bulk.reset();
    if (load.keys.empty()) return TStatus::OK();
    std::vector<std::string> keys;
    keys.reserve(load.keys.size());
    while (!load.keys.empty())
        keys.push_back(std::move(load.keys.extract(load.keys.begin()).value()));
    std::sort(keys.begin(), keys.end());

    SortedKeysTable planned(keys);
    OrderIndex planner(planned, shown);
    planner.SetBlockSize(blockSize);
    for (const std::string& sk : keys) {
        BlockChanges unused;
        VELMO_TRY(planner.CountIn(sk, &unused));
    }
    PgCopyData blocks;
    for (const Block& b : planned.Blocks()) {
        blocks.BeginRow(2);
        blocks.Bytes(b.lo).Int(b.cnt);
    }
    std::vector<PgResult> r;
    VELMO_TRY(conn->Run({{"DELETE FROM " + Table("blocks"), {}},
                         {"UPDATE " + Table("state") + " SET count = count + $1, version = version + 1"
                          " RETURNING count, version",
                          PgParams().Int(static_cast<std::int64_t>(keys.size()))}},
                        &r, what));
    VELMO_TRY(conn->CopyIn("COPY " + Table("blocks") + " (lo, cnt) FROM STDIN (FORMAT binary)", blocks.Take(),
                           nullptr, what));
    // As after any write of this object: its own version is followed unless others' commits came first.
    const std::int64_t written = r[1].Int(0, 1);
    if (version == written - 1) version = written;
    count = r[1].Int(0, 0);
    index->DropBlocks();
    return TStatus::OK();
}

TStatus TServerStore::Batch(const std::function<TStatus()>& body) {
    Impl& s = *impl_;
    if (s.readOnly) return ReadOnlyError(s.shown);
    if (s.inBatch) return BatchRunningError(s.shown);
    const char* what = "writing a batch";
    VELMO_TRY(s.Fresh());
    std::vector<PgResult> r;
    VELMO_TRY(s.conn->Run({{"BEGIN", {}},
                           {"SELECT count, version FROM " + s.Table("state") + " FOR UPDATE", {}},
                           {"SELECT count(*) FROM " + s.Table("blocks"), {}}},
                          &r, what));
    s.BeginBatch(r[1].Int(0, 0), r[1].Int(0, 1), r[2].Int(0, 0));
    TStatus st;
    try {
        st = body();
    } catch (...) {
        // Rolled back before the exception leaves, so the caches are the register's as it was.
        s.EndBatch(false);
        throw;
    }
    if (st.ok()) st = s.FreshInBatch();
    if (st.ok()) {
        s.conn->SetSavepoint("");
        st = s.conn->Run("COMMIT", {}, nullptr, what);
    }
    s.EndBatch(st.ok());
    return st;
}

} // namespace velmo
