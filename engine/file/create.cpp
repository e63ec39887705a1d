// Creating record files; the contract is in create.h.
#include "engine/file/create.h"

#include "engine/file/connection.h"
#include "engine/storeerror.h"
#include "engine/tempfile.h"

#include <memory>
#include <string>
#include <system_error>

namespace velmo::store {

namespace {

// The permission bits SQLite gives a database file it creates (SQLITE_DEFAULT_FILE_PERMISSIONS): the
// temporary file is made with them, so that the finished file has what SQLite would have given it.
constexpr mode_t kDatabaseFileMode = 0644;

// Removes what SQLite made beside the temporary file: after a failure its log or journal, which would
// otherwise lie about under a name no one will look for.
class SideFiles {
public:
    explicit SideFiles(const fs::path& file) : file_(file) {}
    ~SideFiles() {
        std::error_code ec;
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            fs::remove(file_.string() + suffix, ec);
    }
    SideFiles(const SideFiles&) = delete;
    SideFiles& operator=(const SideFiles&) = delete;

private:
    fs::path file_;
};

std::string CreateRecordsSql(std::size_t fieldCount) {
    std::string sql = "CREATE TABLE records(rid INTEGER PRIMARY KEY, ver INTEGER NOT NULL, sk BLOB NOT NULL";
    for (std::size_t i = 0; i < fieldCount; ++i)
        sql += ", c" + std::to_string(i) + " TEXT";
    return sql + ")";
}

// Writes a complete file of the kind into `path` (an empty file) that will become `target`, which its
// messages name. SQLite opens it by name, without creating it and without following a link: what was
// created exclusively is what gets written.
TStatus WriteNewFile(const fs::path& path, const fs::path& target, FileKind kind,
                     const std::vector<TFieldDef>& fields) {
    std::unique_ptr<Connection> conn;
    VELMO_TRY(Connection::Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, &conn, target));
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
    VELMO_TRY(txn.Commit(what));
    if (kind != FileKind::Data) return TStatus::OK();
    // Closing the connection would copy the log into the file, but a copy that fails there goes
    // unreported, and the file is put in place without its log: it must hold everything by itself first.
    int logFrames = 0, copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn->Db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    return rc == SQLITE_OK ? TStatus::OK() : conn->Error(rc, what);
}

} // namespace

// Builds the file under a temporary name in the target's folder and puts it in place: a crash leaves
// either no file or a complete one. `replace` renames over the target; otherwise it takes the name only
// if the name is still free.
TStatus BuildFile(const fs::path& target, FileKind kind, const std::vector<TFieldDef>& fields, bool replace) {
    std::unique_ptr<TTempFile> temp;
    VELMO_TRY(TTempFile::Create(target, kDatabaseFileMode, &temp));
    // SQLite writes and syncs the file through descriptors of its own.
    temp->Close();
    {
        const SideFiles sideFiles(temp->Path());
        VELMO_TRY(WriteNewFile(temp->Path(), target, kind, fields));
    }
    return replace ? temp->Replace() : temp->Claim();
}

} // namespace velmo::store
