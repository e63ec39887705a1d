// The store's reads: records from either end, after or before a record, at a position, and the positions
// of records, in the view (filtered or not, either direction). The contract is in recordstore.h, the
// state in storeimpl.h, how positions are found in FORMAT.md.
#include "engine/file/store.h"

#include "engine/recordrules.h"
#include "engine/file/storeimpl.h"

#include <utility>

namespace velmo {

using namespace store;

// A read that fails part of the way appends nothing: its first rows must not pass for all of them.
TStatus TFileStore::Impl::Rows(Query& q, std::vector<TRecord>* out, std::string_view what) {
    const std::size_t before = out->size();
    for (;;) {
        const int rc = q.Step();
        if (rc == SQLITE_DONE) return TStatus::OK();
        if (rc != SQLITE_ROW) {
            out->resize(before);
            return Error(rc, what);
        }
        TRecord r;
        r.Id = q.ColumnInt(0);
        r.Version = q.ColumnInt(1);
        r.SortKey = q.ColumnBlob(2);
        r.Values.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
            r.Values.push_back(q.ColumnText(3 + static_cast<int>(i)));
        out->push_back(std::move(r));
    }
}

TStatus TFileStore::Impl::Walk(const std::string* from, bool up, int n, std::vector<TRecord>* out) {
    out->clear();
    if (n <= 0) return TStatus::OK();
    const char* dir = up ? " ASC" : " DESC";
    std::string sql;
    if (terms.empty()) {
        sql = "SELECT " + cols + " FROM records";
        if (from) sql += up ? " WHERE sk > ?" : " WHERE sk < ?";
        sql += std::string(" ORDER BY sk") + dir + " LIMIT ?";
    } else {
        // The filtered view in its own order; CROSS JOIN keeps SQLite walking the view, not the records.
        sql = "SELECT " + filterCols + " FROM temp.fview f CROSS JOIN records r ON r.rid = f.rid";
        if (from) sql += up ? " WHERE f.sk > ?" : " WHERE f.sk < ?";
        sql += std::string(" ORDER BY f.sk") + dir + " LIMIT ?";
    }
    Query q(*conn, sql);
    int param = 1;
    if (from) q.Blob(param++, *from);
    q.Int(param, n);
    return Rows(q, out, "reading records");
}

TStatus TFileStore::Impl::ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) {
    out->clear();
    if (!ClipToFirstPosition(&position, &n)) return TStatus::OK();
    if (!terms.empty()) {
        if (position > filterCount) return TStatus::OK();
        const bool down = descending;
        Query q(*conn, "SELECT " + filterCols +
                           " FROM temp.fview f CROSS JOIN records r ON r.rid = f.rid WHERE f.pos" +
                           (down ? " <= ? ORDER BY f.pos DESC" : " >= ? ORDER BY f.pos") + " LIMIT ?");
        q.Int(1, down ? filterCount - position + 1 : position).Int(2, n);
        return Rows(q, out, "reading records");
    }
    Transaction txn(*conn, inBatch);
    VELMO_TRY(txn.Begin(false, "reading records"));
    VELMO_TRY(index.LoadBlocks());
    const std::vector<Block>& blocks = index.Blocks();
    const std::vector<std::int64_t>& prefix = index.Prefix();
    const std::int64_t total = prefix.back();
    if (position > total) return TStatus::OK();
    const std::int64_t asc = descending ? total - position + 1 : position;
    const std::size_t i = index.BlockOfPosition(asc);
    // The record at `asc` is found by stepping over the records of its block from the nearer end (the
    // subquery), and the rows are read on from it in view order.
    const std::int64_t k = asc - prefix[i] - 1; // records of the block before it: below 2B
    const std::int64_t above = blocks[i].cnt - 1 - k;
    const bool fromBottom = k <= above;
    const bool last = i + 1 == blocks.size();
    const char* at = "(SELECT sk FROM records WHERE sk >= ?1 ORDER BY sk LIMIT 1 OFFSET ?2)";
    if (!fromBottom && last)
        at = "(SELECT sk FROM records ORDER BY sk DESC LIMIT 1 OFFSET ?2)";
    else if (!fromBottom)
        at = "(SELECT sk FROM records WHERE sk < ?1 ORDER BY sk DESC LIMIT 1 OFFSET ?2)";
    Query q(*conn, "SELECT " + cols + " FROM records WHERE sk " + (descending ? "<= " : ">= ") + at +
                       " ORDER BY sk" + (descending ? " DESC" : "") + " LIMIT ?3");
    if (fromBottom)
        q.Blob(1, blocks[i].lo).Int(2, k);
    else if (!last)
        q.Blob(1, blocks[i + 1].lo).Int(2, above);
    else
        q.Int(2, above);
    q.Int(3, n);
    VELMO_TRY(Rows(q, out, "reading records"));
    if (TStatus st = txn.Commit("reading records"); !st.ok()) {
        out->clear();
        return st;
    }
    return TStatus::OK();
}

TStatus TFileStore::Impl::SourcePosition(std::int64_t id, std::int64_t* position) {
    *position = 0;
    Transaction txn(*conn, inBatch);
    VELMO_TRY(txn.Begin(false, "finding a record"));
    std::string sk;
    {
        Query q(*conn, "SELECT sk FROM records WHERE rid = ?");
        q.Int(1, id);
        const int rc = q.Step();
        if (rc == SQLITE_DONE) return txn.Commit("finding a record");
        if (rc != SQLITE_ROW) return Error(rc, "finding a record");
        sk = q.ColumnBlob(0);
    }
    VELMO_TRY(index.KeyPosition(sk, descending, position));
    return txn.Commit("finding a record");
}

TStatus TFileStore::Impl::Position(std::int64_t id, std::int64_t* position) {
    if (terms.empty()) return SourcePosition(id, position);
    *position = 0;
    Query q(*conn, "SELECT pos FROM temp.fview WHERE rid = ?");
    q.Int(1, id);
    const int rc = q.Step();
    if (rc == SQLITE_ROW) {
        const std::int64_t pos = q.ColumnInt(0);
        *position = descending ? filterCount - pos + 1 : pos;
    } else if (rc != SQLITE_DONE) {
        return Error(rc, "finding a record");
    }
    return TStatus::OK();
}

TStatus TFileStore::ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) {
    return impl_->ReadAt(position, n, out);
}
TStatus TFileStore::Walk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out) {
    return impl_->Walk(from, ascending, n, out);
}

TStatus TFileStore::Position(const TRecord& record, std::int64_t* position) {
    return impl_->Position(record.Id, position);
}
TStatus TFileStore::SourcePosition(const TRecord& record, std::int64_t* position) {
    return impl_->SourcePosition(record.Id, position);
}

TStatus TFileStore::Reread(const TRecord& record, TRecord* fresh, bool* exists) {
    *exists = false;
    *fresh = TRecord();
    std::vector<TRecord> rows;
    Query q(*impl_->conn, "SELECT " + impl_->cols + " FROM records WHERE rid = ?");
    q.Int(1, record.Id);
    VELMO_TRY(impl_->Rows(q, &rows, "rereading a record"));
    if (!rows.empty()) {
        *fresh = std::move(rows.front());
        *exists = true;
    }
    return TStatus::OK();
}

} // namespace velmo
