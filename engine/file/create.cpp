// Creating record files; the contract is in create.h.
#include "engine/file/create.h"

#include "engine/file/connection.h"
#include "engine/storeerror.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velmo::store {

namespace {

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

} // namespace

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

} // namespace velmo::store
