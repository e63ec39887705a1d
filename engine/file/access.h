// Whether this process may write a record file, how it reads one it may not, and whether the file it has
// open is still the one its path names.
//
// Writing. A data file is in WAL mode: writing it makes a log and an index (-wal, -shm) beside it. So a
// file is written only when this process may write both the file and its folder: a file it may not
// write, a read-only mount (EROFS, which binds root too) and a folder where the log cannot be made all
// open the file for reading only (TOpenMode::AsAllowed), or are refused naming the file and the reason
// (TOpenMode::ReadWrite).
//
// Reading a file this process may not write. While a log, an index or a rollback journal lies beside it
// (a writer of another user has it open, or crashed), SQLite's own read-only handling reads the file with
// them. With nothing beside it, the file holds every commit, and it is opened immutable: SQLite then makes
// nothing beside it (it could not) and takes no locks. A user who may write the file can start writing it
// later, and an immutable connection would not see that; so a store open on such a file keeps its
// FileStamp and compares it when it looks for other processes' commits (TFileStore::Sync), and opens its
// connection anew when the file changed or a log appeared. A writer's first commit goes to its log, which
// makes it seen at the next comparison; only a checkpoint into the file between a comparison and the
// read after it (a thousand pages of commits after the log appeared) could go unseen until the next one.
//
// Removal. A file removed or renamed over while open is reported by CheckInPlace, so that nothing is
// written into a file no one will ever open again, nor read from it as if it were the file at the path.
#pragma once

#include "engine/file/connection.h"
#include "engine/status.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmo::store {

namespace fs = std::filesystem;

// Why this process cannot write `file` and make its log beside it ("its folder cannot be written:
// Permission denied", "Read-only file system"); empty when it can.
std::string WhyNotWritable(const fs::path& file);

// Whether neither a log, nor an index, nor a rollback journal lies beside `file`: then the file alone
// holds every commit.
bool NothingBeside(const fs::path& file);

// What says that a file changed without a connection's help: which file the path names, its size and
// modification time, and whether a log lies beside it.
struct FileStamp {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0; // 0: the path names no file
    std::intmax_t size = 0;
    std::int64_t modifiedNs = 0;
    bool log = false;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const fs::path& file);

// The error of a file removed or renamed over while open: "'<file>' was removed or replaced".
TStatus RemovedError(const fs::path& file);

// OK while the path of `conn`'s file still names the file it has open (one stat); RemovedError else.
// Then the log the connection keeps beside the path (SQLite leaves it there when a moved file closes)
// is emptied into the file it has open, where its commits belong: what stays at the path holds nothing
// that a file put there since could be read with. That needs no transaction open on `conn`.
TStatus CheckInPlace(Connection& conn);

} // namespace velmo::store
