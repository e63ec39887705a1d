// The records an engine object has read, as it holds them (TRow), and the cache of those read lately
// around its reading position (TRowCache).
//
// A TRow never changes once made: a record read again is a new TRow. Rows are shared (TRowPtr) by the
// cache, the reading position and the copies of the reading position that callbacks and the edit buffer
// keep, so that none of them copies values.
#pragma once

#include "engine/recordstore.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velmo::filedataset {

// Records the cache keeps around the reading position: a page of ten with a window on either side.
constexpr std::size_t kCacheSize = 64;

struct TRow {
    TRecord Record;
    // Per field: a non-Unicode value that is well-formed UTF-8, checked once when the record was read, so
    // that a UTF-8 code page hands it out as it is instead of checking it at every GetFieldValue.
    std::vector<bool> PlainText;
};
using TRowPtr = std::shared_ptr<const TRow>;

// The records read lately around the reading position, by their position in the view as the engine
// numbered it last (at Open, after its own writes, and at the reporting moves that noticed other
// processes' commits); dropped whenever that numbering may change. A grid filling a page steps back
// from the current record, jumps to the page's top, reads down and jumps back: every one of those
// positions is here. Bounded: the records farthest from the reading position go first.
class TRowCache {
public:
    const TRowPtr* Find(std::int64_t pos) const {
        const auto it = rows_.find(pos);
        return it == rows_.end() ? nullptr : &it->second;
    }
    // A record read again replaces the one cached: it is the newer.
    void Put(std::int64_t pos, TRowPtr row) { rows_.insert_or_assign(pos, std::move(row)); }
    void Clear() { rows_.clear(); }
    // Every cached record by position (for the debug check of the engine object's state).
    const std::map<std::int64_t, TRowPtr>& Rows() const { return rows_; }
    // Drops the records farthest from `center` until no more than kCacheSize are left.
    void Trim(std::int64_t center) {
        while (rows_.size() > kCacheSize) {
            const auto first = rows_.begin();
            const auto last = std::prev(rows_.end());
            rows_.erase(center - first->first > last->first - center ? first : last);
        }
    }

private:
    std::map<std::int64_t, TRowPtr> rows_;
};

} // namespace velmo::filedataset
