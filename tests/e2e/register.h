// The student register as end-to-end tests read it: through the sqlite3 client, as any outside program can
// (the record file is a SQLite database; engine/file/FORMAT.md gives its tables).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::e2e {

// What the sqlite3 client prints for `sql` on `file`: rows of fields joined by '|', one line each.
std::string Sqlite(const std::filesystem::path& file, const std::string& sql);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The fields of one row as sqlite3 prints it, empty ones included.
std::vector<std::string> Fields(const std::string& row);

// The records in key order: record id, version and the seven fields.
std::string Records(const std::filesystem::path& file);

} // namespace velmo::e2e
