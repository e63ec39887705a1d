// The register's writes: one transaction each, in two round trips (SERVER.md, "Writes"): the first
// begins, locks the state row (the register's write lock), writes the record, counts it in its block and
// updates the state; the second commits, after the order index split or merged blocks when the counts ask
// it (a round trip more, rarely). Inside a batch (storebatch.cpp) a write is a savepoint of the batch's
// transaction instead, released where it would commit. The contract is in store.h, the state in
// storeimpl.h.
#include "engine/server/store.h"

#include "engine/server/storeimpl.h"
#include "engine/recordrules.h"
#include "engine/recordtext.h"
#include "engine/storeerror.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

using Statements = std::vector<PgConnection::Statement>;

} // namespace

// What the first round trip of a write learnt of the state row.
struct TServerStore::Impl::WriteState {
    std::int64_t lockVersion = 0; // before this write
    std::int64_t count = 0;       // after it
    std::int64_t version = 0;
};

TStatus TServerStore::Impl::BeginWrite(Statements statements, std::int64_t added, std::vector<PgResult>* results,
                                       WriteState* state, std::string_view what) {
    if (readOnly) return store::ReadOnlyError(shown);
    VELMO_TRY(Fresh());
    // Inside a batch a write is a savepoint of the batch's transaction: a refused one leaves the others.
    Statements all;
    all.push_back({inBatch ? std::string("SAVEPOINT ") + kWriteSavepoint : std::string("BEGIN"), {}});
    all.push_back({"SELECT count, version FROM " + Table("state") + " FOR UPDATE", {}});
    for (PgConnection::Statement& s : statements)
        all.push_back(std::move(s));
    all.push_back({"UPDATE " + Table("state") + " SET count = count + $1, version = version + 1 RETURNING count, version",
                   PgParams().Int(added)});
    std::vector<PgResult> r;
    VELMO_TRY(conn->Run(all, &r, what));
    state->lockVersion = r[1].Int(0, 1);
    state->count = r.back().Int(0, 0);
    state->version = r.back().Int(0, 1);
    // Others' commits since the order index was read make its copy stale: it must not take this write.
    if (state->lockVersion != table->LoadedVersion()) index->DropBlocks();
    results->assign(std::make_move_iterator(r.begin() + 2), std::make_move_iterator(r.end() - 1));
    return TStatus::OK();
}

TStatus TServerStore::Impl::FailWrite(TStatus status) {
    table->ClearPrimed();
    conn->Rollback();
    return status;
}

TStatus TServerStore::Impl::CommitWrite(const WriteState& state, const BlockChanges& changes,
                                        const CommitProbe& probe, std::string_view what) {
    table->ClearPrimed();
    const std::string end = inBatch ? std::string("RELEASE SAVEPOINT ") + kWriteSavepoint : std::string("COMMIT");
    if (TStatus st = conn->Run(end, {}, nullptr, what); !st.ok()) {
        // Whether the commit happened is unknown after a lost connection: nothing cached is trusted, and
        // a new session is asked, so that the caller's retry never writes the record twice. (In a batch
        // the batch's own commit decides.)
        index->DropBlocks();
        if (inBatch || conn->Connected()) return st;
        PgResult rows;
        if (!conn->Run(probe.statement.sql, probe.statement.params, &rows, what).ok())
            return CommitNotKnown(st);
        if (!probe.committed(rows)) return st;
        // Stored. The new session's Fresh drops the rest of the caches and the next Sync reads the
        // register's version anew.
        count = state.count;
        return TStatus::OK();
    }
    index->ApplyBlockChanges(changes);
    table->SetLoadedVersion(state.version);
    // Others' commits found under the lock stay for the next Sync to report.
    if (state.lockVersion == version) version = state.version;
    count = state.count;
    // The write is committed (or, in a batch, kept): a failed rebuild must not report it as failed, so
    // Sync retries it. A batch rebuilds the filtered view once, when it ends.
    if (!terms.empty()) filterStale = inBatch || !BuildFilter(terms, &filterCount).ok();
    return TStatus::OK();
}

// The written record's position: from the records of its block below it, counted in the write's first
// round trip, when the order index's copy is loaded and still holds that block.
void TServerStore::Impl::WrittenPosition(const BlockChanges& changes, const std::string& lo, std::int64_t below,
                                         std::int64_t* position) {
    if (!position) return;
    *position = 0;
    if (!terms.empty()) {
        if (!filterStale && !Position(changes.writtenId, position).ok()) *position = 0;
        return;
    }
    // Without the block counts in memory (the first write of this object, or after others wrote) the
    // position costs reading them once; they stay for the writes and moves that follow.
    if (index->Blocks().empty()) {
        if (!index->KeyPosition(changes.writtenKey, descending, position).ok()) *position = 0;
        return;
    }
    // `below` counts the records from `lo` up to the written one: the records before it are those before
    // block `lo` and those. A split keeps `lo` as the lower half's; a merge that took `lo` away leaves
    // only the order index to ask.
    const std::size_t i = index->BlockOfKey(lo);
    if (index->Blocks()[i].lo != lo) {
        if (!index->KeyPosition(changes.writtenKey, descending, position).ok()) *position = 0;
        return;
    }
    const std::int64_t asc = index->Prefix()[i] + below + 1;
    *position = descending ? index->Prefix().back() - asc + 1 : asc;
}

TStatus TServerStore::Impl::CheckRecordValues(const std::vector<std::string>& values) const {
    VELMO_TRY(CheckValues(fields, values, shown));
    return CheckNoNulCharacter(fields, values, shown);
}

// The removed record's position before the delete (which the record after it now takes), from the
// records of its block below it, when the order index's copy is loaded and still holds that block.
void TServerStore::Impl::RemovedPosition(const std::string& lo, std::int64_t below, std::int64_t* position) {
    *position = 0;
    if (index->Blocks().empty()) return;
    const std::size_t i = index->BlockOfKey(lo);
    if (index->Blocks()[i].lo != lo) return;
    const std::int64_t asc = index->Prefix()[i] + below + 1;
    // Descending, the record after it is the one below it, whose ascending position is asc - 1.
    *position = descending ? index->Prefix().back() - asc + 2 : asc;
}

std::string TServerStore::Impl::BelowInBlockSql(const std::string& skSql) const {
    const std::string block = "(SELECT lo FROM " + Table("blocks") + " WHERE lo <= " + skSql + " ORDER BY lo DESC LIMIT 1)";
    return "SELECT " + block + ", count(*) FROM " + Table("records") + " WHERE sk >= " + block + " AND sk < " + skSql;
}

TStatus TServerStore::Validate(const std::vector<std::string>& values, std::int64_t exceptId) {
    Impl& s = *impl_;
    VELMO_TRY(s.CheckRecordValues(values));
    if (s.keyFields.empty()) return TStatus::OK();
    VELMO_TRY(s.Fresh());
    PgResult r;
    VELMO_TRY(s.conn->Run("SELECT rid FROM " + s.Table("records") + " WHERE sk = $1",
                          PgParams().Bytes(KeySortKey(values, s.keyFields)), &r, "looking for the key"));
    if (r.Rows() > 0 && r.Int(0, 0) != exceptId) return DuplicateKeyError(s.fields, s.keyFields, values);
    return TStatus::OK();
}

TStatus TServerStore::Insert(const std::vector<std::string>& values, TRecord* inserted, std::int64_t* position) {
    Impl& s = *impl_;
    if (position) *position = 0;
    const char* what = "inserting a record";
    if (s.bulk) return s.QueueInsert(values, inserted);
    VELMO_TRY(s.CheckRecordValues(values));
    const bool keyed = !s.keyFields.empty();
    // The record's id comes from the sequence; without key fields its sort key is the id (int8send: eight
    // bytes, big-endian), so the server makes both.
    PgParams params;
    if (keyed) params.Bytes(KeySortKey(values, s.keyFields));
    std::string insert = "INSERT INTO " + s.Table("records") + " (" + s.cols + ") SELECT n, 1, " +
                         (keyed ? "$1" : "int8send(n)");
    for (std::size_t i = 0; i < values.size(); ++i) {
        params.Text(values[i]);
        insert += ", $" + std::to_string(params.Size());
    }
    insert += " FROM (SELECT nextval('" + s.Table("rid_seq") + "') AS n) AS id RETURNING rid, sk";
    const std::string skSql = keyed ? "$1" : "int8send(currval('" + s.Table("rid_seq") + "'))";
    PgParams skParams;
    if (keyed) skParams.Bytes(KeySortKey(values, s.keyFields));
    std::vector<PgResult> r;
    Impl::WriteState state;
    const TStatus begun = s.BeginWrite({{insert, params},
                                        s.table->AddToBlockStatement(skSql, skParams, 1),
                                        {s.BelowInBlockSql(skSql), skParams}},
                                       1, &r, &state, what);
    if (!begun.ok())
        return keyed && s.conn->SqlState() == "23505" ? DuplicateKeyError(s.fields, s.keyFields, values) : begun;
    TRecord record{r[0].Int(0, 0), 1, r[0].Bytes(0, 1), values};
    s.table->PrimeAddToBlock(record.SortKey, 1, r[1]);
    BlockChanges changes;
    changes.added = 1;
    changes.writtenId = record.Id;
    changes.writtenKey = record.SortKey;
    if (TStatus st = s.index->CountIn(record.SortKey, &changes); !st.ok()) return s.FailWrite(st);
    const Impl::CommitProbe probe{{"SELECT rid FROM " + s.Table("records") + " WHERE rid = $1",
                                   PgParams().Int(record.Id)},
                                  [](const PgResult& rows) { return rows.Rows() == 1; }};
    VELMO_TRY(s.CommitWrite(state, changes, probe, what));
    s.WrittenPosition(changes, r[2].Bytes(0, 0), r[2].Int(0, 1), position);
    if (inserted) *inserted = std::move(record);
    return TStatus::OK();
}

TStatus TServerStore::Update(const TRecord& old, const std::vector<std::string>& values, TRecord* updated,
                             std::int64_t* position) {
    Impl& s = *impl_;
    if (position) *position = 0;
    const char* what = "updating a record";
    VELMO_TRY(s.CheckRecordValues(values));
    const bool keyed = !s.keyFields.empty();
    const std::string sk = keyed ? KeySortKey(values, s.keyFields) : old.SortKey;
    // The old sort key comes back from the row as it was (the FROM list reads it before the update).
    PgParams params;
    params.Bytes(sk);
    std::string update = "UPDATE " + s.Table("records") + " AS r SET ver = r.ver + 1, sk = $1";
    for (std::size_t i = 0; i < values.size(); ++i) {
        params.Text(values[i]);
        update += ", c" + std::to_string(i) + " = $" + std::to_string(params.Size());
    }
    params.Int(old.Id).Int(old.Version);
    update += " FROM (SELECT rid, sk FROM " + s.Table("records") + " WHERE rid = $" +
              std::to_string(params.Size() - 1) + " AND ver = $" + std::to_string(params.Size()) +
              ") AS o WHERE r.rid = o.rid RETURNING o.sk";
    std::vector<PgResult> r;
    Impl::WriteState state;
    const TStatus begun =
        s.BeginWrite({{update, params}, {s.BelowInBlockSql("$1"), PgParams().Bytes(sk)}}, 0, &r, &state, what);
    if (!begun.ok())
        return keyed && s.conn->SqlState() == "23505" ? DuplicateKeyError(s.fields, s.keyFields, values) : begun;
    if (r[0].Rows() != 1) return s.FailWrite(ConflictError());
    const std::string oldSk = r[0].Bytes(0, 0);
    BlockChanges changes;
    changes.writtenId = old.Id;
    changes.writtenKey = sk;
    if (sk != oldSk) {
        // A changed key moves the record; only a move to another block changes counts.
        Block from, to;
        TStatus st = s.index->BlockAt(oldSk, &from);
        if (st.ok()) st = s.index->BlockAt(sk, &to);
        if (st.ok() && from.lo != to.lo) st = s.index->CountOut(oldSk, &changes);
        if (st.ok() && from.lo != to.lo) st = s.index->CountIn(sk, &changes);
        if (!st.ok()) return s.FailWrite(st);
    }
    // Stored when the record has the version this update gave it and its values.
    const Impl::CommitProbe probe{{"SELECT " + s.cols + " FROM " + s.Table("records") + " WHERE rid = $1",
                                   PgParams().Int(old.Id)},
                                  [&](const PgResult& rows) {
                                      std::vector<TRecord> found;
                                      s.Records(rows, &found);
                                      return found.size() == 1 && found[0].Version == old.Version + 1 &&
                                             found[0].Values == values;
                                  }};
    VELMO_TRY(s.CommitWrite(state, changes, probe, what));
    s.WrittenPosition(changes, r[1].Bytes(0, 0), r[1].Int(0, 1), position);
    if (updated) *updated = {old.Id, old.Version + 1, sk, values};
    return TStatus::OK();
}

TStatus TServerStore::Remove(const TRecord& record, TRemoved* removed) {
    Impl& s = *impl_;
    const char* what = "deleting a record";
    // The sort key the record was read with is the one it has while its version is unchanged; the
    // statements that count it out of its block and find that block's neighbours use it ahead.
    Statements statements{{"DELETE FROM " + s.Table("records") + " WHERE rid = $1 AND ver = $2 RETURNING sk",
                           PgParams().Int(record.Id).Int(record.Version)},
                          s.table->AddToBlockStatement("$1", PgParams().Bytes(record.SortKey), -1),
                          s.table->NeighbourOfKeyStatement(record.SortKey, false),
                          s.table->NeighbourOfKeyStatement(record.SortKey, true)};
    // Where the record was and what follows it, read under the write's lock (no other writer moves them
    // before the commit): the caller shows the record after it without a read of its own. The filtered
    // view is rebuilt after the commit, so it is read then.
    const bool tell = removed && removed->Want > 0 && s.terms.empty();
    if (tell) {
        statements.push_back({s.BelowInBlockSql("$1"), PgParams().Bytes(record.SortKey)});
        statements.push_back(s.WalkStatement(&record.SortKey, !s.descending, removed->Want));
    }
    std::vector<PgResult> r;
    Impl::WriteState state;
    VELMO_TRY(s.BeginWrite(std::move(statements), -1, &r, &state, what));
    if (r[0].Rows() != 1 || r[0].Bytes(0, 0) != record.SortKey) return s.FailWrite(ConflictError());
    s.table->PrimeAddToBlock(record.SortKey, -1, r[1]);
    s.table->PrimeNeighbour(false, r[2]);
    s.table->PrimeNeighbour(true, r[3]);
    BlockChanges changes;
    changes.added = -1;
    if (TStatus st = s.index->CountOut(record.SortKey, &changes); !st.ok()) return s.FailWrite(st);
    const Impl::CommitProbe probe{{"SELECT rid FROM " + s.Table("records") + " WHERE rid = $1",
                                   PgParams().Int(record.Id)},
                                  [](const PgResult& rows) { return rows.Rows() == 0; }};
    VELMO_TRY(s.CommitWrite(state, changes, probe, what));
    if (tell) {
        s.RemovedPosition(r[4].Bytes(0, 0), r[4].Int(0, 1), &removed->Position);
        removed->Next.clear();
        s.Records(r[5], &removed->Next);
        removed->HasNext = true;
    }
    return TStatus::OK();
}

} // namespace velmo
