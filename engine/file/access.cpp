// Writing, reading and removed record files; the contract is in access.h.
#include "engine/file/access.h"

#include "engine/storeerror.h"
#include "engine/storeopen.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::store {

std::string WhyNotWritable(const fs::path& file) {
    // access() answers for this process's ids and the mount (EROFS), as an open for writing would.
    if (::access(file.c_str(), W_OK) != 0) return std::strerror(errno);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::string("its folder cannot be written: ") + std::strerror(errno);
    return {};
}

bool NothingBeside(const fs::path& file) {
    for (const char* companion : kRecordFileCompanions) {
        struct stat st {};
        if (::lstat((file.native() + companion).c_str(), &st) == 0 || errno != ENOENT) return false;
    }
    return true;
}

FileStamp StampOf(const fs::path& file) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    struct stat log {};
    stamp.log = ::lstat((file.native() + "-wal").c_str(), &log) == 0;
    return stamp;
}

TStatus RemovedError(const fs::path& file) {
    return Fail(Code::IOError, Quoted(file) + " was removed or replaced");
}

TStatus CheckInPlace(Connection& conn) {
    // SQLite's file layer compares the inode its path names now with the one it opened.
    int moved = 0;
    const int rc = sqlite3_file_control(conn.Db(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    if (rc != SQLITE_OK) return conn.Error(rc, "looking for the file");
    if (!moved) return TStatus::OK();
    // Best effort: a read-only connection cannot, and the refusal is the news either way.
    conn.Exec("PRAGMA wal_checkpoint(TRUNCATE)", "emptying the log").ok();
    return RemovedError(conn.File());
}

} // namespace velmo::store
