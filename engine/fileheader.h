// What a file is by its first bytes, read as plain bytes without SQLite: a SQLite database (a record file
// when its header carries our application id, file/FORMAT.md "Header"), a SQLite write-ahead log or
// rollback journal, or anything else. For judging, before a file is written over, whether it holds what
// a store keeps; a name says nothing.
#pragma once

#include "engine/status.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmo {

struct TFileHeader {
    enum class TKind {
        Other,           // anything else, an empty file included
        Database,        // begins with SQLite's database header
        WriteAheadLog,   // a SQLite write-ahead log (a -wal file with frames)
        RollbackJournal, // a SQLite rollback journal (a -journal file of an unfinished transaction)
    };
    TKind kind = TKind::Other;
    // Of a database: its header's application id and user version (a record file's format version); 0
    // when the file ends before them.
    std::uint32_t applicationId = 0;
    std::uint32_t userVersion = 0;
    // The bytes read: the first 100 (a database header's size), fewer when the file is shorter.
    std::string bytes;

    // A database whose application id is ours: a data or a schema file, of any format version.
    bool RecordFile() const;
};

// Reads the first bytes of `file` (following a symbolic link) into `header`. IOError naming the file when
// it cannot be opened or read.
TStatus ReadFileHeader(const std::filesystem::path& file, TFileHeader* header);

} // namespace velmo
