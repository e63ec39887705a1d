// TFileStore: a record store kept in one record file on SQLite (FORMAT.md documents the file). The
// contract of every store is in recordstore.h; this header adds what is particular to files. Open stores
// through engine/storeopen.h, which calls the statics below for a file's address.
//
// Positions. The file's `blocks` table holds the order index (FORMAT.md, "blocks"; FileBlockTable).
//
// Filter. The filtered view is a temporary table of the file's connection (position -> record), so it is
// never written to the file, not even to one open for reading only.
//
// Several processes. Every write is one transaction in WAL mode with synchronous FULL, committed before
// the call returns. `Sync` notices commits of other processes by PRAGMA data_version: one statement, so
// one short read transaction, when nothing changed.
//
// A file this process cannot write is read without the log index SQLite would make beside it when none
// can be made (engine/file/access.h): such a store compares the file's identity, size and modification
// time and whether a log appeared at every Sync, and opens its connection anew when another user started
// writing the file, so that what it reads after a Sync is what that user committed.
//
// Removed files. A file removed or renamed over while open makes every write fail with "'<file>' was
// removed or replaced" (IOError) before anything is written (it would go to a file no one can open again),
// and Sync too: a Sync looks with one stat of the path, at most every 50 ms (storeimpl.h says why), so a
// reporting move at a user's pace says it at once, and in a program's run of moves one within 50 ms does.
//
// Errors name the file (quoted). A file that is not ours, of a newer format, schema-only, truncated or
// corrupt gives Corrupt, and nothing is written to it. A store open for reading only refuses every write
// with "'<file>' is open for reading only" (InvalidState).
#pragma once

#include "engine/recordstore.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

class TFileStore final : public TRecordStore {
public:
    // Opens an existing data file; `readOnly` (may be null) receives whether it is open for reading only.
    // NotFound when it does not exist; Corrupt for a foreign, newer, schema-only, truncated or damaged file.
    // A file this process cannot write (its permissions, a read-only mount, a folder where its log cannot
    // be made: engine/file/access.h) opens for reading only with TOpenMode::AsAllowed and is refused
    // (InvalidState, naming the file and why) with TOpenMode::ReadWrite.
    static TStatus Open(const std::filesystem::path& file, TOpenMode mode,
                        std::unique_ptr<TRecordStore>* store, bool* readOnly = nullptr);
    // Creates a new, empty data file with these fields (InvalidArgument if the file exists) and opens it.
    static TStatus Create(const std::filesystem::path& file, const std::vector<TFieldDef>& fields,
                          std::unique_ptr<TRecordStore>* store);
    // The field definitions of a schema file or a data file, read without opening it for records.
    static TStatus ReadDefinitions(const std::filesystem::path& file, std::vector<TFieldDef>* fields);
    // Writes a schema file (replacing a schema file or creating one). Refuses (InvalidArgument) to
    // overwrite a data file or a foreign file.
    static TStatus WriteSchemaFile(const std::filesystem::path& file, const std::vector<TFieldDef>& fields);

    ~TFileStore() override;

    // The file's path.
    const std::string& Name() const override;
    const std::vector<TFieldDef>& Fields() const override;

    void SetDescending(bool descending) override;
    bool Descending() const override;
    TStatus SetFilter(std::vector<TFilterTerm> terms) override;
    bool Filtered() const override;

    TStatus Sync(bool* changed) override;

    std::int64_t Count() const override;
    std::int64_t TotalCount() const override;

    TStatus ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) override;
    TStatus Position(const TRecord& record, std::int64_t* position) override;
    TStatus SourcePosition(const TRecord& record, std::int64_t* position) override;
    TStatus Reread(const TRecord& record, TRecord* fresh, bool* exists) override;

    TStatus Validate(const std::vector<std::string>& values, std::int64_t exceptId) override;
    TStatus Insert(const std::vector<std::string>& values, TRecord* inserted,
                   std::int64_t* position = nullptr) override;
    TStatus Update(const TRecord& old, const std::vector<std::string>& values, TRecord* updated,
                   std::int64_t* position = nullptr) override;
    // Tells nothing in `removed`: the file's reads after the write are local.
    TStatus Remove(const TRecord& record, TRemoved* removed = nullptr) override;

    TStatus Batch(const std::function<TStatus()>& body) override;

    void SetBlockSize(int size) override;

    // SQLite's integrity check of the file, then the order index and the sort keys, count and next id.
    TStatus CheckIntegrity(std::vector<std::string>* problems) override;

protected:
    TStatus Walk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out) override;

private:
    struct Impl; // storeimpl.h
    explicit TFileStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
