// The record file on SQLite. The contract is in recordstore.h, the file layout in FORMAT.md.
//
// SQL text is only ever built from constants and from field COUNTS and indices (c0..cN, filter terms by
// field index); names and values always travel as bound parameters, so any field name or value is data.
#include "engine/recordstore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace velmo {

namespace {

using Code = TStatus::Code;
namespace fs = std::filesystem;

constexpr std::int64_t kApplicationId = 0x56454C4D; // "VELM"
constexpr std::int64_t kFormatVersion = 1;
constexpr int kDefaultBlockSize = 1024;
constexpr int kMaxFieldSize = 65535;
constexpr int kBusyTimeoutMs = 5000;
constexpr int kPageCacheKiB = 512; // SQLite's page cache of a store's connection

#define VELMO_TRY(expr)                                                                                      \
    do {                                                                                                     \
        if (TStatus try_status_ = (expr); !try_status_.ok()) return try_status_;                             \
    } while (0)

std::string Quoted(const fs::path& file) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict) about its own code for "'" + std::string.
    std::string text;
    text.reserve(file.native().size() + 2);
    text += '\'';
    text += file.native();
    text += '\'';
    return text;
}

TStatus Fail(Code code, std::string message) {
    return TStatus::Error(code, std::move(message));
}

TStatus NotOurs(const fs::path& file, const std::string& why) {
    return Fail(Code::Corrupt, Quoted(file) + " is not a record file: " + why);
}

// ---- Text ----

// Counts the code points of well-formed UTF-8; false for anything else (overlong forms, surrogates,
// values past U+10FFFF, cut sequences), so a size check can never be fooled by bytes that are no text.
bool CountCodePoints(std::string_view s, std::size_t* count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            len = 2, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            len = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    *count = n;
    return true;
}

// The sort key of a file with key fields: each key value escaped (0x00 -> 0x00 0xFF) and terminated by
// 0x00 0x01. The terminator sorts below every escaped byte, so a value sorts before its extensions and
// the byte order of whole keys is the field-by-field order of the values.
std::string KeySortKey(const std::vector<std::string>& values, const std::vector<int>& keyFields) {
    std::string sk;
    for (int f : keyFields) {
        for (char c : values[f]) {
            sk.push_back(c);
            if (c == '\0') sk.push_back(static_cast<char>(0xFF));
        }
        sk.push_back('\0');
        sk.push_back('\x01');
    }
    return sk;
}

// Without key fields the order is insertion order: the record id, big-endian so bytes compare as numbers.
std::string IdSortKey(std::int64_t id) {
    std::string sk(8, '\0');
    auto u = static_cast<std::uint64_t>(id);
    for (int i = 7; i >= 0; --i, u >>= 8)
        sk[i] = static_cast<char>(u & 0xFF);
    return sk;
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- SQLite handles ----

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
    ~Connection() {
        // Statements first: a connection closes cleanly only when none is left.
        cache_.clear();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static TStatus Open(const fs::path& file, int flags, std::unique_ptr<Connection>* out) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_EXRESCODE, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK) {
            const std::string detail = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
            if ((rc & 0xFF) == SQLITE_BUSY)
                return Fail(Code::Busy, Quoted(file) + " stayed locked: " + detail);
            return Fail(Code::IOError, Quoted(file) + " cannot be opened: " + detail);
        }
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
        *out = std::make_unique<Connection>(file, std::move(db));
        return TStatus::OK();
    }

    sqlite3* Db() const { return db_.get(); }
    const fs::path& File() const { return file_; }

    // The cached statement for `sql`, prepared on first use; null with *rc set when it cannot be prepared.
    sqlite3_stmt* Statement(const std::string& sql, int* rc) {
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

    // Statements without parameters that run once (DDL, pragmas).
    TStatus Exec(const std::string& sql, std::string_view what) {
        const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? TStatus::OK() : Error(rc, what);
    }

    TStatus Error(int rc, std::string_view what) const {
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
        default:
            return Fail(Code::IOError, Quoted(file_) + ": " + doing + " failed: " + detail);
        }
    }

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
TStatus Run(Query& q, Connection& conn, std::string_view what) {
    const int rc = q.Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? TStatus::OK() : conn.Error(rc, what);
}

// A transaction that rolls back unless committed, so every early return leaves the file as it was.
class Transaction {
public:
    // `join`: a transaction is already open (a Batch) and this one joins it: it neither begins, commits
    // nor rolls back.
    explicit Transaction(Connection& conn, bool join = false) : conn_(conn), join_(join) {}
    ~Transaction() {
        if (open_ && !sqlite3_get_autocommit(conn_.Db())) {
            Query rollback(conn_, "ROLLBACK");
            rollback.Step();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // A write transaction takes the write lock at once (IMMEDIATE): it then reads the newest state and
    // cannot fail later on a lock another writer holds.
    TStatus Begin(bool write, std::string_view what) {
        if (join_) return TStatus::OK();
        Query begin(conn_, write ? "BEGIN IMMEDIATE" : "BEGIN");
        VELMO_TRY(Run(begin, conn_, what));
        open_ = true;
        return TStatus::OK();
    }
    TStatus Commit(std::string_view what) {
        if (!open_) return TStatus::OK();
        Query commit(conn_, "COMMIT");
        VELMO_TRY(Run(commit, conn_, what));
        open_ = false;
        return TStatus::OK();
    }

private:
    Connection& conn_;
    bool join_;
    bool open_ = false;
};

// ---- Files ----

enum class FileKind { Data, Schema };

struct Definition {
    FileKind kind = FileKind::Data;
    std::vector<TFieldDef> fields;
    std::int64_t count = 0; // data files: meta 'count'
};

// Tells a record file from any other file, reading the header, `meta`, `fields` and the table layout:
// a few rows, never the records, so it costs the same on any number of records.
TStatus Examine(Connection& conn, Definition* def) {
    const fs::path& file = conn.File();
    // Damage and foreign layouts (a missing table or column) both mean the file is not one of ours.
    auto failed = [&](int rc, std::string_view what) -> TStatus {
        const int primary = rc & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR)
            return NotOurs(file, sqlite3_errmsg(conn.Db()));
        return conn.Error(rc, what);
    };
    auto pragma = [&](const char* sql, std::int64_t* value) -> TStatus {
        Query q(conn, sql);
        const int rc = q.Step();
        if (rc != SQLITE_ROW) return failed(rc, "reading the header");
        *value = q.ColumnInt(0);
        return TStatus::OK();
    };

    std::int64_t appId = 0;
    VELMO_TRY(pragma("PRAGMA application_id", &appId));
    if (appId != kApplicationId) {
        char text[64];
        std::snprintf(text, sizeof text, "its application id is 0x%08llX, not 0x%08llX",
                      static_cast<unsigned long long>(static_cast<std::uint32_t>(appId)),
                      static_cast<unsigned long long>(kApplicationId));
        return NotOurs(file, text);
    }
    std::int64_t format = 0;
    VELMO_TRY(pragma("PRAGMA user_version", &format));
    if (format > kFormatVersion)
        return Fail(Code::Corrupt,
                    Quoted(file) + " was written by a newer version (format " + std::to_string(format) + ")");
    if (format < 1) return NotOurs(file, "format " + std::to_string(format) + " is unknown");

    std::vector<std::string> tables;
    {
        Query q(conn, "SELECT name FROM sqlite_master WHERE type = 'table'");
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW)
            tables.push_back(q.ColumnText(0));
        if (rc != SQLITE_DONE) return failed(rc, "reading the tables");
    }
    auto hasTable = [&](const char* name) {
        return std::find(tables.begin(), tables.end(), name) != tables.end();
    };
    for (const char* name : {"meta", "fields"})
        if (!hasTable(name)) return NotOurs(file, std::string("it has no table '") + name + "'");

    auto metaValue = [&](const char* key, int* type, std::string* text, std::int64_t* number) -> TStatus {
        Query q(conn, "SELECT value FROM meta WHERE key = ?");
        q.Text(1, key);
        const int rc = q.Step();
        if (rc == SQLITE_DONE) return NotOurs(file, std::string("its meta table has no '") + key + "'");
        if (rc != SQLITE_ROW) return failed(rc, "reading meta");
        *type = q.Type(0);
        if (text) *text = q.ColumnText(0);
        if (number) *number = q.ColumnInt(0);
        return TStatus::OK();
    };
    int type = 0;
    std::string kind;
    VELMO_TRY(metaValue("kind", &type, &kind, nullptr));
    if (type != SQLITE_TEXT || (kind != "data" && kind != "schema"))
        return NotOurs(file, "its kind '" + kind + "' is neither 'data' nor 'schema'");
    def->kind = kind == "data" ? FileKind::Data : FileKind::Schema;

    def->fields.clear();
    {
        Query q(conn,
                "SELECT pos, name, type, size, is_key, allow_null, is_unicode FROM fields ORDER BY pos");
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            const std::string at = "field " + std::to_string(def->fields.size() + 1);
            if (q.Type(0) != SQLITE_INTEGER ||
                q.ColumnInt(0) != static_cast<std::int64_t>(def->fields.size()))
                return NotOurs(file, at + " is not at position " + std::to_string(def->fields.size()));
            if (q.Type(1) != SQLITE_TEXT) return NotOurs(file, at + " has no name");
            if (q.Type(2) != SQLITE_TEXT || q.ColumnText(2) != "VARCHAR")
                return NotOurs(file, at + " has the unknown type '" + q.ColumnText(2) + "'");
            for (int c = 3; c <= 6; ++c)
                if (q.Type(c) != SQLITE_INTEGER)
                    return NotOurs(file, at + " has a size or flag that is no number");
            const std::int64_t size = q.ColumnInt(3);
            TFieldDef f;
            f.Name = q.ColumnText(1);
            f.Size = size < 0 || size > kMaxFieldSize ? 0 : static_cast<int>(size);
            f.IsKey = q.ColumnInt(4) != 0;
            f.AllowNull = q.ColumnInt(5) != 0;
            f.IsUnicode = q.ColumnInt(6) != 0;
            def->fields.push_back(std::move(f));
        }
        if (rc != SQLITE_DONE) return failed(rc, "reading the field definitions");
    }
    if (TStatus st = ValidateFieldDefs(def->fields); !st.ok())
        return NotOurs(file, "its field definitions are invalid: " + st.Message());
    if (def->kind == FileKind::Schema) return TStatus::OK();

    for (const char* name : {"records", "blocks"})
        if (!hasTable(name)) return NotOurs(file, std::string("it has no table '") + name + "'");
    // The record columns are positional: rid, ver, sk, then one column per field, c0..cN.
    std::vector<std::string> expected = {"rid", "ver", "sk"};
    for (std::size_t i = 0; i < def->fields.size(); ++i)
        expected.push_back("c" + std::to_string(i));
    std::vector<std::string> columns;
    {
        Query q(conn, "SELECT name FROM pragma_table_info('records') ORDER BY cid");
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW)
            columns.push_back(q.ColumnText(0));
        if (rc != SQLITE_DONE) return failed(rc, "reading the record columns");
    }
    if (columns != expected)
        return NotOurs(file, "its records table has " + std::to_string(columns.size()) +
                                 " columns that do not match " +
                                 Plural(static_cast<std::int64_t>(def->fields.size()), "field", "fields"));
    for (const char* key : {"count", "next_id"}) {
        std::int64_t n = 0;
        VELMO_TRY(metaValue(key, &type, nullptr, &n));
        if (type != SQLITE_INTEGER || n < 0)
            return NotOurs(file, std::string("its meta '") + key + "' is no count");
        if (std::strcmp(key, "count") == 0) def->count = n;
    }
    {
        Query q(conn, "SELECT cnt FROM blocks WHERE lo = x''");
        const int rc = q.Step();
        if (rc == SQLITE_DONE) return NotOurs(file, "its order index has no first block");
        if (rc != SQLITE_ROW) return failed(rc, "reading the order index");
    }
    return TStatus::OK();
}

// What ExamineFile hands over with the connection it examined the file on.
struct Examined {
    std::unique_ptr<Connection> conn;
    std::int64_t dataVersion = 0; // PRAGMA data_version in the snapshot `Definition::count` was read in
};

// Opens `file` (`flags`: read-only, or read-write for a store that stays open) and examines it in one read
// transaction. Nothing is written to a file before it is known to be ours, even on a read-write
// connection: SQLite writes to the file only for a write transaction, a change of the journal mode or a
// checkpoint, and the connection reads nothing but the header and a few rows of `meta`, `fields` and
// the layout here, with the checkpoint a WAL-mode file's last connection makes on closing switched off
// until the file has passed (a foreign file's write-ahead log is left for its own program). Hands the
// connection over when `keep` is given.
TStatus ExamineFile(const fs::path& file, Definition* def, int flags = SQLITE_OPEN_READONLY,
                    Examined* keep = nullptr) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) return Fail(Code::NotFound, Quoted(file) + " does not exist");
    if (fs::is_directory(status)) return NotOurs(file, "it is a folder");
    std::unique_ptr<Connection> conn;
    VELMO_TRY(Connection::Open(file, flags, &conn));
    if (flags & SQLITE_OPEN_READWRITE) {
        if (sqlite3_db_config(conn->Db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
            return Fail(Code::IOError, Quoted(file) + " cannot be opened: " + sqlite3_errmsg(conn->Db()));
    }
    std::int64_t dataVersion = 0;
    {
        // One snapshot for everything examined (and the count and version a store starts from), and
        // one read transaction rather than one per statement.
        Transaction txn(*conn);
        VELMO_TRY(txn.Begin(false, "opening"));
        VELMO_TRY(Examine(*conn, def));
        if (keep) {
            Query q(*conn, "PRAGMA data_version");
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return conn->Error(rc, "opening");
            dataVersion = q.ColumnInt(0);
        }
        VELMO_TRY(txn.Commit("opening"));
    }
    if (keep) {
        keep->conn = std::move(conn);
        keep->dataVersion = dataVersion;
    }
    return TStatus::OK();
}

TStatus SyncFolder(const fs::path& file) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail(Code::IOError, Quoted(file) + ": its folder cannot be opened: " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        return Fail(Code::IOError, Quoted(file) + ": its folder cannot be synced: " + std::strerror(err));
    return TStatus::OK();
}

// A file under construction next to its target; removed (with SQLite's side files) unless handed over.
class TempFile {
public:
    explicit TempFile(const fs::path& target) {
        static std::atomic<unsigned> counter{0};
        path_ = target;
        path_.replace_filename("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter.fetch_add(1)));
    }
    ~TempFile() {
        std::error_code ec;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            fs::remove(path_.string() + suffix, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string CreateRecordsSql(std::size_t fieldCount) {
    std::string sql = "CREATE TABLE records(rid INTEGER PRIMARY KEY, ver INTEGER NOT NULL, sk BLOB NOT NULL";
    for (std::size_t i = 0; i < fieldCount; ++i)
        sql += ", c" + std::to_string(i) + " TEXT";
    return sql + ")";
}

// Writes a complete file of the kind into `path` (an empty or missing file).
TStatus WriteNewFile(const fs::path& path, FileKind kind, const std::vector<TFieldDef>& fields) {
    std::unique_ptr<Connection> conn;
    VELMO_TRY(Connection::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &conn));
    const std::string what = "creating the file";
    VELMO_TRY(conn->Exec("PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(kFormatVersion) + ";",
                         what));
    // Data files live in WAL mode (persistent in the header): readers and one writer at a time.
    if (kind == FileKind::Data)
        VELMO_TRY(conn->Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", what));
    Transaction txn(*conn);
    VELMO_TRY(txn.Begin(true, what));
    VELMO_TRY(
        conn->Exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
                   "CREATE TABLE fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL,"
                   " size INTEGER NOT NULL, is_key INTEGER NOT NULL, allow_null INTEGER NOT NULL,"
                   " is_unicode INTEGER NOT NULL);",
                   what));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        Query q(*conn, "INSERT INTO fields(pos, name, type, size, is_key, allow_null, is_unicode)"
                       " VALUES (?, ?, 'VARCHAR', ?, ?, ?, ?)");
        q.Int(1, static_cast<std::int64_t>(i)).Text(2, f.Name).Int(3, f.Size).Int(4, f.IsKey);
        q.Int(5, f.AllowNull).Int(6, f.IsUnicode);
        VELMO_TRY(Run(q, *conn, what));
    }
    auto meta = [&](const char* key, const char* text, std::int64_t number) -> TStatus {
        Query q(*conn, "INSERT INTO meta(key, value) VALUES (?, ?)");
        q.Text(1, key);
        if (text)
            q.Text(2, text);
        else
            q.Int(2, number);
        return Run(q, *conn, what);
    };
    VELMO_TRY(meta("kind", kind == FileKind::Data ? "data" : "schema", 0));
    if (kind == FileKind::Data) {
        VELMO_TRY(meta("count", nullptr, 0));
        VELMO_TRY(meta("next_id", nullptr, 1));
        VELMO_TRY(
            conn->Exec(CreateRecordsSql(fields.size()) +
                           "; CREATE UNIQUE INDEX records_sk ON records(sk);"
                           " CREATE TABLE blocks(lo BLOB PRIMARY KEY, cnt INTEGER NOT NULL) WITHOUT ROWID;"
                           " INSERT INTO blocks(lo, cnt) VALUES (x'', 0);",
                       what));
    }
    return txn.Commit(what);
}

// Builds the file under a temporary name in the target's folder and puts it in place: a crash leaves
// either no file or a complete one. `replace` renames over the target; otherwise a hard link puts it in
// place only if the name is still free.
TStatus BuildFile(const fs::path& target, FileKind kind, const std::vector<TFieldDef>& fields, bool replace) {
    TempFile temp(target);
    VELMO_TRY(WriteNewFile(temp.Path(), kind, fields));
    if (replace) {
        if (::rename(temp.Path().c_str(), target.c_str()) != 0)
            return Fail(Code::IOError, Quoted(target) + " cannot be replaced: " + std::strerror(errno));
    } else if (::link(temp.Path().c_str(), target.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST) return Fail(Code::InvalidArgument, Quoted(target) + " already exists");
        // Some file systems have no hard links: there the name is checked first and then renamed to.
        std::error_code ec;
        const bool noLinks = err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
        if (!noLinks)
            return Fail(Code::IOError, Quoted(target) + " cannot be created: " + std::strerror(err));
        if (fs::exists(fs::symlink_status(target, ec)))
            return Fail(Code::InvalidArgument, Quoted(target) + " already exists");
        if (::rename(temp.Path().c_str(), target.c_str()) != 0)
            return Fail(Code::IOError, Quoted(target) + " cannot be created: " + std::strerror(errno));
    }
    return SyncFolder(target);
}

const char* OpSql(TFilterOp op) {
    switch (op) {
    case TFilterOp::Equal:
        return " = ?";
    case TFilterOp::NotEqual:
        return " <> ?";
    case TFilterOp::Less:
        return " < ?";
    case TFilterOp::LessEqual:
        return " <= ?";
    case TFilterOp::Greater:
        return " > ?";
    case TFilterOp::GreaterEqual:
        return " >= ?";
    case TFilterOp::Like:
        return " GLOB ?";
    }
    return nullptr;
}

// "*" and "?" mean in GLOB what they mean in a filter; only "[" opens a character class there, so it
// becomes the class holding just "[". GLOB is case-sensitive and counts characters, not bytes.
std::string GlobPattern(const std::string& like) {
    std::string glob;
    for (char c : like) {
        if (c == '[')
            glob += "[[]";
        else
            glob += c;
    }
    return glob;
}

struct Block {
    std::string lo;
    std::int64_t cnt = 0;
};

// Whether `key` (lo <= key <= hi) is likely nearer to `hi` than to `lo`: the bytes after the common
// prefix of the bounds, read as numbers, are interpolated. Sort keys of numbers, of record ids and of
// most text spread well enough for that; a wrong guess costs no more than counting from the bottom
// always would, and a right one halves the count inside a block on average.
bool NearerTop(std::string_view lo, std::string_view hi, std::string_view key) {
    std::size_t common = 0;
    while (common < lo.size() && common < hi.size() && lo[common] == hi[common])
        ++common;
    auto number = [common](std::string_view s) {
        double v = 0;
        for (std::size_t i = common; i < common + 7; ++i)
            v = v * 256 + (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
        return v;
    };
    const double bottom = number(lo), top = number(hi);
    return top > bottom && (number(key) - bottom) * 2 > top - bottom;
}

// What a write did: to the order index, to bring the block cache along after the commit; to the count;
// and the record an insert or update wrote, whose position the writer may want.
struct BlockChanges {
    bool reshaped = false; // a split or merge: the cache is reloaded when next needed
    std::vector<std::pair<std::string, std::int64_t>> deltas;
    std::int64_t added = 0; // records added to the file (removed: negative)
    std::int64_t writtenId = 0;
    std::string writtenKey;
};

} // namespace

// ---- Text and field definitions ----

bool IsUtf8Text(std::string_view text) {
    std::size_t length = 0;
    return CountCodePoints(text, &length);
}

TStatus ValidateFieldDefs(const std::vector<TFieldDef>& fields) {
    if (fields.empty()) return Fail(Code::InvalidArgument, "A record file needs at least one field");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        std::size_t length = 0;
        if (f.Name.empty())
            return Fail(Code::InvalidArgument, "Field " + std::to_string(i + 1) + " has no name");
        if (!CountCodePoints(f.Name, &length) || f.Name.find('\0') != std::string::npos)
            return Fail(Code::InvalidArgument, "The name of field " + std::to_string(i + 1) + " is not text");
        for (std::size_t j = 0; j < i; ++j)
            if (fields[j].Name == f.Name)
                return Fail(Code::InvalidArgument, "Field '" + f.Name + "' is defined twice");
        if (f.Size < 1 || f.Size > kMaxFieldSize)
            return Fail(Code::InvalidArgument, "Field '" + f.Name + "' must hold between 1 and " +
                                                   std::to_string(kMaxFieldSize) + " characters, not " +
                                                   std::to_string(f.Size));
    }
    return TStatus::OK();
}

// ---- The store ----

struct TRecordStore::Impl {
    fs::path file;
    std::unique_ptr<Connection> conn;
    bool readOnly = false;
    std::vector<TFieldDef> fields;
    std::vector<int> keyFields;
    int blockSize = kDefaultBlockSize;

    bool descending = false;
    std::vector<TFilterTerm> terms; // empty: no filter
    std::int64_t filterCount = 0;
    bool filterStale = false; // a rebuild after a write failed; Sync retries it

    std::int64_t count = 0; // meta 'count' as last read
    std::int64_t dataVersion = 0;
    bool inBatch = false; // a Batch transaction is open

    // The order index in memory: blocks by lo, prefix[i] = records in the blocks before block i.
    bool blocksLoaded = false;
    std::vector<Block> blocks;
    std::vector<std::int64_t> prefix;

    std::string cols;       // rid, ver, sk, c0, ...
    std::string filterCols; // the same of records r, for reads through the filtered view

    // ---- Helpers ----

    TStatus Error(int rc, std::string_view what) const { return conn->Error(rc, what); }

    TStatus Rows(Query& q, std::vector<TRecord>* out, std::string_view what) {
        for (;;) {
            const int rc = q.Step();
            if (rc == SQLITE_DONE) return TStatus::OK();
            if (rc != SQLITE_ROW) return Error(rc, what);
            TRecord r;
            r.Id = q.ColumnInt(0);
            r.Version = q.ColumnInt(1);
            r.SortKey = q.ColumnBlob(2);
            r.Values.reserve(fields.size());
            for (std::size_t i = 0; i < fields.size(); ++i)
                r.Values.push_back(q.ColumnText(3 + static_cast<int>(i)));
            out->push_back(std::move(r));
        }
    }

    TStatus MetaInt(const char* key, std::int64_t* value) {
        Query q(*conn, "SELECT value FROM meta WHERE key = ?");
        q.Text(1, key);
        const int rc = q.Step();
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE ? NotOurs(file, std::string("meta '") + key + "' is gone")
                                     : Error(rc, "reading meta");
        *value = q.ColumnInt(0);
        return TStatus::OK();
    }

    TStatus DataVersion(std::int64_t* value) {
        Query q(*conn, "PRAGMA data_version");
        const int rc = q.Step();
        if (rc != SQLITE_ROW) return Error(rc, "looking for other processes' changes");
        *value = q.ColumnInt(0);
        return TStatus::OK();
    }

    void DropBlocks() {
        blocksLoaded = false;
        blocks.clear();
        prefix.clear();
    }

    TStatus LoadBlocks() {
        if (blocksLoaded) return TStatus::OK();
        std::vector<Block> loaded;
        {
            Query q(*conn, "SELECT lo, cnt FROM blocks ORDER BY lo");
            int rc;
            while ((rc = q.Step()) == SQLITE_ROW)
                loaded.push_back({q.ColumnBlob(0), std::max<std::int64_t>(0, q.ColumnInt(1))});
            if (rc != SQLITE_DONE) return Error(rc, "reading the order index");
        }
        if (loaded.empty() || !loaded.front().lo.empty())
            return Fail(Code::Corrupt, Quoted(file) + " is damaged: its order index has no first block");
        blocks = std::move(loaded);
        prefix.assign(blocks.size() + 1, 0);
        for (std::size_t i = 0; i < blocks.size(); ++i)
            prefix[i + 1] = prefix[i] + blocks[i].cnt;
        blocksLoaded = true;
        return TStatus::OK();
    }

    // The block holding the ascending position `asc` (1..total): prefix[i] < asc <= prefix[i + 1].
    std::size_t BlockOfPosition(std::int64_t asc) const {
        const auto after = std::upper_bound(prefix.begin(), prefix.end(), asc - 1);
        return static_cast<std::size_t>(after - prefix.begin()) - 1;
    }
    // The block a sort key belongs to: the greatest lo <= sk.
    std::size_t BlockOfKey(const std::string& sk) const {
        auto it = std::upper_bound(blocks.begin(), blocks.end(), sk,
                                   [](const std::string& k, const Block& b) { return k < b.lo; });
        return static_cast<std::size_t>(it - blocks.begin()) - 1;
    }

    void ApplyBlockChanges(const BlockChanges& changes) {
        if (!blocksLoaded) return;
        if (changes.reshaped) return DropBlocks();
        for (const auto& [lo, delta] : changes.deltas) {
            auto it = std::lower_bound(blocks.begin(), blocks.end(), lo,
                                       [](const Block& b, const std::string& k) { return b.lo < k; });
            if (it == blocks.end() || it->lo != lo) return DropBlocks();
            it->cnt += delta;
            for (auto i = static_cast<std::size_t>(it - blocks.begin()) + 1; i < prefix.size(); ++i)
                prefix[i] += delta;
        }
    }

    // ---- The order index inside a write transaction (the file's blocks table is the authority) ----

    TStatus BlockAt(const std::string& sk, Block* b) {
        Query q(*conn, "SELECT lo, cnt FROM blocks WHERE lo <= ? ORDER BY lo DESC LIMIT 1");
        q.Blob(1, sk);
        const int rc = q.Step();
        if (rc == SQLITE_DONE)
            return Fail(Code::Corrupt, Quoted(file) + " is damaged: its order index has no first block");
        if (rc != SQLITE_ROW) return Error(rc, "reading the order index");
        *b = {q.ColumnBlob(0), q.ColumnInt(1)};
        return TStatus::OK();
    }

    TStatus Neighbour(const std::string& lo, bool next, std::optional<Block>* b) {
        Query q(*conn, next ? "SELECT lo, cnt FROM blocks WHERE lo > ? ORDER BY lo LIMIT 1"
                            : "SELECT lo, cnt FROM blocks WHERE lo < ? ORDER BY lo DESC LIMIT 1");
        q.Blob(1, lo);
        const int rc = q.Step();
        if (rc == SQLITE_ROW)
            *b = Block{q.ColumnBlob(0), q.ColumnInt(1)};
        else if (rc == SQLITE_DONE)
            b->reset();
        else
            return Error(rc, "reading the order index");
        return TStatus::OK();
    }

    TStatus SetBlockCount(const std::string& lo, std::int64_t cnt) {
        Query q(*conn, "UPDATE blocks SET cnt = ? WHERE lo = ?");
        q.Int(1, cnt).Blob(2, lo);
        return Run(q, *conn, "writing the order index");
    }

    // The right block's records join the left one (its neighbour below), which keeps its lo.
    TStatus Merge(const Block& left, const Block& right, BlockChanges* changes) {
        Query q(*conn, "DELETE FROM blocks WHERE lo = ?");
        q.Blob(1, right.lo);
        VELMO_TRY(Run(q, *conn, "writing the order index"));
        changes->reshaped = true;
        return SetBlockCount(left.lo, left.cnt + right.cnt);
    }

    // A record with this sort key was just inserted.
    TStatus CountIn(const std::string& sk, BlockChanges* changes) {
        Block b;
        VELMO_TRY(BlockAt(sk, &b));
        ++b.cnt;
        if (b.cnt <= 2 * static_cast<std::int64_t>(blockSize)) {
            changes->deltas.emplace_back(b.lo, 1);
            return SetBlockCount(b.lo, b.cnt);
        }
        // Split at the median, so both halves start near B and take many writes to split or merge again.
        const std::int64_t half = b.cnt / 2;
        std::string lo;
        {
            Query q(*conn, "SELECT sk FROM records WHERE sk >= ? ORDER BY sk LIMIT 1 OFFSET ?");
            q.Blob(1, b.lo).Int(2, half);
            const int rc = q.Step();
            if (rc == SQLITE_DONE)
                return Fail(Code::Corrupt,
                            Quoted(file) + " is damaged: a block counts more records than it holds");
            if (rc != SQLITE_ROW) return Error(rc, "splitting a block of the order index");
            lo = q.ColumnBlob(0);
        }
        VELMO_TRY(SetBlockCount(b.lo, half));
        Query q(*conn, "INSERT INTO blocks(lo, cnt) VALUES (?, ?)");
        q.Blob(1, lo).Int(2, b.cnt - half);
        VELMO_TRY(Run(q, *conn, "splitting a block of the order index"));
        changes->reshaped = true;
        return TStatus::OK();
    }

    // A record with this sort key was just deleted.
    TStatus CountOut(const std::string& sk, BlockChanges* changes) {
        Block b;
        VELMO_TRY(BlockAt(sk, &b));
        --b.cnt;
        VELMO_TRY(SetBlockCount(b.lo, b.cnt));
        changes->deltas.emplace_back(b.lo, -1);
        // An empty block goes; small neighbours merge, so deletions do not leave a trail of tiny blocks.
        const std::int64_t small = blockSize;
        std::optional<Block> prev;
        if (!b.lo.empty()) VELMO_TRY(Neighbour(b.lo, false, &prev));
        if (prev && (b.cnt == 0 || prev->cnt + b.cnt <= small)) return Merge(*prev, b, changes);
        std::optional<Block> next;
        VELMO_TRY(Neighbour(b.lo, true, &next));
        if (next && (b.cnt == 0 || b.cnt + next->cnt <= small)) return Merge(b, *next, changes);
        return TStatus::OK();
    }

    // ---- Writes ----

    TStatus Check(const std::vector<std::string>& values, std::int64_t exceptId, std::string* sortKey) {
        if (values.size() != fields.size())
            return Fail(Code::InvalidArgument,
                        Plural(static_cast<std::int64_t>(values.size()), "value", "values") +
                            " given for the " +
                            Plural(static_cast<std::int64_t>(fields.size()), "field", "fields") + " of " +
                            Quoted(file));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TFieldDef& f = fields[i];
            std::size_t length = 0;
            if (!CountCodePoints(values[i], &length))
                return Fail(Code::InvalidArgument,
                            "Field '" + f.Name + "' is given bytes that are not UTF-8 text");
            if (length == 0 && (f.IsKey || !f.AllowNull))
                return Fail(Code::Constraint, "Field '" + f.Name + "' must not be empty");
            if (length > static_cast<std::size_t>(f.Size))
                return Fail(Code::Constraint, "Field '" + f.Name + "' holds at most " +
                                                  Plural(f.Size, "character", "characters"));
        }
        if (keyFields.empty()) return TStatus::OK();
        std::string sk = KeySortKey(values, keyFields);
        Query q(*conn, "SELECT rid FROM records WHERE sk = ?");
        q.Blob(1, sk);
        const int rc = q.Step();
        if (rc == SQLITE_ROW && q.ColumnInt(0) != exceptId) {
            std::string key;
            for (int k : keyFields)
                key += (key.empty() ? "" : ", ") + fields[k].Name + " = '" + values[k] + "'";
            return Fail(Code::Constraint, "A record with the key " + key + " already exists");
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Error(rc, "looking for the key");
        if (sortKey) *sortKey = std::move(sk);
        return TStatus::OK();
    }

    TStatus ReadOnlyError() const {
        return Fail(Code::InvalidState, Quoted(file) + " is open for reading only");
    }

    // Called with the write lock held: commits of others since the last Sync make the cached blocks
    // stale, and the write's changes must not be applied to them. The remembered version stays, so the
    // next Sync still reports those commits and refreshes the count and the filtered view. `others`
    // tells whether there were any.
    TStatus NoticeOthersInWrite(bool* others = nullptr) {
        std::int64_t version = 0;
        VELMO_TRY(DataVersion(&version));
        if (version != dataVersion) DropBlocks();
        if (others) *others = version != dataVersion;
        return TStatus::OK();
    }

    // Runs `body` in one durable write transaction and brings the caches along after the commit. Inside
    // a Batch it runs in a savepoint instead, so that a refused write leaves the batch's other writes be.
    // `position` (may be null) receives the position of the record an insert or update wrote, when it is
    // known without more work (0 otherwise).
    template <class Body> TStatus Write(std::string_view what, std::int64_t* position, Body&& body) {
        if (position) *position = 0;
        if (readOnly) return ReadOnlyError();
        if (inBatch) return WriteInBatch(what, body);
        BlockChanges changes;
        std::int64_t newCount = 0;
        {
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
                ApplyBlockChanges(changes);
                applied = true;
                if (!KeyPosition(changes.writtenKey, position).ok()) {
                    DropBlocks();
                    *position = 0;
                }
            }
            if (TStatus st = txn.Commit(what); !st.ok()) {
                if (applied) DropBlocks();
                if (position) *position = 0;
                return st;
            }
            if (!applied) ApplyBlockChanges(changes);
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

    template <class Body> TStatus WriteInBatch(std::string_view what, Body& body) {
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
        ApplyBlockChanges(changes);
        if (!terms.empty()) filterStale = true;
        return TStatus::OK();
    }

    // After a batch ended, committed or not: the caches hold what the file holds.
    void AfterBatch(bool committed) {
        inBatch = false;
        if (!committed) {
            DropBlocks();
            std::int64_t n = 0;
            if (MetaInt("count", &n).ok()) count = n;
        }
        if (!terms.empty()) filterStale = !RebuildFilter().ok();
    }

    TStatus AddToCount(std::int64_t delta) {
        Query q(*conn, "UPDATE meta SET value = value + ? WHERE key = 'count'");
        q.Int(1, delta);
        return Run(q, *conn, "counting the records");
    }

    std::string InsertSql() const {
        std::string sql = "INSERT INTO records(rid, ver, sk";
        std::string params = "?, 1, ?";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            sql += ", c" + std::to_string(i);
            params += ", ?";
        }
        return sql + ") VALUES (" + params + ")";
    }

    std::string UpdateSql() const {
        std::string sql = "UPDATE records SET ver = ver + 1, sk = ?";
        for (std::size_t i = 0; i < fields.size(); ++i)
            sql += ", c" + std::to_string(i) + " = ?";
        return sql + " WHERE rid = ? AND ver = ?";
    }

    static TStatus ConflictError() {
        return Fail(Code::Conflict, "The record was changed or deleted by another user");
    }

    // ---- Filter ----

    TStatus RebuildFilter() { return BuildFilter(terms, &filterCount); }

    // Fills the filtered view in one scan, inside a transaction so that a failure keeps the previous view.
    TStatus BuildFilter(const std::vector<TFilterTerm>& with, std::int64_t* n) {
        std::string sql =
            "INSERT INTO temp.fview(pos, rid, sk) SELECT row_number() OVER (ORDER BY sk), rid, sk"
            " FROM records WHERE ";
        for (std::size_t i = 0; i < with.size(); ++i)
            sql += (i ? " AND c" : "c") + std::to_string(with[i].Field) + OpSql(with[i].Op);
        sql += " ORDER BY sk";
        Transaction txn(*conn, inBatch);
        VELMO_TRY(txn.Begin(false, "filtering"));
        // The filtered view lives in the connection's temporary database, so it is never written to the
        // file (not even on a read-only connection). It is made when a filter first needs it, so that
        // opening a file costs nothing for it; a rolled-back transaction takes it away again, hence
        // "IF NOT EXISTS" every time rather than a flag.
        VELMO_TRY(conn->Exec("CREATE TEMP TABLE IF NOT EXISTS fview(pos INTEGER PRIMARY KEY,"
                             " rid INTEGER NOT NULL UNIQUE, sk BLOB NOT NULL UNIQUE)",
                             "filtering"));
        {
            Query clear(*conn, "DELETE FROM temp.fview");
            VELMO_TRY(Run(clear, *conn, "filtering"));
        }
        std::int64_t rows = 0;
        {
            Query fill(*conn, sql);
            for (std::size_t i = 0; i < with.size(); ++i)
                fill.Text(static_cast<int>(i) + 1,
                          with[i].Op == TFilterOp::Like ? GlobPattern(with[i].Value) : with[i].Value);
            VELMO_TRY(Run(fill, *conn, "filtering"));
            rows = sqlite3_changes64(conn->Db());
        }
        VELMO_TRY(txn.Commit("filtering"));
        *n = rows;
        filterStale = false;
        return TStatus::OK();
    }

    // ---- Reads ----

    // Up to n records from one end of the view or from a sort key on, walking up or down the sort order.
    TStatus Walk(const std::string* from, bool up, int n, std::vector<TRecord>* out) {
        out->clear();
        if (n <= 0) return TStatus::OK();
        const char* dir = up ? " ASC" : " DESC";
        std::string sql;
        if (terms.empty()) {
            sql = "SELECT " + cols + " FROM records";
            if (from) sql += up ? " WHERE sk > ?" : " WHERE sk < ?";
            sql += std::string(" ORDER BY sk") + dir + " LIMIT ?";
        } else {
            // The filtered view in its own order; CROSS JOIN keeps SQLite walking the view, not the records.
            sql = "SELECT " + filterCols + " FROM temp.fview f CROSS JOIN records r ON r.rid = f.rid";
            if (from) sql += up ? " WHERE f.sk > ?" : " WHERE f.sk < ?";
            sql += std::string(" ORDER BY f.sk") + dir + " LIMIT ?";
        }
        Query q(*conn, sql);
        int param = 1;
        if (from) q.Blob(param++, *from);
        q.Int(param, n);
        return Rows(q, out, "reading records");
    }

    TStatus ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) {
        out->clear();
        if (position < 1) {
            // Positions before the first give no record; the rest of the range still does.
            if (position <= -static_cast<std::int64_t>(n)) return TStatus::OK();
            n -= static_cast<int>(1 - position);
            position = 1;
        }
        if (n <= 0) return TStatus::OK();
        if (!terms.empty()) {
            if (position > filterCount) return TStatus::OK();
            const bool down = descending;
            Query q(*conn, "SELECT " + filterCols +
                               " FROM temp.fview f CROSS JOIN records r ON r.rid = f.rid WHERE f.pos" +
                               (down ? " <= ? ORDER BY f.pos DESC" : " >= ? ORDER BY f.pos") + " LIMIT ?");
            q.Int(1, down ? filterCount - position + 1 : position).Int(2, n);
            return Rows(q, out, "reading records");
        }
        Transaction txn(*conn, inBatch);
        VELMO_TRY(txn.Begin(false, "reading records"));
        VELMO_TRY(LoadBlocks());
        const std::int64_t total = prefix.back();
        if (position > total) return TStatus::OK();
        const std::int64_t asc = descending ? total - position + 1 : position;
        const std::size_t i = BlockOfPosition(asc);
        // The record at `asc` is found by stepping over the records of its block from the nearer end (the
        // subquery), and the rows are read on from it in view order.
        const std::int64_t k = asc - prefix[i] - 1; // records of the block before it: below 2B
        const std::int64_t above = blocks[i].cnt - 1 - k;
        const bool fromBottom = k <= above;
        const bool last = i + 1 == blocks.size();
        const char* at = "(SELECT sk FROM records WHERE sk >= ?1 ORDER BY sk LIMIT 1 OFFSET ?2)";
        if (!fromBottom && last)
            at = "(SELECT sk FROM records ORDER BY sk DESC LIMIT 1 OFFSET ?2)";
        else if (!fromBottom)
            at = "(SELECT sk FROM records WHERE sk < ?1 ORDER BY sk DESC LIMIT 1 OFFSET ?2)";
        Query q(*conn, "SELECT " + cols + " FROM records WHERE sk " + (descending ? "<= " : ">= ") + at +
                           " ORDER BY sk" + (descending ? " DESC" : "") + " LIMIT ?3");
        if (fromBottom)
            q.Blob(1, blocks[i].lo).Int(2, k);
        else if (!last)
            q.Blob(1, blocks[i + 1].lo).Int(2, above);
        else
            q.Int(2, above);
        q.Int(3, n);
        VELMO_TRY(Rows(q, out, "reading records"));
        return txn.Commit("reading records");
    }

    // The position in the unfiltered view of the current direction, 0 when the record is gone.
    TStatus SourcePosition(std::int64_t id, std::int64_t* position) {
        *position = 0;
        Transaction txn(*conn, inBatch);
        VELMO_TRY(txn.Begin(false, "finding a record"));
        std::string sk;
        {
            Query q(*conn, "SELECT sk FROM records WHERE rid = ?");
            q.Int(1, id);
            const int rc = q.Step();
            if (rc == SQLITE_DONE) return txn.Commit("finding a record");
            if (rc != SQLITE_ROW) return Error(rc, "finding a record");
            sk = q.ColumnBlob(0);
        }
        VELMO_TRY(KeyPosition(sk, position));
        return txn.Commit("finding a record");
    }

    // The position in the unfiltered view of the record with sort key `sk`, which the file holds; inside
    // a transaction the caller opened.
    TStatus KeyPosition(const std::string& sk, std::int64_t* position) {
        VELMO_TRY(LoadBlocks());
        const std::size_t i = BlockOfKey(sk);
        const bool last = i + 1 == blocks.size();
        // The records of the block below the key are counted from the end of the block the key is
        // likely nearer to; the top of the last block is the greatest key (one index seek).
        std::string top;
        if (last) {
            Query q(*conn, "SELECT max(sk) FROM records");
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return Error(rc, "finding a record");
            top = q.ColumnBlob(0);
        } else {
            top = blocks[i + 1].lo;
        }
        std::int64_t below = 0;
        if (NearerTop(blocks[i].lo, top, sk)) {
            Query q(*conn, last ? "SELECT count(*) FROM records WHERE sk >= ?"
                                : "SELECT count(*) FROM records WHERE sk >= ? AND sk < ?");
            q.Blob(1, sk);
            if (!last) q.Blob(2, top);
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return Error(rc, "finding a record");
            below = std::max<std::int64_t>(0, blocks[i].cnt - q.ColumnInt(0));
        } else {
            Query q(*conn, "SELECT count(*) FROM records WHERE sk >= ? AND sk < ?");
            q.Blob(1, blocks[i].lo).Blob(2, sk);
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return Error(rc, "finding a record");
            below = q.ColumnInt(0);
        }
        const std::int64_t asc = prefix[i] + below + 1;
        *position = descending ? prefix.back() - asc + 1 : asc;
        return TStatus::OK();
    }

    TStatus Position(std::int64_t id, std::int64_t* position) {
        if (terms.empty()) return SourcePosition(id, position);
        *position = 0;
        Query q(*conn, "SELECT pos FROM temp.fview WHERE rid = ?");
        q.Int(1, id);
        const int rc = q.Step();
        if (rc == SQLITE_ROW) {
            const std::int64_t pos = q.ColumnInt(0);
            *position = descending ? filterCount - pos + 1 : pos;
        } else if (rc != SQLITE_DONE) {
            return Error(rc, "finding a record");
        }
        return TStatus::OK();
    }

    // ---- Integrity ----

    TStatus CheckIntegrity(std::vector<std::string>* problems) {
        problems->clear();
        {
            Query q(*conn, "PRAGMA integrity_check");
            int rc;
            while ((rc = q.Step()) == SQLITE_ROW)
                if (std::string line = q.ColumnText(0); line != "ok") problems->push_back(std::move(line));
            if (rc != SQLITE_DONE) return Error(rc, "checking integrity");
        }
        Transaction txn(*conn, inBatch);
        VELMO_TRY(txn.Begin(false, "checking integrity"));
        std::vector<Block> index;
        {
            Query q(*conn, "SELECT lo, cnt FROM blocks ORDER BY lo");
            int rc;
            while ((rc = q.Step()) == SQLITE_ROW)
                index.push_back({q.ColumnBlob(0), q.ColumnInt(1)});
            if (rc != SQLITE_DONE) return Error(rc, "checking integrity");
        }
        if (index.empty() || !index.front().lo.empty())
            problems->push_back("The order index has no first block");
        std::vector<std::int64_t> held(index.size(), 0);
        std::int64_t total = 0;
        std::int64_t maxId = 0;
        std::int64_t badKeys = 0;
        std::int64_t firstBadId = 0;
        {
            // One pass in sort order: each record counts for the block it belongs to.
            Query q(*conn, "SELECT " + cols + " FROM records ORDER BY sk");
            std::size_t b = 0;
            int rc;
            while ((rc = q.Step()) == SQLITE_ROW) {
                ++total;
                const std::int64_t id = q.ColumnInt(0);
                maxId = std::max(maxId, id);
                const std::string sk = q.ColumnBlob(2);
                while (b + 1 < index.size() && index[b + 1].lo <= sk)
                    ++b;
                if (!index.empty() && index[b].lo <= sk) ++held[b];
                std::string expected;
                if (keyFields.empty()) {
                    expected = IdSortKey(id);
                } else {
                    std::vector<std::string> values(fields.size());
                    for (int k : keyFields)
                        values[k] = q.ColumnText(3 + k);
                    expected = KeySortKey(values, keyFields);
                }
                if (expected != sk && badKeys++ == 0) firstBadId = id;
            }
            if (rc != SQLITE_DONE) return Error(rc, "checking integrity");
        }
        if (badKeys)
            problems->push_back(Plural(badKeys, "record has", "records have") +
                                " a sort key that does not match its values (the first: record " +
                                std::to_string(firstBadId) + ")");
        std::int64_t counted = 0, nextId = 0;
        VELMO_TRY(MetaInt("count", &counted));
        VELMO_TRY(MetaInt("next_id", &nextId));
        if (counted != total)
            problems->push_back("The file counts " + Plural(counted, "record", "records") + " but holds " +
                                std::to_string(total));
        if (nextId <= maxId)
            problems->push_back("The next record id " + std::to_string(nextId) + " is already taken");
        for (std::size_t b = 0; b < index.size(); ++b)
            if (index[b].cnt != held[b])
                problems->push_back("Block " + std::to_string(b + 1) + " of " + std::to_string(index.size()) +
                                    " of the order index counts " +
                                    Plural(index[b].cnt, "record", "records") + " but holds " +
                                    std::to_string(held[b]));
        return txn.Commit("checking integrity");
    }
};

// ---- TRecordStore ----

TRecordStore::TRecordStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TRecordStore::~TRecordStore() = default;

TStatus TRecordStore::Open(const fs::path& file, bool readOnly, std::unique_ptr<TRecordStore>* store) {
    store->reset();
    Definition def;
    Examined examined;
    // One connection, examined before anything is written (see ExamineFile): opening the file a second
    // time would set up its write-ahead log index again, which costs more than the rest of opening.
    VELMO_TRY(ExamineFile(file, &def, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, &examined));
    std::unique_ptr<Connection> conn = std::move(examined.conn);
    if (def.kind != FileKind::Data)
        return Fail(Code::Corrupt, Quoted(file) + " is a schema file, which holds no records");
    if (!readOnly) {
        // Only now that the file is known to be ours may anything be written to it. Closing the last
        // connection checkpoints the log into the file and removes it again, as usual.
        if (sqlite3_db_config(conn->Db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr) != SQLITE_OK)
            return conn->Error(SQLITE_ERROR, "opening");
        {
            Query q(*conn, "PRAGMA journal_mode = WAL");
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return conn->Error(rc, "opening");
            if (q.ColumnText(0) != "wal")
                return Fail(Code::IOError, Quoted(file) + " cannot be shared: WAL mode is not available");
        }
        VELMO_TRY(conn->Exec("PRAGMA synchronous = FULL", "opening"));
    }
    // SQLite's page cache is per connection and would grow to 2 MiB on any file larger than that; the
    // B-tree pages a read or write walks through (the upper levels of the records table, of the sort key
    // index and of the order index) fit in far less, and the rest comes from the operating system's cache.
    VELMO_TRY(conn->Exec("PRAGMA cache_size = -" + std::to_string(kPageCacheKiB), "opening"));
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->readOnly = readOnly;
    impl->fields = std::move(def.fields);
    for (std::size_t i = 0; i < impl->fields.size(); ++i)
        if (impl->fields[i].IsKey) impl->keyFields.push_back(static_cast<int>(i));
    impl->cols = "rid, ver, sk";
    impl->filterCols = "r.rid, r.ver, r.sk";
    for (std::size_t i = 0; i < impl->fields.size(); ++i) {
        impl->cols += ", c" + std::to_string(i);
        impl->filterCols += ", r.c" + std::to_string(i);
    }
    impl->conn = std::move(conn);
    impl->count = def.count;
    impl->dataVersion = examined.dataVersion;
    store->reset(new TRecordStore(std::move(impl)));
    return TStatus::OK();
}

TStatus TRecordStore::Create(const fs::path& file, const std::vector<TFieldDef>& fields,
                             std::unique_ptr<TRecordStore>* store) {
    store->reset();
    VELMO_TRY(ValidateFieldDefs(fields));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec)))
        return Fail(Code::InvalidArgument, Quoted(file) + " already exists");
    VELMO_TRY(BuildFile(file, FileKind::Data, fields, false));
    return Open(file, false, store);
}

TStatus TRecordStore::ReadDefinitions(const fs::path& file, std::vector<TFieldDef>* fields) {
    Definition def;
    VELMO_TRY(ExamineFile(file, &def));
    *fields = std::move(def.fields);
    return TStatus::OK();
}

TStatus TRecordStore::WriteSchemaFile(const fs::path& file, const std::vector<TFieldDef>& fields) {
    VELMO_TRY(ValidateFieldDefs(fields));
    Definition def;
    const TStatus found = ExamineFile(file, &def);
    if (found.code() == Code::NotFound) return BuildFile(file, FileKind::Schema, fields, false);
    if (found.code() == Code::Corrupt)
        return Fail(Code::InvalidArgument,
                    "A schema file does not replace " + Quoted(file) + ": " + found.Message());
    VELMO_TRY(found);
    if (def.kind == FileKind::Data)
        return Fail(Code::InvalidArgument,
                    Quoted(file) + " is a data file with records; a schema file does not replace it");
    return BuildFile(file, FileKind::Schema, fields, true);
}

const fs::path& TRecordStore::File() const {
    return impl_->file;
}
const std::vector<TFieldDef>& TRecordStore::Fields() const {
    return impl_->fields;
}

int TRecordStore::FieldIndex(const std::string& name) const {
    for (std::size_t i = 0; i < impl_->fields.size(); ++i)
        if (impl_->fields[i].Name == name) return static_cast<int>(i);
    return -1;
}

void TRecordStore::SetDescending(bool descending) {
    impl_->descending = descending;
}
bool TRecordStore::Descending() const {
    return impl_->descending;
}

void TRecordStore::SetBlockSize(int size) {
    impl_->blockSize = std::max(1, size);
}

TStatus TRecordStore::SetFilter(std::vector<TFilterTerm> terms) {
    for (const TFilterTerm& t : terms) {
        if (t.Field < 0 || static_cast<std::size_t>(t.Field) >= impl_->fields.size())
            return Fail(Code::InvalidArgument,
                        "A filter names field " + std::to_string(t.Field) + " of " +
                            Plural(static_cast<std::int64_t>(impl_->fields.size()), "field", "fields"));
        if (!OpSql(t.Op)) return Fail(Code::InvalidArgument, "A filter has an unknown comparison");
    }
    if (terms.empty()) {
        impl_->terms.clear();
        impl_->filterCount = 0;
        impl_->filterStale = false;
        return impl_->conn->Exec("DROP TABLE IF EXISTS temp.fview", "clearing the filter");
    }
    std::int64_t n = 0;
    VELMO_TRY(impl_->BuildFilter(terms, &n));
    impl_->terms = std::move(terms);
    impl_->filterCount = n;
    return TStatus::OK();
}

bool TRecordStore::Filtered() const {
    return !impl_->terms.empty();
}

TStatus TRecordStore::Sync(bool* changed) {
    Impl& s = *impl_;
    if (changed) *changed = false;
    bool others = false;
    // This runs before every reporting move, and mostly nothing changed: one statement, so one short read
    // transaction, answers that.
    std::int64_t version = 0;
    VELMO_TRY(s.DataVersion(&version));
    if (version != s.dataVersion) {
        // Version and count from one snapshot, so the count belongs to the version remembered.
        Transaction txn(*s.conn, s.inBatch);
        VELMO_TRY(txn.Begin(false, "looking for other processes' changes"));
        std::int64_t count = 0;
        VELMO_TRY(s.DataVersion(&version));
        VELMO_TRY(s.MetaInt("count", &count));
        VELMO_TRY(txn.Commit("looking for other processes' changes"));
        s.dataVersion = version;
        s.count = count;
        s.DropBlocks();
        others = true;
    }
    if (!s.terms.empty() && (others || s.filterStale)) VELMO_TRY(s.RebuildFilter());
    if (changed) *changed = others;
    return TStatus::OK();
}

std::int64_t TRecordStore::Count() const {
    return impl_->terms.empty() ? impl_->count : impl_->filterCount;
}
std::int64_t TRecordStore::TotalCount() const {
    return impl_->count;
}

TStatus TRecordStore::ReadAt(std::int64_t position, int n, std::vector<TRecord>* out) {
    return impl_->ReadAt(position, n, out);
}
TStatus TRecordStore::ReadFirst(int n, std::vector<TRecord>* out) {
    return impl_->Walk(nullptr, !impl_->descending, n, out);
}
TStatus TRecordStore::ReadLast(int n, std::vector<TRecord>* out) {
    return impl_->Walk(nullptr, impl_->descending, n, out);
}
TStatus TRecordStore::ReadAfter(const TRecord& from, int n, std::vector<TRecord>* out) {
    return impl_->Walk(&from.SortKey, !impl_->descending, n, out);
}
TStatus TRecordStore::ReadBefore(const TRecord& from, int n, std::vector<TRecord>* out) {
    return impl_->Walk(&from.SortKey, impl_->descending, n, out);
}

TStatus TRecordStore::Position(const TRecord& record, std::int64_t* position) {
    return impl_->Position(record.Id, position);
}
TStatus TRecordStore::SourcePosition(const TRecord& record, std::int64_t* position) {
    return impl_->SourcePosition(record.Id, position);
}

TStatus TRecordStore::Reread(const TRecord& record, TRecord* fresh, bool* exists) {
    *exists = false;
    *fresh = TRecord();
    std::vector<TRecord> rows;
    Query q(*impl_->conn, "SELECT " + impl_->cols + " FROM records WHERE rid = ?");
    q.Int(1, record.Id);
    VELMO_TRY(impl_->Rows(q, &rows, "rereading a record"));
    if (!rows.empty()) {
        *fresh = std::move(rows.front());
        *exists = true;
    }
    return TStatus::OK();
}

TStatus TRecordStore::Validate(const std::vector<std::string>& values, std::int64_t exceptId) {
    return impl_->Check(values, exceptId, nullptr);
}

TStatus TRecordStore::Insert(const std::vector<std::string>& values, TRecord* inserted,
                             std::int64_t* position) {
    Impl& s = *impl_;
    TRecord record;
    VELMO_TRY(s.Write("inserting a record", position, [&](BlockChanges* changes) -> TStatus {
        std::string sk;
        VELMO_TRY(s.Check(values, 0, &sk));
        std::int64_t id = 0;
        VELMO_TRY(s.MetaInt("next_id", &id));
        {
            // Ids are never reused, so a stale TRecord can never name a newer record. An insert adds
            // one to both the next id and the count: one statement.
            Query q(*s.conn, "UPDATE meta SET value = value + 1 WHERE key IN ('next_id', 'count')");
            VELMO_TRY(Run(q, *s.conn, "inserting a record"));
        }
        if (s.keyFields.empty()) sk = IdSortKey(id);
        {
            Query q(*s.conn, s.InsertSql());
            q.Int(1, id).Blob(2, sk);
            for (std::size_t i = 0; i < values.size(); ++i)
                q.Text(static_cast<int>(i) + 3, values[i]);
            VELMO_TRY(Run(q, *s.conn, "inserting a record"));
        }
        changes->added = 1;
        VELMO_TRY(s.CountIn(sk, changes));
        changes->writtenId = id;
        changes->writtenKey = sk;
        record = {id, 1, std::move(sk), values};
        return TStatus::OK();
    }));
    if (inserted) *inserted = std::move(record);
    return TStatus::OK();
}

TStatus TRecordStore::Update(const TRecord& old, const std::vector<std::string>& values, TRecord* updated,
                             std::int64_t* position) {
    Impl& s = *impl_;
    TRecord record;
    VELMO_TRY(s.Write("updating a record", position, [&](BlockChanges* changes) -> TStatus {
        std::string oldSk;
        {
            Query q(*s.conn, "SELECT ver, sk FROM records WHERE rid = ?");
            q.Int(1, old.Id);
            const int rc = q.Step();
            if (rc == SQLITE_DONE) return Impl::ConflictError();
            if (rc != SQLITE_ROW) return s.Error(rc, "updating a record");
            if (q.ColumnInt(0) != old.Version) return Impl::ConflictError();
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
            if (sqlite3_changes64(s.conn->Db()) == 0) return Impl::ConflictError();
        }
        if (sk != oldSk) {
            // A changed key moves the record in the order; only a move to another block changes counts
            // (otherwise its row of the order index would be written for nothing).
            Block from, to;
            VELMO_TRY(s.BlockAt(oldSk, &from));
            VELMO_TRY(s.BlockAt(sk, &to));
            if (from.lo != to.lo) {
                VELMO_TRY(s.CountOut(oldSk, changes));
                VELMO_TRY(s.CountIn(sk, changes));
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

TStatus TRecordStore::Remove(const TRecord& record) {
    Impl& s = *impl_;
    return s.Write("deleting a record", nullptr, [&](BlockChanges* changes) -> TStatus {
        std::string sk;
        {
            Query q(*s.conn, "SELECT sk FROM records WHERE rid = ? AND ver = ?");
            q.Int(1, record.Id).Int(2, record.Version);
            const int rc = q.Step();
            if (rc == SQLITE_DONE) return Impl::ConflictError();
            if (rc != SQLITE_ROW) return s.Error(rc, "deleting a record");
            sk = q.ColumnBlob(0);
        }
        Query q(*s.conn, "DELETE FROM records WHERE rid = ?");
        q.Int(1, record.Id);
        VELMO_TRY(Run(q, *s.conn, "deleting a record"));
        VELMO_TRY(s.AddToCount(-1));
        changes->added = -1;
        return s.CountOut(sk, changes);
    });
}

TStatus TRecordStore::Batch(const std::function<TStatus()>& body) {
    Impl& s = *impl_;
    if (s.readOnly) return s.ReadOnlyError();
    if (s.inBatch)
        return Fail(Code::InvalidState, "A batch of writes to " + Quoted(s.file) + " is already running");
    const char* what = "writing a batch";
    TStatus st;
    {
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
            s.AfterBatch(false);
            throw;
        }
        if (st.ok()) st = txn.Commit(what);
        if (!st.ok()) {
            Query rollback(*s.conn, "ROLLBACK");
            rollback.Step();
        }
    }
    s.AfterBatch(st.ok());
    return st;
}

TStatus TRecordStore::CheckIntegrity(std::vector<std::string>* problems) {
    return impl_->CheckIntegrity(problems);
}

} // namespace velmo
