// The register's reads: records from either end, after or before a record, at a position, and the
// positions of records, in the view (filtered or not, either direction); one round trip each, unless the
// order index must be read first. The contract is in store.h, the state in storeimpl.h.
#include "engine/server/store.h"

#include "engine/server/storeimpl.h"
#include "engine/recordrules.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

// Pages and positions come either by seeking past a known sort key (Walk) or by counting to a
// position (ReadAt). Without a filter, a position is turned into a sort key through the order
// index's block counts; with one, it is looked up in the numbered rows of fview. Fresh runs before
// the queries, because a lost session takes its temporary table and cached counts with it. Rows
// selected over the shared column lists become records in Records, and the public methods mostly
// pass straight through to Impl.
constexpr const char* kReading = "reading records";

} // namespace

// Columns are taken by place: rid, ver, sk, then the fields in order. A query whose rows come here
// must therefore select exactly `cols` or `filterCols`.
void TServerStore::Impl::Records(const PgResult& rows, std::vector<TRecord>* out) const {
    for (int row = 0; row < rows.Rows(); ++row) {
        TRecord r;
        r.Id = rows.Int(row, 0);
        r.Version = rows.Int(row, 1);
        r.SortKey = rows.Bytes(row, 2);
        r.Values.reserve(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i)
            r.Values.push_back(rows.Bytes(row, 3 + static_cast<int>(i)));
        out->push_back(std::move(r));
    }
}

// `up` means ascending sort keys whatever `descending` says, so callers translate the view's
// direction themselves. `from` is exclusive and need not exist any more: the walk starts at the
// nearest key beyond it. Walking down returns the nearest record first, not in ascending order.
PgConnection::Statement TServerStore::Impl::WalkStatement(const std::string* from, bool up, int n) const {
    const char* dir = up ? " ASC" : " DESC";
    PgConnection::Statement st;
    if (terms.empty()) {
        st.sql = "SELECT " + cols + " FROM " + Table("records");
        if (from) st.sql += up ? " WHERE sk > $1" : " WHERE sk < $1";
        st.sql += std::string(" ORDER BY sk") + dir;
    } else {
        st.sql = "SELECT " + filterCols + " FROM pg_temp.fview f JOIN " + Table("records") + " r ON r.rid = f.rid";
        if (from) st.sql += up ? " WHERE f.sk > $1" : " WHERE f.sk < $1";
        st.sql += std::string(" ORDER BY f.sk") + dir;
    }
    // Placeholders follow the order of binding: with a start key the key is $1 and the limit $2,
    // without one the limit is $1.
    st.sql += from ? " LIMIT $2" : " LIMIT $1";
    if (from) st.params.Bytes(*from);
    st.params.Int(n);
    return st;
}

TStatus TServerStore::Impl::Walk(const std::string* from, bool up, int n, std::vector<TRecord>* out) {
    out->clear();
    if (n <= 0) return TStatus::OK();
    VELMO_TRY(Fresh());
    PgConnection::Statement st = WalkStatement(from, up, n);
    PgResult rows;
    VELMO_TRY(conn->Run(st.sql, st.params, &rows, kReading));
    Records(rows, out);
    return TStatus::OK();
}

TStatus TServerStore::Impl::SyncAndWalk(const std::string* from, bool up, int n, std::vector<TRecord>* out,
                                        bool* changed) {
    *changed = false;
    out->clear();
    VELMO_TRY(Fresh());
    // A filtered view owed a rebuild, or a batch's transaction: Sync first, as any store.
    if (inBatch || filterStale || n <= 0) {
        // With n <= 0 this still reports others' commits; Walk then leaves `out` empty.
        VELMO_TRY(Sync(changed));
        return Walk(from, up, n, out);
    }
    std::vector<PgResult> r;
    VELMO_TRY(conn->RunInTransaction({StateStatement(), WalkStatement(from, up, n)}, &r, kReading));
    *changed = NoteState(r[0]);
    // The filtered view read was the one before others' commits: it is built again and read over.
    if (*changed && !terms.empty()) {
        VELMO_TRY(BuildFilter(terms, &filterCount));
        return Walk(from, up, n, out);
    }
    // Without a filter the rows are good even when others committed, since they come from the same
    // snapshot as the version just noted.
    Records(r[1], out);
    return TStatus::OK();
}

TStatus TServerStore::Impl::ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) {
    out->clear();
    if (!ClipToFirstPosition(&position, &n)) return TStatus::OK();
    VELMO_TRY(Fresh());
    if (!terms.empty()) {
        if (position > filterCount) return TStatus::OK();
        PgResult rows;
        // `pos` numbers the view from 1 in ascending order, so a descending position is mirrored:
        // with 10 rows, position 3 starts at pos 8 and reads 8, 7, 6. Seeking on `pos` needs no
        // OFFSET.
        VELMO_TRY(conn->Run("SELECT " + filterCols + " FROM pg_temp.fview f JOIN " + Table("records") +
                                " r ON r.rid = f.rid WHERE f.pos" +
                                (descending ? " <= $1 ORDER BY f.pos DESC" : " >= $1 ORDER BY f.pos") + " LIMIT $2",
                            PgParams().Int(descending ? filterCount - position + 1 : position).Int(n), &rows,
                            kReading));
        Records(rows, out);
        return TStatus::OK();
    }
    // The page is read with the state's version in one snapshot: when others wrote since the order index
    // was read, the position may have moved, and the page is read again over the index read anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        VELMO_TRY(index->LoadBlocks());
        const std::vector<Block>& blocks = index->Blocks();
        const std::vector<std::int64_t>& prefix = index->Prefix();
        // prefix[i] is the number of records before block i, and the last entry is the number in
        // all blocks.
        const std::int64_t total = prefix.back();
        if (position > total) return TStatus::OK();
        // The index counts in ascending order only: of 100 records, descending position 1 is
        // ascending position 100.
        const std::int64_t asc = descending ? total - position + 1 : position;
        const std::size_t i = index->BlockOfPosition(asc);
        // Stepping over the records of its block from the nearer end (engine/file/FORMAT.md, "How positions are
        // found"), then reading on in view order.
        const std::int64_t k = asc - prefix[i] - 1;
        // `k` records of the block lie below the target and `above` lie over it. With 40 records
        // before a block of 30, ascending position 65 gives k = 24 and above = 5, so the search
        // steps down from the top.
        const std::int64_t above = blocks[i].cnt - 1 - k;
        const bool fromBottom = k <= above;
        const bool last = i + 1 == blocks.size();
        const std::string records = Table("records");
        std::string at;
        PgParams params;
        if (fromBottom) {
            at = "(SELECT sk FROM " + records + " WHERE sk >= $1 ORDER BY sk LIMIT 1 OFFSET $2)";
            params.Bytes(blocks[i].lo).Int(k);
        } else if (!last) {
            // The next block's `lo` belongs to that next block, so it bounds this one exclusively
            // and OFFSET 0 is this block's highest record.
            at = "(SELECT sk FROM " + records + " WHERE sk < $1 ORDER BY sk DESC LIMIT 1 OFFSET $2)";
            params.Bytes(blocks[i + 1].lo).Int(above);
        } else {
            // The last block has no upper bound; its top is the end of the register.
            at = "(SELECT sk FROM " + records + " ORDER BY sk DESC LIMIT 1 OFFSET $1)";
            params.Int(above);
        }
        // The limit is $2 or $3, depending on how many parameters the start key took.
        const std::string limit = "$" + std::to_string(params.Size() + 1);
        params.Int(n);
        std::vector<PgResult> r;
        // If others' deletes leave fewer records than the offset skips, the subquery is NULL, the
        // comparison matches nothing and the page is empty; the version read beside it then
        // differs.
        VELMO_TRY(conn->RunInTransaction({{"SELECT version FROM " + Table("state"), {}},
                                          {"SELECT " + cols + " FROM " + records + " WHERE sk " +
                                               (descending ? "<= " : ">= ") + at + " ORDER BY sk" +
                                               (descending ? " DESC" : "") + " LIMIT " + limit,
                                           params}},
                                         &r, kReading));
        // Equal versions prove that the counts used for the offset describe the snapshot the page
        // was read from. The second attempt is accepted regardless, so steady writing by others
        // cannot keep the loop going.
        if (r[0].Int(0, 0) == table->LoadedVersion() || attempt == 1) {
            Records(r[1], out);
            return TStatus::OK();
        }
        // Only the index's copy is dropped; `version` stays as it was, so the next Sync still
        // reports the others' commits.
        index->DropBlocks();
    }
    return TStatus::OK();
}

// Answers for the whole register even when a filter is set, and leaves 0 for a record that is
// gone. The key is read by id first, as an update may have changed it since the caller read the
// record.
TStatus TServerStore::Impl::SourcePosition(std::int64_t id, std::int64_t* position) {
    *position = 0;
    VELMO_TRY(Fresh());
    PgResult r;
    VELMO_TRY(conn->Run("SELECT sk FROM " + Table("records") + " WHERE rid = $1", PgParams().Int(id), &r,
                        "finding a record"));
    if (r.Rows() == 0) return TStatus::OK();
    return index->KeyPosition(r.Bytes(0, 0), descending, position);
}

// With a filter, 0 also means that the record is not in the view as last built.
TStatus TServerStore::Impl::Position(std::int64_t id, std::int64_t* position) {
    if (terms.empty()) return SourcePosition(id, position);
    *position = 0;
    VELMO_TRY(Fresh());
    PgResult r;
    VELMO_TRY(conn->Run("SELECT pos FROM pg_temp.fview WHERE rid = $1", PgParams().Int(id), &r, "finding a record"));
    if (r.Rows() > 0) {
        // The same mirroring as in ReadAt: of 10 rows, pos 8 is descending position 3.
        const std::int64_t pos = r.Int(0, 0);
        *position = descending ? filterCount - pos + 1 : pos;
    }
    return TStatus::OK();
}

TStatus TServerStore::ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) {
    return impl_->ReadAt(position, n, out);
}
TStatus TServerStore::Walk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out) {
    return impl_->Walk(from, ascending, n, out);
}
TStatus TServerStore::SyncAndWalk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out,
                                  bool* changed) {
    return impl_->SyncAndWalk(from, ascending, n, out, changed);
}

TStatus TServerStore::Position(const TRecord& record, std::int64_t* position) {
    return impl_->Position(record.Id, position);
}
TStatus TServerStore::SourcePosition(const TRecord& record, std::int64_t* position) {
    return impl_->SourcePosition(record.Id, position);
}

// Looks the record up by id alone, without its version, so a record changed by others is found
// with its new values. A deleted one is no error: `exists` stays false and `fresh` empty.
TStatus TServerStore::Reread(const TRecord& record, TRecord* fresh, bool* exists) {
    *exists = false;
    *fresh = TRecord();
    VELMO_TRY(impl_->Fresh());
    PgResult r;
    VELMO_TRY(impl_->conn->Run("SELECT " + impl_->cols + " FROM " + impl_->Table("records") + " WHERE rid = $1",
                               PgParams().Int(record.Id), &r, "rereading a record"));
    std::vector<TRecord> rows;
    impl_->Records(r, &rows);
    if (!rows.empty()) {
        *fresh = std::move(rows.front());
        *exists = true;
    }
    return TStatus::OK();
}

} // namespace velmo
