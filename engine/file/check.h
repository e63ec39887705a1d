// Telling a record file from any other file (FORMAT.md, "What makes a file not ours").
//
// Before SQLite opens a file its header is read as a plain file, so that a file the header already
// refuses (not SQLite, truncated, foreign, of a newer format) does not get the log and index files SQLite
// makes beside a file in WAL mode. Then the file is examined by reading only, in one read transaction,
// before anything may be written to it: the header, `meta`, `fields` and the table layout, a few rows and
// never the records, so examining costs the same on any number of records. A file that fails is refused as Corrupt ("'<file>' is not a record
// file: <reason>", or "'<file>' was written by a newer version (format N)"), and neither it nor its
// write-ahead log is written to.
#pragma once

#include "engine/file/access.h"
#include "engine/file/connection.h"
#include "engine/fileformat.h"
#include "engine/recordstore.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace velmo::store {

// What a record file says about itself.
struct Definition {
    FileKind kind = FileKind::Data;
    std::vector<TFieldDef> fields;
    std::int64_t count = 0; // data files: meta 'count'
};

// What ExamineFile hands over with the connection it examined the file on.
struct Examined {
    std::unique_ptr<Connection> conn;
    std::int64_t dataVersion = 0; // PRAGMA data_version in the snapshot `Definition::count` was read in
    // A read-only connection to a file this process cannot write (access.h): its user watches `stamp`,
    // taken before the file was opened, and opens the file anew when it changed.
    bool watch = false;
    FileStamp stamp;
};

// Opens `file` (`flags`: read-only, or read-write for a store that stays open) and examines it in one read
// transaction. Nothing is written to a file before it is known to be ours, even on a read-write
// connection: SQLite writes to the file only for a write transaction, a change of the journal mode or a
// checkpoint, and the connection reads nothing but the header and a few rows of `meta`, `fields` and
// the layout here, with the checkpoint a WAL-mode file's last connection makes on closing switched off
// until the file has passed (a foreign file's write-ahead log is left for its own program). A read-only
// connection to a file this process cannot write, with nothing beside it, is opened immutable (access.h).
// Hands the connection over when `keep` is given.
TStatus ExamineFile(const fs::path& file, Definition* def, int flags = SQLITE_OPEN_READONLY,
                    Examined* keep = nullptr);

} // namespace velmo::store
