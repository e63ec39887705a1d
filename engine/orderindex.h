// The order index of a store: record counts per block of sort keys, from which positions are found
// without scanning (file/FORMAT.md, "blocks").
//
// The store's table of blocks is the authority; this object reaches it through an IBlockTable
// (blocktable.h), so that the split and merge policy and the copy are the same for every store. It keeps,
// once a position is needed, a copy of the table in memory with running totals, and maintains the table
// inside the write transactions of the store.
//
// Invariants of the copy in memory (while loaded):
// - `Blocks()` is sorted by `lo`, the first block's `lo` is empty, and it matches the table as of the last
//   load plus the changes applied since (ApplyBlockChanges);
// - `Prefix()` has one entry more than `Blocks()`: Prefix()[i] is the number of records in the blocks
//   before block i, Prefix().back() the records of the store.
// Whoever learns that the table changed otherwise (another writer's commit, a rolled-back write) drops
// the copy (DropBlocks); it is loaded again when next needed.
//
// Positions here are positions in the unfiltered view; `asc` positions count in ascending order.
#pragma once

#include "engine/blocktable.h"
#include "engine/status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmo::store {

constexpr int kDefaultBlockSize = 256;

// One change a write made to the order index, replayed on the blocks in memory after the commit.
struct BlockEdit {
    enum Kind { Count, Add, Remove };
    Kind kind = Count;
    std::string lo;       // the block changed, added or removed
    std::int64_t cnt = 0; // Count: records gained (lost: negative); Add: the new block's records
};

// What a write did: to the order index (in the order it did it: a split adds a block after counting the
// records it takes from its neighbour, a merge counts them into the neighbour before the block goes), to
// bring the block cache along after the commit; to the count; and the record an insert or update wrote,
// whose position the writer may want.
struct BlockChanges {
    std::vector<BlockEdit> edits;
    std::int64_t added = 0; // records added to the store (removed: negative)
    std::int64_t writtenId = 0;
    std::string writtenKey;
};

class OrderIndex {
public:
    // Keeps `table` (owned by the store, which outlives this object). `named` is how messages name the
    // store (a file: its quoted path).
    OrderIndex(IBlockTable& table, std::string named) : table(&table), named(std::move(named)) {}

    // Records a block holds: it splits above twice this, and neighbours that together hold no more merge.
    void SetBlockSize(int size) { blockSize = size; }

    // ---- The copy in memory ----

    void DropBlocks();
    // Loads the copy unless it is loaded; inside a read or write transaction of the caller.
    TStatus LoadBlocks();
    // Brings the loaded copy along with a write, replaying its splits and merges too (reloading every
    // block after each split would cost more than the writes between two splits); drops it when a change
    // does not match the blocks it holds. Nothing when not loaded.
    void ApplyBlockChanges(const BlockChanges& changes);
    // The copy; only while loaded.
    const std::vector<Block>& Blocks() const { return blocks; }
    const std::vector<std::int64_t>& Prefix() const { return prefix; }
    // The block holding the ascending position `asc` (1..total): prefix[i] < asc <= prefix[i + 1].
    std::size_t BlockOfPosition(std::int64_t asc) const;
    // The block a sort key belongs to: the greatest lo <= sk.
    std::size_t BlockOfKey(const std::string& sk) const;

    // The position in the unfiltered view (descending or not) of the record with sort key `sk`, which the
    // store holds; inside a transaction the caller opened. Loads the copy.
    TStatus KeyPosition(const std::string& sk, bool descending, std::int64_t* position);

    // ---- The table, inside the caller's write transaction ----

    // The block `sk` belongs to, as the store holds it.
    TStatus BlockAt(const std::string& sk, Block* b);
    // A record with this sort key was just inserted (deleted): its block counts it (no more), splitting
    // or merging blocks as their sizes ask. `changes` records what changed, for ApplyBlockChanges.
    TStatus CountIn(const std::string& sk, BlockChanges* changes);
    TStatus CountOut(const std::string& sk, BlockChanges* changes);

private:
    TStatus NoFirstBlock() const;
    // Counts `delta` records in or out of the block `sk` belongs to; `b` receives the block with its new
    // count.
    TStatus CountBlock(const std::string& sk, std::int64_t delta, Block* b, BlockChanges* changes);
    TStatus Merge(const Block& left, const Block& right, BlockChanges* changes);

    IBlockTable* table;
    std::string named;
    int blockSize = kDefaultBlockSize;

    // The copy in memory: blocks by lo, prefix[i] = records in the blocks before block i.
    bool blocksLoaded = false;
    std::vector<Block> blocks;
    std::vector<std::int64_t> prefix;
};

} // namespace velmo::store
