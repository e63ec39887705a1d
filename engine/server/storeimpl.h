// The state of an open register (TServerStore::Impl), shared by the files that implement it: create.cpp
// (the layout and creating), check.cpp (opening and its checks), storeimpl.cpp (definitions, Sync),
// storeread.cpp (reads and positions), storewrite.cpp (writes), storebatch.cpp (batches and bulk
// loads), storefilter.cpp (the filtered view), storeintegrity.cpp (CheckIntegrity).
//
// What the store remembers of the register, and when it is right:
// - `count` and `version` are state.count and state.version of one snapshot: the last Sync that found
//   others' commits, or the register at Open, with this object's own writes added. A write that finds
//   others committed since (its state row says so) leaves `version` alone, so the next Sync still reports
//   them.
// - `session` is the connection's session the caches belong to; a reconnect drops them (Fresh).
// - With a filter (`terms` not empty) the session's temporary table fview holds the filtered view, and
//   `filterCount` its rows, as of the last build; `filterStale` says a build is owed (Sync does it).
// - In a batch (`inBatch`) the batch's transaction holds the state row's lock from its start; `count` is
//   the register's count inside it. `bulk` is the batch's bulk load (unset outside a batch, and after a
//   COPY failed, which took the batch's transaction with it). Once begun (its first insert) it holds the
//   inserts not yet written: `count` counts them already, every operation but Insert writes them first
//   (Fresh), and the order index's copy stays loaded as the register's blocks were when it began.
#pragma once

#include "engine/orderindex.h"
#include "engine/server/blocktable.h"
#include "engine/server/connection.h"
#include "engine/server/store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmo {

namespace store {

// ---- The layout (create.cpp) ----

// The trigger of a register's records that raises a record's version on an UPDATE that does not raise it
// (SERVER.md), with its function; `schema` is "velmo_r<id>". Made or replaced: the statements also mend
// a register made before the trigger existed.
inline constexpr const char* kVersionTrigger = "records_ver";
std::vector<PgConnection::Statement> VersionTriggerStatements(const std::string& schema);
// What the register tells of its version trigger, in one row: whether it is there, whether it is enabled,
// and whether this role may make it (CREATE on the schema, TRIGGER on the records).
PgConnection::Statement VersionTriggerQuery(const std::string& schema);
// One statement dropping register `id`: what its creation made, each by name, its schema (never with
// what others put there) and its catalog row. When anything else stands in the way it fails with SQLSTATE
// 2BP01 and the server's list of what depends on what, one "; " between two.
std::string DropRegisterSql(std::int64_t id);

} // namespace store

// The savepoint a write inside a batch makes, and a refusal rolls back to.
inline constexpr const char* kWriteSavepoint = "velmo_write";

// A write whose COMMIT went unanswered, when a new session could not learn whether it happened either.
inline TStatus CommitNotKnown(const TStatus& lost) {
    return TStatus::Error(lost.code(), lost.Message() + "; whether the change was stored is not known");
}

struct TServerStore::Impl {
    std::unique_ptr<store::PgConnection> conn;
    std::string shown;
    std::int64_t id = 0;   // velmo.registers.id
    std::string schema;     // "velmo_r<id>."
    bool readOnly = false;
    std::vector<TFieldDef> fields;
    std::vector<int> keyFields;

    bool descending = false;
    std::vector<TFilterTerm> terms;
    std::int64_t filterCount = 0;
    bool filterStale = false;

    std::int64_t count = 0;
    std::int64_t version = 0;
    std::int64_t session = 0;
    int blockSize = store::kDefaultBlockSize;

    // The open batch: what the caches said before it, for a rollback to bring them back.
    bool inBatch = false;
    std::int64_t countBeforeBatch = 0;
    std::int64_t versionBeforeBatch = 0;

    // A bulk load: the inserts of a batch, sent with COPY when the batch ends (or an operation inside it
    // needs them) rather than written one at a time (storebatch.cpp).
    struct BulkLoad {
        bool begun = false;            // inserts were queued; the order index's copy is loaded
        std::vector<std::int64_t> ids; // taken from rid_seq, not used yet
        std::size_t nextId = 0;
        std::int64_t reserve = 256; // ids taken at the next refill (grows)
        std::unordered_set<std::string> keys; // sort keys of the queued records
        store::PgCopyData rows;               // records not sent yet
        // The sort keys the register holds in some of its blocks (as the order index's copy has them), by
        // the block's lo, each sorted: read once a queued key falls into the block, or when it may split.
        std::map<std::string, std::vector<std::string>> stored;
    };
    std::optional<BulkLoad> bulk;

    // The order index over the register's blocks table; the table's LoadedVersion is the state version
    // the copy in memory matches (with this object's writes applied).
    std::unique_ptr<store::ServerBlockTable> table;
    std::unique_ptr<store::OrderIndex> index;

    std::string cols;       // rid, ver, sk, c0, ...
    std::string filterCols; // the same of records r

    // The register's table `name` ("records", "blocks", ...), qualified by its schema.
    std::string Table(const char* name) const { return schema + name; }

    // ---- Opening (check.cpp) ----

    // Called first by every operation: reconnects when the connection was lost and drops the caches of
    // the old session. Inside a batch it never reconnects (IOError: the batch is lost with its session)
    // and writes out a bulk load's queued inserts (FreshInBatch).
    TStatus Fresh();

    // ---- Sync (storeimpl.cpp) ----

    // The statement that reads the state row (count, version), and what its result says: true when
    // others committed since `version`, which then takes the new count and version and drops the block
    // counts.
    store::PgConnection::Statement StateStatement() const;
    bool NoteState(const store::PgResult& state);
    TStatus Sync(bool* changed);

    // ---- Reads (storeread.cpp) ----

    // The records of a result over `cols`, appended to `out`.
    void Records(const store::PgResult& rows, std::vector<TRecord>* out) const;
    store::PgConnection::Statement WalkStatement(const std::string* from, bool up, int n) const;
    TStatus Walk(const std::string* from, bool up, int n, std::vector<TRecord>* out);
    // Sync and Walk in one round trip: the state row and the records read in one snapshot.
    TStatus SyncAndWalk(const std::string* from, bool up, int n, std::vector<TRecord>* out, bool* changed);
    TStatus ReadAt(std::int64_t position, int n, std::vector<TRecord>* out);
    TStatus SourcePosition(std::int64_t id, std::int64_t* position);
    TStatus Position(std::int64_t id, std::int64_t* position);

    // ---- Writes (storewrite.cpp) ----

    // The shared checks of values (recordrules.h), and a NUL character refused: text columns cannot
    // hold one.
    TStatus CheckRecordValues(const std::vector<std::string>& values) const;

    struct WriteState;
    // The first round trip of a write: BEGIN, the state row's lock, `statements`, the state's update
    // (count + `added`, version + 1). `results` receives the results of `statements`. A failure leaves no
    // transaction open.
    TStatus BeginWrite(std::vector<store::PgConnection::Statement> statements, std::int64_t added,
                       std::vector<store::PgResult>* results, WriteState* state, std::string_view what);
    // Ends a begun write that is refused: rolls back and answers `status`.
    TStatus FailWrite(TStatus status);
    // How a write whose COMMIT went unanswered (the connection lost) learns whether it was committed: a
    // statement for a new session, and what its rows say.
    struct CommitProbe {
        store::PgConnection::Statement statement;
        std::function<bool(const store::PgResult&)> committed;
    };
    // The second round trip: COMMIT; then the caches follow the write. When the connection is lost at the
    // COMMIT, `probe` asks a new session: committed, the write succeeded (what was cached is read anew);
    // not committed, the error stands, and a retry writes once; not known (the server still away), the
    // error says so.
    TStatus CommitWrite(const WriteState& state, const store::BlockChanges& changes, const CommitProbe& probe,
                        std::string_view what);
    // SELECT of the lo of the block `skSql` belongs to and the records of that block below it.
    std::string BelowInBlockSql(const std::string& skSql) const;
    void RemovedPosition(const std::string& lo, std::int64_t below, std::int64_t* position);
    void WrittenPosition(const store::BlockChanges& changes, const std::string& lo, std::int64_t below,
                         std::int64_t* position);

    // ---- Batches (storebatch.cpp) ----

    TStatus FreshInBatch();
    // Runs `body` as the batch (TServerStore::Batch) in the transaction open on the connection, which holds
    // the state row's lock (the row said `lockCount` and `lockVersion`): commits when it answers OK, rolls
    // back otherwise, and the caches follow.
    TStatus RunBatch(std::int64_t lockCount, std::int64_t lockVersion, const std::function<TStatus()>& body);
    void BeginBatch(std::int64_t lockCount, std::int64_t lockVersion);
    // COMMIT of the batch's transaction. When the connection is lost at the COMMIT, a new session asks
    // the server whether that transaction committed (its id was read before), so that a retried copy or
    // import never stores its records twice: committed, OK; not, the error; not known, the error says so.
    TStatus CommitBatch();
    // Ends the batch; when not `committed`, rolls its transaction back and the caches with it.
    void EndBatch(bool committed);
    // An insert inside a batch: queued, with its id and sort key (a bulk load begins with the first).
    TStatus QueueInsert(const std::vector<std::string>& values, TRecord* inserted);
    // The sort keys stored in the blocks of the order index's copy at these indices (the load's own
    // records, sent already, not among them), read into the bulk load (one round trip for all).
    TStatus ReadStoredKeys(const std::vector<std::size_t>& blocks);
    // Writes a bulk load's queued records, the order index's blocks and the state.
    TStatus SettleBulk();
    TStatus CopyQueuedRecords();

    // ---- The filtered view (storefilter.cpp) ----

    TStatus BuildFilter(const std::vector<TFilterTerm>& with, std::int64_t* n);
};

} // namespace velmo
