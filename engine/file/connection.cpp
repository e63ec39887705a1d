// The SQLite handles of a record store; the contract is in connection.h.
#include "engine/file/connection.h"

#include "engine/storeerror.h"
#include "engine/file/walvfs.h"

#include <string>

namespace velmo::store {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The URI that opens `file` immutable. Every byte but letters, digits and "/._-~" is escaped, so that no
// name can add a parameter ("?", "&", "#") or an authority ("//" at the start).
std::string ImmutableUri(const fs::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = file.is_absolute() ? "file://" : "file:";
    for (const unsigned char c : file.native()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri + "?immutable=1";
}

// What the file system was doing when it failed with the I/O error `rc` (an extended code).
const char* IoErrorDoing(int rc) {
    switch (rc) {
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ:
        return "reading the file";
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_TRUNCATE:
        return "writing the file";
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
        return "saving the file to disk";
    default:
        return "using the file";
    }
}

// The refusal of a full disk or an input/output error (`rc`, an extended code) met while doing `what`;
// OK for any other code. A write that meets either is rolled back (Transaction), so the file holds what
// it held before.
TStatus DiskFault(const fs::path& file, int rc, std::string_view what) {
    const std::string doing(what);
    switch (rc & 0xFF) {
    case SQLITE_FULL:
        return Fail(Code::IOError, Quoted(file) + ": the disk is full (" + doing + "); nothing was stored");
    case SQLITE_IOERR:
        return Fail(Code::IOError, Quoted(file) + ": an input/output error occurred " + IoErrorDoing(rc) + " (" +
                                       doing + ")");
    default:
        return TStatus::OK();
    }
}

} // namespace

Connection::~Connection() {
    // Statements first: a connection closes cleanly only when none is left.
    cache_.clear();
}

TStatus Connection::Open(const fs::path& file, int flags, std::unique_ptr<Connection>* out,
                         const fs::path& shownAs, bool immutable) {
    const fs::path& named = shownAs.empty() ? file : shownAs;
    sqlite3* raw = nullptr;
    const int rc = immutable
                       ? sqlite3_open_v2(ImmutableUri(file).c_str(), &raw,
                                         flags | SQLITE_OPEN_URI | SQLITE_OPEN_EXRESCODE, EngineVfsName())
                       : sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, EngineVfsName());
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        const std::string detail = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        if ((rc & 0xFF) == SQLITE_BUSY)
            return Fail(Code::Busy, Quoted(named) + " stayed locked: " + detail);
        VELMO_TRY(DiskFault(named, rc, "opening"));
        return Fail(Code::IOError, Quoted(named) + " cannot be opened: " + detail);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    *out = std::make_unique<Connection>(named, std::move(db));
    return TStatus::OK();
}

sqlite3_stmt* Connection::Statement(const std::string& sql, int* rc) {
    if (auto it = cache_.find(sql); it != cache_.end()) return it->second.get();
    sqlite3_stmt* raw = nullptr;
    *rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()) + 1,
                             SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return cache_.emplace(sql, StmtHandle(raw)).first->second.get();
}

TStatus Connection::Exec(const std::string& sql, std::string_view what) {
    const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? TStatus::OK() : Error(rc, what);
}

TStatus Connection::Error(int rc, std::string_view what) const {
    const std::string detail = sqlite3_errmsg(db_.get());
    const std::string doing(what);
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Fail(Code::Busy, Quoted(file_) + " stayed locked by another process (" + doing + ")");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Fail(Code::Corrupt, Quoted(file_) + " is damaged (" + doing + "): " + detail);
    case SQLITE_CONSTRAINT:
        return Fail(Code::Constraint, Quoted(file_) + ": " + doing + ": " + detail);
    case SQLITE_READONLY:
        return Fail(Code::InvalidState, Quoted(file_) + " cannot be written (" + doing + "): " + detail);
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return DiskFault(file_, rc, what);
    default:
        return Fail(Code::IOError, Quoted(file_) + ": " + doing + " failed: " + detail);
    }
}

TStatus Run(Query& q, Connection& conn, std::string_view what) {
    const int rc = q.Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? TStatus::OK() : conn.Error(rc, what);
}

Transaction::~Transaction() {
    if (open_ && !sqlite3_get_autocommit(conn_.Db())) {
        Query rollback(conn_, "ROLLBACK");
        rollback.Step();
    }
}

TStatus Transaction::Begin(bool write, std::string_view what) {
    if (join_) return TStatus::OK();
    Query begin(conn_, write ? "BEGIN IMMEDIATE" : "BEGIN");
    VELMO_TRY(Run(begin, conn_, what));
    open_ = true;
    return TStatus::OK();
}

TStatus Transaction::Commit(std::string_view what) {
    if (!open_) return TStatus::OK();
    Query commit(conn_, "COMMIT");
    VELMO_TRY(Run(commit, conn_, what));
    open_ = false;
    return TStatus::OK();
}

} // namespace velmo::store
