// The store's writes: validation, one durable transaction per write (a savepoint inside a Batch), and
// the caches brought along after the commit. The contract is in recordstore.h, the state in storeimpl.h.
#include "engine/file/store.h"

#include "engine/file/access.h"
#include "engine/recordrules.h"
#include "engine/recordtext.h"
#include "engine/storeerror.h"
#include "engine/file/storeimpl.h"

#include <utility>

namespace velmo {

using namespace store;

TStatus TFileStore::Impl::Check(const std::vector<std::string>& values, std::int64_t exceptId,
                                std::string* sortKey) {
    VELMO_TRY(CheckValues(fields, values, named));
    if (keyFields.empty()) return TStatus::OK();
    std::string sk = KeySortKey(values, keyFields);
    Query q(*conn, "SELECT rid FROM records WHERE sk = ?");
    q.Blob(1, sk);
    const int rc = q.Step();
    if (rc == SQLITE_ROW && q.ColumnInt(0) != exceptId) return DuplicateKeyError(fields, keyFields, values);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error(rc, "looking for the key");
    if (sortKey) *sortKey = std::move(sk);
    return TStatus::OK();
}

// Called with the write lock held: commits of others since the last Sync make the cached blocks
// stale, and the write's changes must not be applied to them. The remembered version stays, so the
// next Sync still reports those commits and refreshes the count and the filtered view. `others`
// tells whether there were any.
TStatus TFileStore::Impl::NoticeOthersInWrite(bool* others) {
    std::int64_t version = 0;
    VELMO_TRY(DataVersion(&version));
    if (version != dataVersion) {
        index.DropBlocks();
        nextId = 0;
    }
    if (others) *others = version != dataVersion;
    return TStatus::OK();
}

// Runs `body` in one durable write transaction and brings the caches along after the commit. Inside
// a Batch it runs in a savepoint instead, so that a refused write leaves the batch's other writes be.
// `position` (may be null) receives the position of the record an insert or update wrote, when it is
// known without more work (0 otherwise).
template <class Body>
TStatus TFileStore::Impl::Write(std::string_view what, std::int64_t* position, Body&& body) {
    if (position) *position = 0;
    if (readOnly) return ReadOnlyError(named);
    if (inBatch) return WriteInBatch(what, body);
    BlockChanges changes;
    std::int64_t newCount = 0;
    {
        // Before the transaction, which would keep CheckInPlace from emptying the log.
        VELMO_TRY(CheckInPlace(*conn));
        Transaction txn(*conn);
        VELMO_TRY(txn.Begin(true, what));
        bool others = false;
        VELMO_TRY(NoticeOthersInWrite(&others));
        VELMO_TRY(body(&changes));
        // Without others' commits since the count was read, it is known without reading it again.
        if (others)
            VELMO_TRY(MetaInt("count", &newCount));
        else
            newCount = count + changes.added;
        bool applied = false;
        if (position && terms.empty() && !changes.writtenKey.empty()) {
            // The written record's position, found inside the transaction rather than in a read
            // transaction of its own after it: the block counts in memory are brought to what the file
            // holds with this write first (forgotten again should the commit fail). Only a help: when
            // it cannot be found here, the caller looks for it.
            index.ApplyBlockChanges(changes);
            applied = true;
            if (!index.KeyPosition(changes.writtenKey, descending, position).ok()) {
                index.DropBlocks();
                *position = 0;
            }
        }
        if (TStatus st = txn.Commit(what); !st.ok()) {
            if (applied) index.DropBlocks();
            if (position) *position = 0;
            return st;
        }
        if (!applied) index.ApplyBlockChanges(changes);
    }
    count = newCount;
    // The write is durable now: a failed rebuild must not report it as failed, so Sync retries it.
    if (!terms.empty()) {
        filterStale = !RebuildFilter().ok();
        const bool found = position && !filterStale && Position(changes.writtenId, position).ok();
        if (position && !found) *position = 0;
    }
    return TStatus::OK();
}

template <class Body> TStatus TFileStore::Impl::WriteInBatch(std::string_view what, Body& body) {
    // SQLite may roll back a whole transaction on a full disk or an I/O error: a body that goes on after
    // such a refusal must not have its later writes committed one by one, outside the batch.
    if (sqlite3_get_autocommit(conn->Db()))
        return Fail(Code::InvalidState, named + ": an earlier error rolled the batch back (" + std::string(what) +
                                            "); nothing of it was stored");
    Query savepoint(*conn, "SAVEPOINT velmo_write");
    VELMO_TRY(Run(savepoint, *conn, what));
    BlockChanges changes;
    std::int64_t newCount = 0;
    TStatus st = body(&changes);
    if (st.ok()) st = MetaInt("count", &newCount);
    if (!st.ok()) {
        Query undo(*conn, "ROLLBACK TO velmo_write");
        undo.Step();
        Query release(*conn, "RELEASE velmo_write");
        release.Step();
        return st;
    }
    Query release(*conn, "RELEASE velmo_write");
    VELMO_TRY(Run(release, *conn, what));
    // The caches follow the open transaction; Batch drops them again if it rolls back. The filtered
    // view is rebuilt once, when the batch ends, not once per write.
    count = newCount;
    index.ApplyBlockChanges(changes);
    if (!terms.empty()) filterStale = true;
    return TStatus::OK();
}

// After a batch ended, committed or not: the caches hold what the file holds. A rolled-back batch left
// the file as it was when the batch began, so the count is the one from before it: read again, it could
// fail (the disk that refused the batch may refuse the read too) and leave the batch's count behind.
void TFileStore::Impl::AfterBatch(bool committed, std::int64_t countBefore) {
    inBatch = false;
    if (!committed) {
        index.DropBlocks();
        nextId = 0;
        count = countBefore;
    }
    if (!terms.empty()) filterStale = !RebuildFilter().ok();
}

TStatus TFileStore::Impl::AddToCount(std::int64_t delta) {
    Query q(*conn, "UPDATE meta SET value = value + ? WHERE key = 'count'");
    q.Int(1, delta);
    return Run(q, *conn, "counting the records");
}

const std::string& TFileStore::Impl::InsertSql() {
    if (insertSql.empty()) {
        std::string params = "?, 1, ?";
        insertSql = "INSERT INTO records(rid, ver, sk";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            insertSql += ", c" + std::to_string(i);
            params += ", ?";
        }
        insertSql += ") VALUES (" + params + ")";
    }
    return insertSql;
}

std::string TFileStore::Impl::UpdateSql() const {
    std::string sql = "UPDATE records SET ver = ver + 1, sk = ?";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += ", c" + std::to_string(i) + " = ?";
    return sql + " WHERE rid = ? AND ver = ?";
}

TStatus TFileStore::Insert(const std::vector<std::string>& values, TRecord* inserted,
                           std::int64_t* position) {
    Impl& s = *impl_;
    TRecord record;
    const TStatus written = s.Write("inserting a record", position, [&](BlockChanges* changes) -> TStatus {
        VELMO_TRY(CheckValues(s.fields, values, s.named));
        // The next id is read from the file unless this object's last insert left it and no one else
        // wrote since (the write lock is held from here to the commit).
        std::int64_t id = s.nextId;
        if (id == 0) VELMO_TRY(s.MetaInt("next_id", &id));
        {
            // Ids are never reused, so a stale TRecord can never name a newer record. The next id and
            // the count change in a statement each: one statement for both rows would have SQLite build
            // a temporary table for its IN list, which costs more than a second statement.
            Query q(*s.conn, "UPDATE meta SET value = ? WHERE key = 'next_id'");
            q.Int(1, id + 1);
            VELMO_TRY(Run(q, *s.conn, "inserting a record"));
        }
        VELMO_TRY(s.AddToCount(1));
        std::string sk = SortKeyOf(s.keyFields, values, id);
        {
            // A taken key is refused by the unique index on the sort keys: no lookup before.
            Query q(*s.conn, s.InsertSql());
            q.Int(1, id).Blob(2, sk);
            for (std::size_t i = 0; i < values.size(); ++i)
                q.Text(static_cast<int>(i) + 3, values[i]);
            const int rc = q.Step();
            if (rc == SQLITE_CONSTRAINT_UNIQUE && !s.keyFields.empty())
                return DuplicateKeyError(s.fields, s.keyFields, values);
            if (rc != SQLITE_DONE) return s.Error(rc, "inserting a record");
        }
        changes->added = 1;
        VELMO_TRY(s.index.CountIn(sk, changes));
        changes->writtenId = id;
        changes->writtenKey = sk;
        record = {id, 1, std::move(sk), values};
        return TStatus::OK();
    });
    // A failed write may have been rolled back after its id was counted: read the next id again.
    s.nextId = written.ok() ? record.Id + 1 : 0;
    VELMO_TRY(written);
    if (inserted) *inserted = std::move(record);
    return TStatus::OK();
}

TStatus TFileStore::Update(const TRecord& old, const std::vector<std::string>& values, TRecord* updated,
                           std::int64_t* position) {
    Impl& s = *impl_;
    TRecord record;
    VELMO_TRY(s.Write("updating a record", position, [&](BlockChanges* changes) -> TStatus {
        std::string oldSk;
        {
            Query q(*s.conn, "SELECT ver, sk FROM records WHERE rid = ?");
            q.Int(1, old.Id);
            const int rc = q.Step();
            if (rc == SQLITE_DONE) return ConflictError();
            if (rc != SQLITE_ROW) return s.Error(rc, "updating a record");
            if (q.ColumnInt(0) != old.Version) return ConflictError();
            oldSk = q.ColumnBlob(1);
        }
        std::string sk;
        VELMO_TRY(s.Check(values, old.Id, &sk));
        if (s.keyFields.empty()) sk = oldSk;
        {
            Query q(*s.conn, s.UpdateSql());
            q.Blob(1, sk);
            int param = 2;
            for (const std::string& v : values)
                q.Text(param++, v);
            q.Int(param, old.Id).Int(param + 1, old.Version);
            VELMO_TRY(Run(q, *s.conn, "updating a record"));
            if (sqlite3_changes64(s.conn->Db()) == 0) return ConflictError();
        }
        if (sk != oldSk) {
            // A changed key moves the record in the order; only a move to another block changes counts
            // (otherwise its row of the order index would be written for nothing).
            Block from, to;
            VELMO_TRY(s.index.BlockAt(oldSk, &from));
            VELMO_TRY(s.index.BlockAt(sk, &to));
            if (from.lo != to.lo) {
                VELMO_TRY(s.index.CountOut(oldSk, changes));
                VELMO_TRY(s.index.CountIn(sk, changes));
            }
        }
        changes->writtenId = old.Id;
        changes->writtenKey = sk;
        record = {old.Id, old.Version + 1, std::move(sk), values};
        return TStatus::OK();
    }));
    if (updated) *updated = std::move(record);
    return TStatus::OK();
}

TStatus TFileStore::Remove(const TRecord& record, TRemoved* /*removed*/) {
    Impl& s = *impl_;
    return s.Write("deleting a record", nullptr, [&](BlockChanges* changes) -> TStatus {
        std::string sk;
        {
            Query q(*s.conn, "SELECT sk FROM records WHERE rid = ? AND ver = ?");
            q.Int(1, record.Id).Int(2, record.Version);
            const int rc = q.Step();
            if (rc == SQLITE_DONE) return ConflictError();
            if (rc != SQLITE_ROW) return s.Error(rc, "deleting a record");
            sk = q.ColumnBlob(0);
        }
        Query q(*s.conn, "DELETE FROM records WHERE rid = ?");
        q.Int(1, record.Id);
        VELMO_TRY(Run(q, *s.conn, "deleting a record"));
        VELMO_TRY(s.AddToCount(-1));
        changes->added = -1;
        return s.index.CountOut(sk, changes);
    });
}

TStatus TFileStore::Batch(const std::function<TStatus()>& body) {
    Impl& s = *impl_;
    if (s.readOnly) return ReadOnlyError(s.named);
    if (s.inBatch) return BatchRunningError(s.named);
    const char* what = "writing a batch";
    const std::int64_t countBefore = s.count;
    TStatus st;
    {
        VELMO_TRY(CheckInPlace(*s.conn));
        Transaction txn(*s.conn);
        VELMO_TRY(txn.Begin(true, what));
        VELMO_TRY(s.NoticeOthersInWrite());
        s.inBatch = true;
        try {
            st = body();
        } catch (...) {
            // Roll back before the exception leaves, so the caches are rebuilt from the file as it was.
            Query rollback(*s.conn, "ROLLBACK");
            rollback.Step();
            s.AfterBatch(false, countBefore);
            throw;
        }
        if (st.ok()) st = txn.Commit(what);
        if (!st.ok()) {
            Query rollback(*s.conn, "ROLLBACK");
            rollback.Step();
        }
    }
    s.AfterBatch(st.ok(), countBefore);
    return st;
}

} // namespace velmo
