// The SQLite handles of a record store: one connection per open file, its cache of prepared statements,
// one use of a statement at a time (Query), and transactions that roll back unless committed.
//
// Contracts
// - Every error a connection reports is a TStatus naming the file and what was being done, of the kind
//   SQLite's result code means (Busy, Corrupt, Constraint, InvalidState for a read-only file, IOError).
// - A statement is prepared once per connection and SQL text, and kept until the connection closes. A
//   Query resets its statement when it ends, so no cached statement ever keeps a read transaction open.
// - SQL text is built only from constants and field counts or indices; names and values always travel as
//   bound parameters.
// - A Transaction that is neither committed nor joined rolls back when it ends: every early return leaves
//   the file as it was.
// - One connection is used by one thread at a time (the store's).
#pragma once

#include "engine/status.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velmo::store {

namespace fs = std::filesystem;

struct DbClose {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbClose>;

struct StmtFinalize {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// One connection with its cache of prepared statements, keyed by SQL text. Every error it reports names
// the file.
class Connection {
public:
    Connection(fs::path file, DbHandle db) : file_(std::move(file)), db_(std::move(db)) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens `file` with the sqlite3_open_v2 `flags`, through the engine's file layer (walvfs.h); `*out`
    // receives the connection, which owns the handle. Busy or IOError naming the file when SQLite refuses.
    // `shownAs` (empty: `file`) is the file its messages name: a file built under a temporary name is
    // named by the file it becomes. `immutable` (with SQLITE_OPEN_READONLY): SQLite takes the file for one
    // that never changes, makes nothing beside it and takes no locks (access.h says when that is right).
    static TStatus Open(const fs::path& file, int flags, std::unique_ptr<Connection>* out,
                        const fs::path& shownAs = {}, bool immutable = false);

    sqlite3* Db() const { return db_.get(); }
    // The file as messages name it.
    const fs::path& File() const { return file_; }

    // The cached statement for `sql`, prepared on first use; null with *rc set when it cannot be prepared.
    // The connection owns it.
    sqlite3_stmt* Statement(const std::string& sql, int* rc);

    // Statements without parameters that run once (DDL, pragmas).
    TStatus Exec(const std::string& sql, std::string_view what);

    // The status for SQLite result code `rc` met while doing `what`.
    TStatus Error(int rc, std::string_view what) const;

private:
    fs::path file_;
    DbHandle db_;
    std::unordered_map<std::string, StmtHandle> cache_;
};

// One use of a cached statement: parameters bound, rows stepped, and the statement reset when the use
// ends, so that a cached statement never keeps a read transaction open.
class Query {
public:
    Query(Connection& conn, const std::string& sql) : stmt_(conn.Statement(sql, &rc_)) {}
    ~Query() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& Int(int i, std::int64_t v) {
        if (stmt_) Keep(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Query& Text(int i, std::string_view v) {
        if (stmt_)
            Keep(sqlite3_bind_text64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8));
        return *this;
    }
    // A null pointer would bind NULL, so an empty blob (the first block's bound) passes "".
    Query& Blob(int i, std::string_view v) {
        if (stmt_) Keep(sqlite3_bind_blob64(stmt_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_TRANSIENT));
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE, or the error of preparing, binding or stepping.
    int Step() {
        if (!stmt_ || rc_ != SQLITE_OK) return rc_ != SQLITE_OK ? rc_ : SQLITE_MISUSE;
        return sqlite3_step(stmt_);
    }

    int Type(int c) const { return sqlite3_column_type(stmt_, c); }
    std::int64_t ColumnInt(int c) const { return sqlite3_column_int64(stmt_, c); }
    std::string ColumnText(int c) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
    }
    std::string ColumnBlob(int c) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
    }

private:
    void Keep(int rc) {
        if (rc_ == SQLITE_OK) rc_ = rc;
    }
    int rc_ = SQLITE_OK;
    sqlite3_stmt* stmt_;
};

// Runs a statement that answers no rows.
// Runs a statement that answers no rows.
TStatus Run(Query& q, Connection& conn, std::string_view what);

// A transaction that rolls back unless committed, so every early return leaves the file as it was.
class Transaction {
public:
    // `join`: a transaction is already open (a Batch) and this one joins it: it neither begins, commits
    // nor rolls back.
    explicit Transaction(Connection& conn, bool join = false) : conn_(conn), join_(join) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // A write transaction takes the write lock at once (IMMEDIATE): it then reads the newest state and
    // cannot fail later on a lock another writer holds.
    TStatus Begin(bool write, std::string_view what);
    TStatus Commit(std::string_view what);

private:
    Connection& conn_;
    bool join_;
    bool open_ = false;
};

} // namespace velmo::store
