// TRecordStore: the field definitions and records of one store, with the order that gives every record
// a position. A store is a record file (TFileStore, file/store.h) or a register on a database server;
// storeopen.h opens, creates and examines either by its address (storeaddress.h), and nothing above this
// layer tells them apart.
//
// This is the engine's storage layer; it knows nothing of record states, callbacks or code pages (all
// text here is UTF-8). The contracts below hold for every store; the checks that need no storage are
// shared (recordrules.h), and so is the order index (orderindex.h).
//
// Order and positions. The view's order is by the key fields (byte order of their UTF-8 text, field by
// field), or by insertion when the store has no key fields; `SetDescending` reverses it. Every record
// carries a sort key (`TRecord::SortKey`, recordtext.h) that encodes that order and is unique. Positions
// are 1-based in the current view. Positions are found without scanning: the store keeps record counts
// per block of a few hundred sort keys (updated inside each write's transaction), so a position is a sum
// over the block counts (kept in memory once needed) plus a short step inside one block, from its nearer
// end. Reading the first or last records, or the neighbours of a known record, needs no block counts.
//
// Filter. `SetFilter` with terms builds the filtered view with one scan of the records; the filtered view
// is rebuilt after each write and when another writer changed the store. Without a filter nothing is
// scanned. Filter values travel as bound parameters, never as part of a statement's text.
//
// Several writers. Every write is one durable transaction, committed before the call returns. `Sync`
// notices other writers' commits and drops what it cached; call it before each user-visible move (one
// short read when nothing changed). Between two Syncs, `Count`, the block counts and the filtered view
// stay as the last Sync or this object's own write left them, while the records read are those the store
// holds. `Update` and `Remove` refuse (Conflict) when the record changed or disappeared since it was
// read: no lost update.
//
// Errors are TStatus values naming the store (and the field, for constraint refusals). A store that is
// not ours, of a newer format or damaged gives Corrupt, and nothing is written to it. A store open for
// reading only refuses every write (InvalidState).
//
// One object is used by one thread at a time.
#pragma once

#include "engine/status.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

// How a store is opened (storeopen.h, and each kind of store's own Open).
enum class TOpenMode {
    ReadWrite,
    ReadOnly,
    // For writing when this process may write the store, else for reading only: a file it cannot write
    // (its permissions, a read-only mount, a folder where its log cannot be made); a role without write
    // rights on the register.
    AsAllowed,
};

struct TFieldDef {
    std::string Name; // UTF-8, any text
    int Size = 1;     // maximum length in characters (code points)
    bool IsKey = false;
    bool AllowNull = true;
    bool IsUnicode = false;

    friend bool operator==(const TFieldDef&, const TFieldDef&) = default;
};

// Refuses an empty list, an empty or duplicate name, a size below 1, a size above 65535 (InvalidArgument,
// naming the field).
TStatus ValidateFieldDefs(const std::vector<TFieldDef>& fields);

struct TRecord {
    std::int64_t Id = 0;      // stable for the record's life; 0 means no record
    std::int64_t Version = 0; // changes with every update
    std::string SortKey;      // bytes; the view's order
    std::vector<std::string> Values; // UTF-8, one per field, "" for an empty field

    bool Valid() const { return Id != 0; }
};

enum class TFilterOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Like };

// One filter condition: field (by index), comparison, value. Comparisons are on the UTF-8 text (byte
// order); Like matches wildcards: "*" any run of characters, "?" one character, case-sensitive.
struct TFilterTerm {
    int Field = 0;
    TFilterOp Op = TFilterOp::Equal;
    std::string Value;
};

// What a Remove tells of the view after it, when it comes at no extra read (a register learns it in the
// write's own round trips). The caller asks for up to `Want` records.
struct TRemoved {
    int Want = 0;
    // The position the record had in the view, which the record after it now takes; 0 when unknown.
    std::int64_t Position = 0;
    // Whether `Next` was read: then it holds up to `Want` records that follow the removed one in view
    // order (fewer at the view's end), as ReadAfter would give them.
    bool HasNext = false;
    std::vector<TRecord> Next;
};

class TRecordStore {
public:
    virtual ~TRecordStore() = default;
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    // The store as messages name it: a file's path; a register's address without a password.
    virtual const std::string& Name() const = 0;
    virtual const std::vector<TFieldDef>& Fields() const = 0;
    // Index of a field by exact name, or -1.
    int FieldIndex(const std::string& name) const;

    virtual void SetDescending(bool descending) = 0;
    virtual bool Descending() const = 0;
    // Replaces the filter; no terms: no filter. Builds the filtered view (one scan). InvalidArgument for
    // a term naming no field of the store.
    virtual TStatus SetFilter(std::vector<TFilterTerm> terms) = 0;
    virtual bool Filtered() const = 0;

    // Notices other writers' commits; sets `changed` when there were any (and refreshes counts).
    virtual TStatus Sync(bool* changed) = 0;
    // Sync, then a read from an end (`from` null: the first n records when `forward`, else the last n,
    // last first) or from a record (the n after it when `forward`, else before it, nearest first), as
    // ReadFirst, ReadLast, ReadAfter and ReadBefore. The records that follow an end or a record are the
    // same whether or not others wrote, only their positions differ; so a store that can sends the check
    // with the read (a register: one round trip for both). `changed` as Sync sets it; `out` is replaced.
    TStatus SyncAndRead(const TRecord* from, bool forward, int n, std::vector<TRecord>* out, bool* changed) {
        return SyncAndWalk(from ? &from->SortKey : nullptr, forward != Descending(), n, out, changed);
    }

    // Records in the view, and in the unfiltered view; no scan.
    virtual std::int64_t Count() const = 0;
    virtual std::int64_t TotalCount() const = 0;

    // Reads, in view order, each in one read transaction. Out-of-range positions give fewer records.
    virtual TStatus ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) = 0;
    TStatus ReadFirst(int n, std::vector<TRecord>* out) { return Walk(nullptr, !Descending(), n, out); }
    // The last n, last first.
    TStatus ReadLast(int n, std::vector<TRecord>* out) { return Walk(nullptr, Descending(), n, out); }
    // The n records after (before: nearest first) `from` in view order; `from` need not still exist.
    TStatus ReadAfter(const TRecord& from, int n, std::vector<TRecord>* out) {
        return Walk(&from.SortKey, !Descending(), n, out);
    }
    TStatus ReadBefore(const TRecord& from, int n, std::vector<TRecord>* out) {
        return Walk(&from.SortKey, Descending(), n, out);
    }
    // The record's position in the view (0 when it is not in it), and in the unfiltered view.
    virtual TStatus Position(const TRecord& record, std::int64_t* position) = 0;
    virtual TStatus SourcePosition(const TRecord& record, std::int64_t* position) = 0;
    // The record as the store holds it now; `exists` false when it was deleted.
    virtual TStatus Reread(const TRecord& record, TRecord* fresh, bool* exists) = 0;

    // Checks values against the fields (Constraint naming the field): a value longer than its field, an
    // empty key field or NOT NULL field, a key that another record (not `exceptId`) already has.
    virtual TStatus Validate(const std::vector<std::string>& values, std::int64_t exceptId) = 0;
    // Validates and writes, each in one durable transaction. `position` (optional) receives the written
    // record's position in the view when it comes at no extra read (found inside the write's transaction,
    // or from the filtered view rebuilt after it); 0 when it does not, or when the view does not hold it.
    virtual TStatus Insert(const std::vector<std::string>& values, TRecord* inserted,
                           std::int64_t* position = nullptr) = 0;
    virtual TStatus Update(const TRecord& old, const std::vector<std::string>& values, TRecord* updated,
                           std::int64_t* position = nullptr) = 0;
    // `removed` (optional) receives what the store learns of the view around the removed record at no
    // extra read (see TRemoved).
    virtual TStatus Remove(const TRecord& record, TRemoved* removed = nullptr) = 0;

    // Runs `body` inside one transaction: the Inserts, Updates and Removes it makes commit together, with
    // one sync to disk, when it answers OK, and none of them when it fails or throws (the exception is
    // raised again). For bulk loads; not re-entrant (InvalidState).
    virtual TStatus Batch(const std::function<TStatus()>& body) = 0;

    // How many records a block of the order index holds: a block splits in two above twice this, and
    // neighbours that together hold no more merge. 256 unless set; tests set a few records to exercise
    // splits and merges on small stores. Affects only this object's writes; any size reads any store.
    virtual void SetBlockSize(int size) = 0;

    // Integrity of the storage and of the order index (block counts and sort keys against the records);
    // problems are described one per line.
    virtual TStatus CheckIntegrity(std::vector<std::string>* problems) = 0;

protected:
    TRecordStore() = default;

    // The reads from either end or from a record: up to n records of the view (filtered or not) in
    // ascending sort key order when `ascending`, else descending, starting after the sort key `from`
    // (null: from the start of that order). `out` is replaced.
    virtual TStatus Walk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out) = 0;
    // Sync, then Walk (SyncAndRead); stores that can do both in one read override it.
    virtual TStatus SyncAndWalk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out,
                                bool* changed) {
        VELMO_TRY(Sync(changed));
        return Walk(from, ascending, n, out);
    }
};

} // namespace velmo
