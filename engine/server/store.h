// TServerStore: a register kept in a PostgreSQL database, with the contract of every store (recordstore.h:
// fields, order, positions, the filtered view, validation, versions, batches). The layout in the server is
// documented in SERVER.md. Open stores through engine/storeopen.h, which calls the statics below for a
// register's address (branch.cpp).
//
// What differs from a file, and why:
// - A register is named by its address (storeaddress.h): a libpq connection string and a register name
//   (data, never an identifier: the register's schema is named from its id). Every message names it by
//   its shown name, which never holds a password.
// - Several machines write at once. Each write is one transaction at READ COMMITTED, committed with
//   synchronous commit before the call returns. Its first statement locks the register's state row,
//   which queues the writers of one register (the file's write lock); readers never wait.
// - Round trips are the cost: a page after a record, or from either end, is one; a page at a position
//   at most two (one more when others wrote since the order index was read); a post or a delete two.
//   `RoundTrips()` counts them.
// - `Sync` compares the register's write counter (state.version) with the one last seen: one round trip,
//   or none of its own in SyncAndRead, where it rides along with the read.
// - A role without the rights to write opens the register for reading only.
// - A value cannot hold a NUL character (text columns cannot): Validate, Insert and Update refuse it
//   (Constraint naming the field), SetFilter a filter value holding one (InvalidArgument).
// - A lost connection is an error naming the register; the next operation reconnects once and drops
//   what was cached.
// - SQL run on the register's records outside the store (an administrator's UPDATE) cannot bypass the
//   lost-update check: a trigger of the register raises a record's version on any UPDATE that does not
//   raise it itself. A register made before the trigger existed gets it when a role that may add it
//   (CREATE on the register's schema, TRIGGER on its records) opens it for writing, and its integrity
//   check reports it missing until then; any other role opens it as before.
#pragma once

#include "engine/recordstore.h"
#include "engine/storeaddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

namespace store {
class PgConnection;
}

class TServerStore final : public TRecordStore {
public:
    // Opens an existing register. NotFound when the database has none of that name; Corrupt when its
    // tables are not what SERVER.md says or it was written by a newer version; IOError when the server
    // cannot be reached. For TOpenMode::AsAllowed, a role without the rights to write opens it for reading
    // only; for ReadWrite such a role is refused (InvalidState).
    static TStatus Open(const TRegisterAddress& address, TOpenMode mode, std::unique_ptr<TServerStore>* store);
    // Creates a new, empty register with these fields (InvalidArgument if one of that name exists) and
    // opens it.
    static TStatus Create(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                          std::unique_ptr<TServerStore>* store);
    // Creates a new register with these fields and runs `body` on it as a batch (Batch) inside the
    // transaction that creates it: the register appears, with the body's writes, when the body answers OK
    // and the commit succeeds, and nothing of it is left otherwise, whatever the moment a failure, an
    // exception (raised again) or a lost connection comes. Refusals as Create's.
    static TStatus CreateFilled(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                                const std::function<TStatus(TRecordStore&)>& body);
    // Whether the database holds a register of that name.
    static TStatus Exists(const TRegisterAddress& address, bool* exists);
    // Drops a register (storeopen.h, RemoveStore): the objects its creation made, each by name, then its
    // schema and its catalog row, in one transaction; a register that is not there is no error. Corrupt
    // for one of a newer version; InvalidState, naming them, when objects of others live in its schema or
    // depend on its tables (an administrator's view): nothing is removed then.
    static TStatus Remove(const TRegisterAddress& address);
    // The field definitions of a register, read without opening it for records.
    static TStatus ReadDefinitions(const TRegisterAddress& address, std::vector<TFieldDef>* fields);

    ~TServerStore() override;

    // The register's shown name (TRegisterAddress::shown).
    const std::string& Name() const override;
    bool ReadOnly() const;
    // Round trips to the server so far (tests and benchmarks).
    std::int64_t RoundTrips() const;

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
    // Without a filter `removed` gets the position and the records after it, read in the write's first
    // round trip.
    TStatus Remove(const TRecord& record, TRemoved* removed = nullptr) override;

    TStatus Batch(const std::function<TStatus()>& body) override;

    void SetBlockSize(int size) override;

    // The register's counts, order index and sort keys against its records, and the next id against
    // the greatest record id; problems one per line.
    TStatus CheckIntegrity(std::vector<std::string>* problems) override;

    struct Impl;

protected:
    TStatus Walk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out) override;
    TStatus SyncAndWalk(const std::string* from, bool ascending, int n, std::vector<TRecord>* out,
                        bool* changed) override;

private:
    explicit TServerStore(std::unique_ptr<Impl> impl);
    // Opens the register on a connection made already (check.cpp).
    static TStatus OpenOn(std::unique_ptr<store::PgConnection> conn, const TRegisterAddress& address,
                          TOpenMode mode, std::unique_ptr<TServerStore>* store);
    // The store over register `id` of these fields, count and version, as its caller found or made it on
    // `conn` (check.cpp).
    static std::unique_ptr<TServerStore> Over(std::unique_ptr<store::PgConnection> conn,
                                              const TRegisterAddress& address, std::int64_t id,
                                              std::vector<TFieldDef> fields, std::int64_t count,
                                              std::int64_t version, bool readOnly);
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
