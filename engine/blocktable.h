// The table of the order index, as a store keeps it: one row (lo, cnt) per block of sort keys, beside
// the records and their sort keys (file/FORMAT.md, "blocks").
//
// OrderIndex (orderindex.h) decides when blocks split and merge and keeps the copy in memory; a store
// gives it access to its table through this interface, so that every store shares that policy. Each
// operation is one step of the policy and reads or writes only what it names, inside the transaction the
// caller opened; a store runs it as one statement where it can (a store on a server: one round trip).
//
// Contracts
// - Sort keys and bounds are bytes, compared bytewise; the first block's lo is empty.
// - An operation never reports a missing row as an error: it answers none (std::nullopt), and the caller,
//   which knows what the row's absence means, words the refusal.
// - Errors are the store's own, naming it and what was being done.
#pragma once

#include "engine/status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::store {

struct Block {
    std::string lo; // the least sort key the block holds (or would hold)
    std::int64_t cnt = 0;
};

class IBlockTable {
public:
    virtual ~IBlockTable() = default;

    // Every block, by lo.
    virtual TStatus LoadAll(std::vector<Block>* blocks) = 0;
    // The block `sk` belongs to: the one with the greatest lo <= sk.
    virtual TStatus BlockAt(const std::string& sk, std::optional<Block>* block) = 0;
    // The block just after (`next`) or before the block `lo`.
    virtual TStatus Neighbour(const std::string& lo, bool next, std::optional<Block>* block) = 0;

    // Counts `delta` records into the block `sk` belongs to (out of it: negative); `block` receives that
    // block with its new count.
    virtual TStatus AddToBlock(const std::string& sk, std::int64_t delta, std::optional<Block>* block) = 0;
    // Splits `block` (as the caller last read it) after its first `keep` records: it keeps those, and a
    // new block starting at the next record's sort key takes the other block.cnt - keep. `lo` receives
    // the new block's lo; none (nothing written) when the block holds no record past the first `keep`.
    virtual TStatus SplitBlock(const Block& block, std::int64_t keep, std::optional<std::string>* lo) = 0;
    // The records of `right` join `left`, its neighbour below, which keeps its lo; `right` goes.
    virtual TStatus MergeBlocks(const Block& left, const Block& right) = 0;

    // The records with from <= sort key < *to (no upper bound when `to` is null).
    virtual TStatus CountKeys(const std::string& from, const std::string* to, std::int64_t* n) = 0;
    // The greatest sort key of the records; empty when there are none.
    virtual TStatus LastKey(std::string* sk) = 0;
};

} // namespace velmo::store
