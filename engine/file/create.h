// Creating record files (FORMAT.md, "Writes" and "Header").
//
// A new file is written completely under a temporary name in the target's folder, random and created
// exclusively before SQLite opens it (engine/tempfile.h), and only then put in place, and the folder is
// synced: a crash leaves either no file under the real name or a complete one, never a half-written one.
// The finished file has the permissions SQLite gives a file it creates (0644 less the umask). A new data
// file is in WAL mode.
#pragma once

#include "engine/fileformat.h"
#include "engine/recordstore.h"

#include <filesystem>
#include <vector>

namespace velmo::store {

// Builds a complete, empty file of `kind` with `fields` (valid definitions) and puts it at `target`.
// `replace` renames it over whatever `target` is (the caller has checked that this may be replaced);
// otherwise it takes `target` only while the name is free (InvalidArgument "... already exists" when
// not).
TStatus BuildFile(const std::filesystem::path& target, FileKind kind, const std::vector<TFieldDef>& fields,
                  bool replace);

} // namespace velmo::store
