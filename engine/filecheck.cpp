// Examining record files; the contract is in filecheck.h.
#include "engine/filecheck.h"

#include "engine/storeerror.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace velmo::store {

namespace {

// Tells a record file from any other file, reading the header, `meta`, `fields` and the table layout:
// a few rows, never the records, so it costs the same on any number of records.
TStatus Examine(Connection& conn, Definition* def) {
    const fs::path& file = conn.File();
    // Damage and foreign layouts (a missing table or column) both mean the file is not one of ours.
    auto failed = [&](int rc, std::string_view what) -> TStatus {
        // Extended result codes keep the primary code in their low byte, so every variant of
        // damage is caught: SQLITE_CORRUPT_INDEX is 779, and 779 & 0xFF is 11, SQLITE_CORRUPT.
        const int primary = rc & 0xFF;
        // SQLITE_ERROR is what a statement naming a missing table or column gives. Other codes,
        // such as a busy or failing disk, say nothing about the contents and keep their own error.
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

    // Asked before any table is read: a SQLite database that never set an application id answers 0
    // and is turned away here.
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
    // Settled before the layout is looked at, so that a newer file is reported as newer and not as
    // foreign because its tables differ.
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
    // Checked before these tables are queried, so that the message names the missing table.
    for (const char* name : {"meta", "fields"})
        if (!hasTable(name)) return NotOurs(file, std::string("it has no table '") + name + "'");

    // Hands out the storage type beside the value, because SQLite converts on reading: the text
    // 'abc' read as a number is 0, which only the type tells from a real 0. `text` and `number`
    // may each be null.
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
    // `def` is filled as the checks go along, so after a failure it may hold only part of a
    // definition.
    def->kind = kind == "data" ? FileKind::Data : FileKind::Schema;

    def->fields.clear();
    {
        Query q(conn,
                "SELECT pos, name, type, size, is_key, allow_null, is_unicode FROM fields ORDER BY pos");
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            // Messages number fields from 1, positions start at 0: after two fields the next row
            // is "field 3" and must have pos 2.
            const std::string at = "field " + std::to_string(def->fields.size() + 1);
            // With the rows sorted by pos, this one comparison finds gaps and duplicates: 0, 1, 1
            // fails at the third row, where 2 is due.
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
            // The range is tested on the 64-bit value, before narrowing: 4294967306 would
            // otherwise become 10. A size out of range is passed to ValidateFieldDefs as 0.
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
    // A schema file holds no records, so the checks end here and `def->count` stays as the caller
    // passed it.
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
    // Comparing whole lists refuses a missing, extra, renamed or reordered column alike. Two
    // fields need five columns: rid, ver, sk, c0, c1.
    if (columns != expected)
        return NotOurs(file, "its records table has " + std::to_string(columns.size()) +
                                 " columns that do not match " +
                                 Plural(static_cast<std::int64_t>(def->fields.size()), "field", "fields"));
    // Both values must be integers of 0 or more, but only `count` is kept in `def`.
    for (const char* key : {"count", "next_id"}) {
        std::int64_t n = 0;
        VELMO_TRY(metaValue(key, &type, nullptr, &n));
        if (type != SQLITE_INTEGER || n < 0)
            return NotOurs(file, std::string("its meta '") + key + "' is no count");
        if (std::strcmp(key, "count") == 0) def->count = n;
    }
    {
        // Only the presence of the block whose `lo` is the empty blob matters; its cnt is not
        // used, though a table without that column fails here too.
        Query q(conn, "SELECT cnt FROM blocks WHERE lo = x''");
        const int rc = q.Step();
        if (rc == SQLITE_DONE) return NotOurs(file, "its order index has no first block");
        if (rc != SQLITE_ROW) return failed(rc, "reading the order index");
    }
    return TStatus::OK();
}

} // namespace

// `keep` may be null: the connection then closes on return, as it does after any failure, and
// `keep` is filled only on success.
TStatus ExamineFile(const fs::path& file, Definition* def, int flags, Examined* keep) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) return Fail(Code::NotFound, Quoted(file) + " does not exist");
    if (fs::is_directory(status)) return NotOurs(file, "it is a folder");
    std::unique_ptr<Connection> conn;
    VELMO_TRY(Connection::Open(file, flags, &conn));
    // The last connection to close a database normally copies its write-ahead log into it; this
    // stops an examination from doing so. The setting stays on the connection handed to `keep`.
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
        // Read inside the transaction, so that the version belongs to the snapshot examined.
        // SQLite's data_version can be compared only with later values from the same connection,
        // which is why the two are kept together.
        if (keep) {
            Query q(*conn, "PRAGMA data_version");
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return conn->Error(rc, "opening");
            dataVersion = q.ColumnInt(0);
        }
        VELMO_TRY(txn.Commit("opening"));
    }
    // The block above has ended the transaction, so the connection is handed over with none open.
    if (keep) {
        keep->conn = std::move(conn);
        keep->dataVersion = dataVersion;
    }
    return TStatus::OK();
}

} // namespace velmo::store
