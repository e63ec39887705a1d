// The state of an open record file (TFileStore::Impl), shared by the files that implement the store:
// storeimpl.cpp (opening, definitions, Sync), storeread.cpp (reads and positions), storewrite.cpp
// (writes and batches), storefilter.cpp (the filtered view), storeintegrity.cpp (CheckIntegrity).
//
// What the store remembers of the file, and when it is right:
// - `count` and `dataVersion` are meta 'count' and PRAGMA data_version of one snapshot: the last Sync
//   that found other processes' commits, or the file at Open, with this object's own writes added.
//   A Sync that finds `dataVersion` changed reads both again and drops the order index's copy.
// - `index` (the order index) holds a copy of the blocks that matches the file as of `dataVersion` plus
//   this object's own writes, or none. A write that finds others' commits under its write lock drops the
//   copy before it applies its own changes (NoticeOthersInWrite) and leaves `dataVersion` alone, so that
//   the next Sync still reports those commits.
// - `nextId` is meta 'next_id' as this object's last insert left it, or 0 (read it from the file): it is
//   reset wherever others' commits are noticed (Sync, NoticeOthersInWrite), after a failed insert and
//   after a batch rolled back.
// - With a filter (`terms` not empty) the temporary table temp.fview holds the filtered view, and
//   `filterCount` its rows, as of the last build. `filterStale` says a build after a durable write failed:
//   the next Sync builds it again. Without a filter no temporary table is needed.
// - `watch` says the connection reads a file this process cannot write, and `stamp` is that file as the
//   connection was opened on it (access.h): when Sync finds the file no longer matching it (another user
//   started writing it), Reopen opens the connection anew, and Sync reports that as others' commits. A
//   connection opened immutable never sees commits by itself, so no read may go without a Sync before it.
// - `inPlaceAt` is when a Sync last found the file's path naming the file it has open. Looking costs a
//   stat, about 2 us on a virtual machine, a fifth of a Next with its page of ten (bench/), so a run of
//   moves looks once per kInPlaceInterval; every write looks before it begins, and once the file is found
//   gone every Sync says so.
// - `inBatch` is true exactly while Batch's transaction is open: writes then run in savepoints, reads
//   join the transaction, and the caches follow the open transaction (Batch drops them when it rolls
//   back).
#pragma once

#include "engine/file/access.h"
#include "engine/file/connection.h"
#include "engine/file/blocktable.h"
#include "engine/file/store.h"
#include "engine/orderindex.h"
#include "engine/storeerror.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

struct TFileStore::Impl {
    // Takes the connection the file was examined on.
    Impl(std::filesystem::path file, std::unique_ptr<store::Connection> connection)
        : file(std::move(file)), name(this->file.string()), named(store::Quoted(this->file)),
          conn(std::move(connection)), blockTable(*conn), index(blockTable, named) {}

    std::filesystem::path file;
    std::string name;  // the file's path, as Name() answers it
    std::string named; // how messages name the file: its quoted path
    std::unique_ptr<store::Connection> conn;
    bool readOnly = false;
    bool watch = false;
    store::FileStamp stamp;
    // When Sync last found the path naming the file (StillInPlace); the clock's epoch before the first.
    std::chrono::steady_clock::time_point inPlaceAt;
    std::vector<TFieldDef> fields;
    std::vector<int> keyFields; // indices of the key fields, in field order

    bool descending = false;
    std::vector<TFilterTerm> terms; // empty: no filter
    std::int64_t filterCount = 0;
    bool filterStale = false; // a rebuild after a write failed; Sync retries it

    std::int64_t count = 0; // meta 'count' as last read
    // meta 'next_id' as this object's last insert left it; 0 when unknown: not inserted yet, or other
    // processes committed since (they may have taken ids), or a write or batch failed.
    std::int64_t nextId = 0;
    std::int64_t dataVersion = 0;
    bool inBatch = false; // a Batch transaction is open

    store::FileBlockTable blockTable; // the order index's table; before `index`, which keeps it
    store::OrderIndex index;

    std::string cols;       // rid, ver, sk, c0, ...
    std::string filterCols; // the same of records r, for reads through the filtered view
    std::string insertSql;  // see InsertSql

    // ---- Helpers (storeimpl.cpp) ----

    TStatus Error(int rc, std::string_view what) const { return conn->Error(rc, what); }
    TStatus MetaInt(const char* key, std::int64_t* value);
    TStatus DataVersion(std::int64_t* value);
    // When the file no longer matches `stamp`: a new connection to it, with the count and version it
    // holds now and nothing of the old one's caches (`*reopened` true). A file of other fields counts as
    // replaced.
    TStatus Reopen(bool* reopened);
    // CheckInPlace (access.h) for Sync: at most once per kInPlaceInterval while the file is in place,
    // at every call once it is not.
    TStatus StillInPlace();

    // ---- Reads (storeread.cpp) ----

    // Appends the rows of a query over `cols` (or `filterCols`) to `out` as records.
    TStatus Rows(store::Query& q, std::vector<TRecord>* out, std::string_view what);
    // Up to n records from one end of the view or from a sort key on, walking up or down the sort order.
    TStatus Walk(const std::string* from, bool up, int n, std::vector<TRecord>* out);
    TStatus ReadAt(std::int64_t position, int n, std::vector<TRecord>* out);
    // The position in the unfiltered view of the current direction, 0 when the record is gone.
    TStatus SourcePosition(std::int64_t id, std::int64_t* position);
    TStatus Position(std::int64_t id, std::int64_t* position);

    // ---- Writes (storewrite.cpp) ----

    // Checks values against the fields and for a duplicate key; `sortKey` (may be null) receives the
    // key-field sort key.
    TStatus Check(const std::vector<std::string>& values, std::int64_t exceptId, std::string* sortKey);
    TStatus NoticeOthersInWrite(bool* others = nullptr);
    template <class Body> TStatus Write(std::string_view what, std::int64_t* position, Body&& body);
    template <class Body> TStatus WriteInBatch(std::string_view what, Body& body);
    // `countBefore`: `count` when the batch began.
    void AfterBatch(bool committed, std::int64_t countBefore);
    TStatus AddToCount(std::int64_t delta);
    // Built once: the statement cache is keyed by the text, and every insert looks it up.
    const std::string& InsertSql();
    std::string UpdateSql() const;

    // ---- The filtered view (storefilter.cpp) ----

    TStatus RebuildFilter() { return BuildFilter(terms, &filterCount); }
    TStatus BuildFilter(const std::vector<TFilterTerm>& with, std::int64_t* n);

    // ---- Integrity (storeintegrity.cpp) ----

    TStatus CheckIntegrity(std::vector<std::string>* problems);
};

} // namespace velmo
