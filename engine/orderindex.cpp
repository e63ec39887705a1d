// The order index; the contract is in orderindex.h, the table in file/FORMAT.md.
#include "engine/orderindex.h"

#include "engine/storeerror.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace velmo::store {

namespace {

// Whether `key` (lo <= key <= hi) is likely nearer to `hi` than to `lo`: the bytes after the common
// prefix of the bounds, read as numbers, are interpolated. Sort keys of numbers, of record ids and of
// most text spread well enough for that; a wrong guess costs no more than counting from the bottom
// always would, and a right one halves the count inside a block on average.
bool NearerTop(std::string_view lo, std::string_view hi, std::string_view key) {
    std::size_t common = 0;
    while (common < lo.size() && common < hi.size() && lo[common] == hi[common])
        ++common;
    auto number = [common](std::string_view s) {
        double v = 0;
        for (std::size_t i = common; i < common + 7; ++i)
            v = v * 256 + (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
        return v;
    };
    const double bottom = number(lo), top = number(hi);
    return top > bottom && (number(key) - bottom) * 2 > top - bottom;
}

} // namespace

void OrderIndex::DropBlocks() {
    blocksLoaded = false;
    blocks.clear();
    prefix.clear();
}

TStatus OrderIndex::NoFirstBlock() const {
    return Fail(Code::Corrupt, named + " is damaged: its order index has no first block");
}

TStatus OrderIndex::LoadBlocks() {
    if (blocksLoaded) return TStatus::OK();
    std::vector<Block> loaded;
    VELMO_TRY(table->LoadAll(&loaded));
    if (loaded.empty() || !loaded.front().lo.empty()) return NoFirstBlock();
    // A damaged count below zero would put positions out of order; the integrity check reports it.
    for (Block& b : loaded)
        b.cnt = std::max<std::int64_t>(0, b.cnt);
    blocks = std::move(loaded);
    prefix.assign(blocks.size() + 1, 0);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        prefix[i + 1] = prefix[i] + blocks[i].cnt;
    blocksLoaded = true;
    return TStatus::OK();
}

std::size_t OrderIndex::BlockOfPosition(std::int64_t asc) const {
    const auto after = std::upper_bound(prefix.begin(), prefix.end(), asc - 1);
    return static_cast<std::size_t>(after - prefix.begin()) - 1;
}

std::size_t OrderIndex::BlockOfKey(const std::string& sk) const {
    auto it = std::upper_bound(blocks.begin(), blocks.end(), sk,
                               [](const std::string& k, const Block& b) { return k < b.lo; });
    return static_cast<std::size_t>(it - blocks.begin()) - 1;
}

void OrderIndex::ApplyBlockChanges(const BlockChanges& changes) {
    if (!blocksLoaded || changes.edits.empty()) return;
    std::size_t from = blocks.size();
    for (const BlockEdit& e : changes.edits) {
        const auto it = std::lower_bound(blocks.begin(), blocks.end(), e.lo,
                                         [](const Block& b, const std::string& k) { return b.lo < k; });
        const bool found = it != blocks.end() && it->lo == e.lo;
        if (found == (e.kind == BlockEdit::Add)) return DropBlocks();
        from = std::min(from, static_cast<std::size_t>(it - blocks.begin()));
        if (e.kind == BlockEdit::Count)
            it->cnt += e.cnt;
        else if (e.kind == BlockEdit::Add)
            blocks.insert(it, Block{e.lo, e.cnt});
        else
            blocks.erase(it);
    }
    prefix.resize(blocks.size() + 1);
    for (std::size_t i = from; i < blocks.size(); ++i)
        prefix[i + 1] = prefix[i] + blocks[i].cnt;
}

TStatus OrderIndex::BlockAt(const std::string& sk, Block* b) {
    std::optional<Block> found;
    VELMO_TRY(table->BlockAt(sk, &found));
    if (!found) return NoFirstBlock();
    *b = std::move(*found);
    return TStatus::OK();
}

// The right block's records join the left one (its neighbour below), which keeps its lo.
TStatus OrderIndex::Merge(const Block& left, const Block& right, BlockChanges* changes) {
    VELMO_TRY(table->MergeBlocks(left, right));
    changes->edits.push_back({BlockEdit::Count, left.lo, right.cnt});
    changes->edits.push_back({BlockEdit::Remove, right.lo, 0});
    return TStatus::OK();
}

TStatus OrderIndex::CountBlock(const std::string& sk, std::int64_t delta, Block* b, BlockChanges* changes) {
    std::optional<Block> found;
    VELMO_TRY(table->AddToBlock(sk, delta, &found));
    if (!found) return NoFirstBlock();
    *b = std::move(*found);
    changes->edits.push_back({BlockEdit::Count, b->lo, delta});
    return TStatus::OK();
}

// A record with this sort key was just inserted.
TStatus OrderIndex::CountIn(const std::string& sk, BlockChanges* changes) {
    Block b;
    VELMO_TRY(CountBlock(sk, 1, &b, changes));
    if (b.cnt <= 2 * static_cast<std::int64_t>(blockSize)) return TStatus::OK();
    // Split at the median, so both halves start near B and take many writes to split or merge again.
    const std::int64_t half = b.cnt / 2;
    std::optional<std::string> lo;
    VELMO_TRY(table->SplitBlock(b, half, &lo));
    if (!lo) return Fail(Code::Corrupt, named + " is damaged: a block counts more records than it holds");
    changes->edits.push_back({BlockEdit::Count, b.lo, half - b.cnt});
    changes->edits.push_back({BlockEdit::Add, std::move(*lo), b.cnt - half});
    return TStatus::OK();
}

// A record with this sort key was just deleted.
TStatus OrderIndex::CountOut(const std::string& sk, BlockChanges* changes) {
    Block b;
    VELMO_TRY(CountBlock(sk, -1, &b, changes));
    // An empty block goes; small neighbours merge, so deletions do not leave a trail of tiny blocks.
    const std::int64_t small = blockSize;
    std::optional<Block> prev;
    if (!b.lo.empty()) VELMO_TRY(table->Neighbour(b.lo, false, &prev));
    if (prev && (b.cnt == 0 || prev->cnt + b.cnt <= small)) return Merge(*prev, b, changes);
    std::optional<Block> next;
    VELMO_TRY(table->Neighbour(b.lo, true, &next));
    if (next && (b.cnt == 0 || b.cnt + next->cnt <= small)) return Merge(b, *next, changes);
    return TStatus::OK();
}

TStatus OrderIndex::KeyPosition(const std::string& sk, bool descending, std::int64_t* position) {
    VELMO_TRY(LoadBlocks());
    const std::size_t i = BlockOfKey(sk);
    const bool last = i + 1 == blocks.size();
    // The records of the block below the key are counted from the end of the block the key is
    // likely nearer to; the top of the last block is the greatest key (one index seek).
    std::string top;
    if (last)
        VELMO_TRY(table->LastKey(&top));
    else
        top = blocks[i + 1].lo;
    std::int64_t below = 0;
    if (NearerTop(blocks[i].lo, top, sk)) {
        std::int64_t from = 0;
        VELMO_TRY(table->CountKeys(sk, last ? nullptr : &top, &from));
        below = std::max<std::int64_t>(0, blocks[i].cnt - from);
    } else {
        VELMO_TRY(table->CountKeys(blocks[i].lo, &sk, &below));
    }
    const std::int64_t asc = prefix[i] + below + 1;
    *position = descending ? prefix.back() - asc + 1 : asc;
    return TStatus::OK();
}

} // namespace velmo::store
