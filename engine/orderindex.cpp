// The order index; the contract is in orderindex.h, the table in FORMAT.md.
#include "engine/orderindex.h"

#include "engine/storeerror.h"

#include <algorithm>
#include <string_view>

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

TStatus OrderIndex::LoadBlocks() {
    if (blocksLoaded) return TStatus::OK();
    std::vector<Block> loaded;
    {
        Query q(*conn, "SELECT lo, cnt FROM blocks ORDER BY lo");
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW)
            loaded.push_back({q.ColumnBlob(0), std::max<std::int64_t>(0, q.ColumnInt(1))});
        if (rc != SQLITE_DONE) return Error(rc, "reading the order index");
    }
    if (loaded.empty() || !loaded.front().lo.empty())
        return Fail(Code::Corrupt, Quoted(file) + " is damaged: its order index has no first block");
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
    Query q(*conn, "SELECT lo, cnt FROM blocks WHERE lo <= ? ORDER BY lo DESC LIMIT 1");
    q.Blob(1, sk);
    const int rc = q.Step();
    if (rc == SQLITE_DONE)
        return Fail(Code::Corrupt, Quoted(file) + " is damaged: its order index has no first block");
    if (rc != SQLITE_ROW) return Error(rc, "reading the order index");
    *b = {q.ColumnBlob(0), q.ColumnInt(1)};
    return TStatus::OK();
}

TStatus OrderIndex::Neighbour(const std::string& lo, bool next, std::optional<Block>* b) {
    Query q(*conn, next ? "SELECT lo, cnt FROM blocks WHERE lo > ? ORDER BY lo LIMIT 1"
                        : "SELECT lo, cnt FROM blocks WHERE lo < ? ORDER BY lo DESC LIMIT 1");
    q.Blob(1, lo);
    const int rc = q.Step();
    if (rc == SQLITE_ROW)
        *b = Block{q.ColumnBlob(0), q.ColumnInt(1)};
    else if (rc == SQLITE_DONE)
        b->reset();
    else
        return Error(rc, "reading the order index");
    return TStatus::OK();
}

TStatus OrderIndex::SetBlockCount(const std::string& lo, std::int64_t cnt) {
    Query q(*conn, "UPDATE blocks SET cnt = ? WHERE lo = ?");
    q.Int(1, cnt).Blob(2, lo);
    return Run(q, *conn, "writing the order index");
}

// The right block's records join the left one (its neighbour below), which keeps its lo.
TStatus OrderIndex::Merge(const Block& left, const Block& right, BlockChanges* changes) {
    Query q(*conn, "DELETE FROM blocks WHERE lo = ?");
    q.Blob(1, right.lo);
    VELMO_TRY(Run(q, *conn, "writing the order index"));
    changes->edits.push_back({BlockEdit::Count, left.lo, right.cnt});
    changes->edits.push_back({BlockEdit::Remove, right.lo, 0});
    return SetBlockCount(left.lo, left.cnt + right.cnt);
}

TStatus OrderIndex::CountBlock(const std::string& sk, std::int64_t delta, Block* b, BlockChanges* changes) {
    VELMO_TRY(BlockAt(sk, b));
    b->cnt += delta;
    VELMO_TRY(SetBlockCount(b->lo, b->cnt));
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
    std::string lo;
    {
        Query q(*conn, "SELECT sk FROM records WHERE sk >= ? ORDER BY sk LIMIT 1 OFFSET ?");
        q.Blob(1, b.lo).Int(2, half);
        const int rc = q.Step();
        if (rc == SQLITE_DONE)
            return Fail(Code::Corrupt,
                        Quoted(file) + " is damaged: a block counts more records than it holds");
        if (rc != SQLITE_ROW) return Error(rc, "splitting a block of the order index");
        lo = q.ColumnBlob(0);
    }
    VELMO_TRY(SetBlockCount(b.lo, half));
    Query q(*conn, "INSERT INTO blocks(lo, cnt) VALUES (?, ?)");
    q.Blob(1, lo).Int(2, b.cnt - half);
    VELMO_TRY(Run(q, *conn, "splitting a block of the order index"));
    changes->edits.push_back({BlockEdit::Count, b.lo, half - b.cnt});
    changes->edits.push_back({BlockEdit::Add, lo, b.cnt - half});
    return TStatus::OK();
}

// A record with this sort key was just deleted.
TStatus OrderIndex::CountOut(const std::string& sk, BlockChanges* changes) {
    Block b;
    VELMO_TRY(CountBlock(sk, -1, &b, changes));
    // An empty block goes; small neighbours merge, so deletions do not leave a trail of tiny blocks.
    const std::int64_t small = blockSize;
    std::optional<Block> prev;
    if (!b.lo.empty()) VELMO_TRY(Neighbour(b.lo, false, &prev));
    if (prev && (b.cnt == 0 || prev->cnt + b.cnt <= small)) return Merge(*prev, b, changes);
    std::optional<Block> next;
    VELMO_TRY(Neighbour(b.lo, true, &next));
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
    if (last) {
        Query q(*conn, "SELECT max(sk) FROM records");
        const int rc = q.Step();
        if (rc != SQLITE_ROW) return Error(rc, "finding a record");
        top = q.ColumnBlob(0);
    } else {
        top = blocks[i + 1].lo;
    }
    std::int64_t below = 0;
    if (NearerTop(blocks[i].lo, top, sk)) {
        Query q(*conn, last ? "SELECT count(*) FROM records WHERE sk >= ?"
                            : "SELECT count(*) FROM records WHERE sk >= ? AND sk < ?");
        q.Blob(1, sk);
        if (!last) q.Blob(2, top);
        const int rc = q.Step();
        if (rc != SQLITE_ROW) return Error(rc, "finding a record");
        below = std::max<std::int64_t>(0, blocks[i].cnt - q.ColumnInt(0));
    } else {
        Query q(*conn, "SELECT count(*) FROM records WHERE sk >= ? AND sk < ?");
        q.Blob(1, blocks[i].lo).Blob(2, sk);
        const int rc = q.Step();
        if (rc != SQLITE_ROW) return Error(rc, "finding a record");
        below = q.ColumnInt(0);
    }
    const std::int64_t asc = prefix[i] + below + 1;
    *position = descending ? prefix.back() - asc + 1 : asc;
    return TStatus::OK();
}

} // namespace velmo::store
