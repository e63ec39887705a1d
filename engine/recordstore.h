// TRecordStore: the field definitions and records of one record file, kept in SQLite, with the order
// index that gives every record a position.
//
// This is the engine's storage layer; it knows nothing of record states, callbacks or code pages (all
// text here is UTF-8). The file format is documented in FORMAT.md.
//
// Order and positions. The view's order is by the key fields (byte order of their UTF-8 text, field by
// field), or by insertion when the file has no key fields; `SetDescending` reverses it. Every record
// carries a sort key (`TRecord::SortKey`) that encodes that order and is unique. Positions are 1-based
// in the current view. Positions are found without scanning: the file keeps record counts per block of
// a few hundred sort keys (updated inside each write's transaction), so a position is a sum over the
// block counts (kept in memory once needed) plus a short step inside one block, from its nearer end.
// Reading the first or last records, or the neighbours of a known record, needs no block counts at all.
//
// Filter. `SetFilter` with terms builds the filtered view with one scan of the records (in a temporary
// table of the connection: position -> record); the filtered view is rebuilt after each write and when
// another process changed the file. Without a filter nothing is scanned.
//
// Several processes. Every write is one durable transaction (WAL, synchronous FULL), committed before the
// call returns. `Sync` notices commits of other processes (PRAGMA data_version) and drops what it cached;
// call it before each user-visible move (one short read transaction when nothing changed). Between two
// Syncs, `Count`, the block counts and the filtered view stay as the last Sync or this object's own write
// left them, while the records read are those the file holds. `Update` and `Remove` refuse (Conflict)
// when the record changed or disappeared since it was read: no lost update.
//
// Errors are TStatus values naming the file (and the field, for constraint refusals). A file that is not
// ours, of a newer format, truncated or corrupt gives Corrupt, and nothing is written to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace velmo {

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

// True for well-formed UTF-8: no overlong forms, surrogates, values past U+10FFFF or cut sequences.
bool IsUtf8Text(std::string_view text);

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

class TRecordStore {
public:
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    // Opens an existing data file for reading and writing (or reading only). NotFound when it does not
    // exist; Corrupt for a foreign, newer, schema-only, truncated or damaged file.
    static TStatus Open(const std::filesystem::path& file, bool readOnly, std::unique_ptr<TRecordStore>* store);
    // Creates a new, empty data file with these fields (InvalidArgument if the file exists) and opens it.
    static TStatus Create(const std::filesystem::path& file, const std::vector<TFieldDef>& fields,
                          std::unique_ptr<TRecordStore>* store);

    // The field definitions of a schema file or a data file, read without opening it for records.
    static TStatus ReadDefinitions(const std::filesystem::path& file, std::vector<TFieldDef>* fields);
    // Writes a schema file (replacing a schema file or creating one). Refuses (InvalidArgument) to
    // overwrite a data file or a foreign file.
    static TStatus WriteSchemaFile(const std::filesystem::path& file, const std::vector<TFieldDef>& fields);

    const std::filesystem::path& File() const;
    const std::vector<TFieldDef>& Fields() const;
    // Index of a field by exact name, or -1.
    int FieldIndex(const std::string& name) const;

    void SetDescending(bool descending);
    bool Descending() const;
    // Replaces the filter; no terms: no filter. Builds the filtered view (one scan).
    TStatus SetFilter(std::vector<TFilterTerm> terms);
    bool Filtered() const;

    // Notices other processes' commits; sets `changed` when there were any (and refreshes counts).
    TStatus Sync(bool* changed);

    // Records in the view, and in the unfiltered view; no scan.
    std::int64_t Count() const;
    std::int64_t TotalCount() const;

    // Reads, in view order, each in one read transaction. Out-of-range positions give fewer records.
    TStatus ReadAt(std::int64_t position, int n, std::vector<TRecord>* out);
    TStatus ReadFirst(int n, std::vector<TRecord>* out);
    TStatus ReadLast(int n, std::vector<TRecord>* out); // the last n, last first
    // The n records after (before: nearest first) `from` in view order; `from` need not still exist.
    TStatus ReadAfter(const TRecord& from, int n, std::vector<TRecord>* out);
    TStatus ReadBefore(const TRecord& from, int n, std::vector<TRecord>* out);
    // The record's position in the view (0 when it is not in it), and in the unfiltered view.
    TStatus Position(const TRecord& record, std::int64_t* position);
    TStatus SourcePosition(const TRecord& record, std::int64_t* position);
    // The record as the file holds it now; `exists` false when it was deleted.
    TStatus Reread(const TRecord& record, TRecord* fresh, bool* exists);

    // Checks values against the fields (Constraint naming the field): a value longer than its field, an
    // empty key field or NOT NULL field, a key that another record (not `exceptId`) already has.
    TStatus Validate(const std::vector<std::string>& values, std::int64_t exceptId);
    // Validates and writes, each in one durable transaction. `position` (optional) receives the written
    // record's position in the view when it comes at no extra read (found inside the write's transaction,
    // or from the filtered view rebuilt after it); 0 when it does not, or when the view does not hold it.
    TStatus Insert(const std::vector<std::string>& values, TRecord* inserted,
                   std::int64_t* position = nullptr);
    TStatus Update(const TRecord& old, const std::vector<std::string>& values, TRecord* updated,
                   std::int64_t* position = nullptr);
    TStatus Remove(const TRecord& record);

    // Runs `body` inside one transaction: the Inserts, Updates and Removes it makes commit together, with
    // one sync to disk, when it answers OK, and none of them when it fails or throws (the exception is
    // raised again). For bulk loads; not re-entrant.
    TStatus Batch(const std::function<TStatus()>& body);

    // How many records a block of the order index holds: a block splits in two above twice this, and
    // neighbours that together hold no more merge. 256 unless set; tests set a few records to exercise
    // splits and merges on small files. Affects only this object's writes; any size reads any file.
    void SetBlockSize(int size);

    // Integrity of the SQLite file and of the order index (block counts against the records); problems
    // are described one per line.
    TStatus CheckIntegrity(std::vector<std::string>* problems);

private:
    struct Impl;
    explicit TRecordStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
