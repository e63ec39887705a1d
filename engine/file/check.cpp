// Examining record files; the contract is in check.h.
#include "engine/file/check.h"

#include "engine/fileheader.h"
#include "engine/storeerror.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace velmo::store {

namespace {

// The application id and format version a file's header gives (FORMAT.md, "Header").
TStatus CheckIdentity(const fs::path& file, std::int64_t appId, std::int64_t format) {
    if (appId != kApplicationId) {
        char text[64];
        std::snprintf(text, sizeof text, "its application id is 0x%08llX, not 0x%08llX",
                      static_cast<unsigned long long>(static_cast<std::uint32_t>(appId)),
                      static_cast<unsigned long long>(kApplicationId));
        return NotOurs(file, text);
    }
    if (format > kFormatVersion)
        return Fail(Code::Corrupt,
                    Quoted(file) + " was written by a newer version (format " + std::to_string(format) + ")");
    if (format < 1) return NotOurs(file, "format " + std::to_string(format) + " is unknown");
    return TStatus::OK();
}

// A big-endian number of `n` bytes of the header, from `at`.
std::uint64_t HeaderNumber(const std::string& header, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = v << 8 | static_cast<unsigned char>(header[at + i]);
    return v;
}

bool NonEmptyFile(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    return !ec && size > 0;
}

// Looks at the SQLite header of `file` (its first 100 bytes) before SQLite opens it: a file in WAL mode
// gets a log and an index file (-wal, -shm) beside it the moment SQLite reads it, which a file that is
// then refused must not be left with. What SQLite would refuse (no SQLite header, an impossible page
// size), a file that is cut short, and the application id and format version are judged here, with the
// messages Examine would give. While a log with commits lies beside the file (its program crashed, or
// still runs) or a rollback journal does, the header may be out of date, so only what a log cannot change
// is judged and the rest is left to SQLite.
TStatus CheckHeader(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return Fail(Code::IOError, Quoted(file) + " cannot be opened: " + ec.message());
    const bool besideLog = NonEmptyFile(file.string() + "-wal") || NonEmptyFile(file.string() + "-journal");
    // SQLite takes an empty file for an empty database, whose application id is 0.
    if (size == 0) return besideLog ? TStatus::OK() : CheckIdentity(file, 0, 0);
    TFileHeader read;
    VELMO_TRY(ReadFileHeader(file, &read));
    constexpr std::size_t kHeaderSize = 100;
    if (read.bytes.size() < kHeaderSize)
        return NotOurs(file, "file is not a database: it holds " +
                                 Plural(static_cast<std::int64_t>(read.bytes.size()), "byte", "bytes") +
                                 ", fewer than a SQLite header");
    if (read.kind != TFileHeader::TKind::Database)
        return NotOurs(file, "file is not a database: it does not begin with the SQLite header");
    const std::string& header = read.bytes;
    const std::uint64_t pageField = HeaderNumber(header, 16, 2);
    const std::uint64_t pageSize = pageField == 1 ? 65536 : pageField;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return NotOurs(file, "file is not a database: its header gives the page size " +
                                 std::to_string(pageField) + ", which SQLite does not know");
    const auto writeVersion = static_cast<unsigned char>(header[18]);
    const auto readVersion = static_cast<unsigned char>(header[19]);
    if (writeVersion < 1 || writeVersion > 2 || readVersion < 1 || readVersion > 2 || header[21] != 64 ||
        header[22] != 32 || header[23] != 32)
        return NotOurs(file, "file is not a database: its header is damaged");

    if (besideLog) return TStatus::OK();

    VELMO_TRY(CheckIdentity(file, static_cast<std::int32_t>(read.applicationId),
                            static_cast<std::int32_t>(read.userVersion)));
    // The database size in the header counts only when the change counter written with it is still the
    // file's (files of SQLite before 3.7.0 do not keep it).
    const std::uint64_t pages = HeaderNumber(header, 28, 4);
    const bool sizeKnown = pages != 0 && HeaderNumber(header, 24, 4) == HeaderNumber(header, 92, 4);
    if (sizeKnown && size < pages * pageSize)
        return NotOurs(file, "database disk image is malformed: it is cut short, " +
                                 Plural(static_cast<std::int64_t>(size), "byte", "bytes") + " of the " +
                                 std::to_string(pages * pageSize) + " its header counts");
    return TStatus::OK();
}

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
    std::int64_t format = 0;
    VELMO_TRY(pragma("PRAGMA user_version", &format));
    VELMO_TRY(CheckIdentity(file, appId, format));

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

} // namespace

TStatus ExamineFile(const fs::path& file, Definition* def, int flags, Examined* keep) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) return Fail(Code::NotFound, Quoted(file) + " does not exist");
    if (fs::is_directory(status)) return NotOurs(file, "it is a folder");
    VELMO_TRY(CheckHeader(file));
    // Before the file is opened, so that any change after it is seen.
    const FileStamp stamp = StampOf(file);
    const bool watch = (flags & SQLITE_OPEN_READONLY) && !WhyNotWritable(file).empty();
    std::unique_ptr<Connection> conn;
    VELMO_TRY(Connection::Open(file, flags, &conn, {}, watch && NothingBeside(file)));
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
        keep->watch = watch;
        keep->stamp = stamp;
    }
    return TStatus::OK();
}

} // namespace velmo::store
