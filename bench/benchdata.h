// The benchmarks' student registers: generated once (the generator of `xdbtool generate`, seed 1) into the
// bench data folder, as engine record files and as a plain SQLite table for the baselines, and reused by
// later runs while their record counts are right.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace velmo::bench {

constexpr std::uint64_t kSeed = 1;
constexpr int kFieldCount = 7;

// The baseline table: the key as primary key of a table without rowid, so that ordered reads and key
// range reads walk one B-tree, the cheapest layout SQLite offers for them.
constexpr const char* kRawColumns = "id, gender, grade, class, name, address, remark";

// Folder of the generated files: $VELMO_BENCH_DATA, else the build folder's bench-data.
std::filesystem::path DataDir();
// students-N.XDB, the engine's record file of N records.
std::filesystem::path EngineFile(std::int64_t n);
// students-N.sqlite, the same records in the baseline table.
std::filesystem::path RawFile(std::int64_t n);

// Removes a SQLite database with its journal, log and index files.
void RemoveDatabase(const std::filesystem::path& file);
// Prints "<program>: message" and ends the process with status 1.
[[noreturn]] void Die(const std::string& message);

// The baseline's SQLite calls; each ends the process with the SQLite error when it fails.
sqlite3* RawOpen(const std::filesystem::path& file, int flags);
void RawExec(sqlite3* db, const std::string& sql);
sqlite3_stmt* RawPrepare(sqlite3* db, const std::string& sql);
// Binds the seven values of a generated row to parameters 1 to 7.
void BindRow(sqlite3_stmt* stmt, const std::vector<std::string>& row);

// Makes the engine file and the raw file of each size unless they hold that many records.
void EnsureRegisters(std::initializer_list<std::int64_t> sizes);

} // namespace velmo::bench
