/*
 * Keeps the benchmark data on disk as two copies per size, an engine file and a plain SQLite
 * table, both generated from the same seed. EnsureRegisters counts the records of each copy and
 * rebuilds one whose count differs from the size asked for. The Raw helpers end the process
 * through Die on failure, so their callers go on without checking.
 */
#include "bench/benchdata.h"

#include "engine/recordstore.h"
#include "engine/storeopen.h"
#include "engine/tool/generator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velmo::bench {

namespace fs = std::filesystem;

fs::path DataDir() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VELMO_BENCH_DATA"); env && *env) return env;
    return VELMO_BENCH_DATA_DIR;
}
fs::path EngineFile(std::int64_t n) {
    return DataDir() / ("students-" + std::to_string(n) + ".XDB");
}
fs::path RawFile(std::int64_t n) {
    return DataDir() / ("students-" + std::to_string(n) + ".sqlite");
}

// The side files must go too, since SQLite could take a leftover -wal or -journal for the new
// database's own. A file that is not there is no error, and other failures are ignored through ec.
void RemoveDatabase(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(file.string() + suffix, ec);
}

void Die(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::exit(1);
}

sqlite3* RawOpen(const fs::path& file, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its message belongs to
        // that connection, so it is copied before the close.
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        Die(file.string() + ": " + message);
    }
    return db;
}

void RawExec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string message = err ? err : "unknown error";
        sqlite3_free(err);
        Die("SQLite: " + sql + ": " + message);
    }
}

sqlite3_stmt* RawPrepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        Die("SQLite: " + sql + ": " + sqlite3_errmsg(db));
    return stmt;
}

// Parameters count from 1, row entries from 0. SQLITE_TRANSIENT makes SQLite copy the text, which
// MakeRawFile needs: its row is a temporary, gone before sqlite3_step runs.
void BindRow(sqlite3_stmt* stmt, const std::vector<std::string>& row) {
    for (int i = 0; i < kFieldCount; ++i)
        sqlite3_bind_text(stmt, i + 1, row[static_cast<std::size_t>(i)].data(),
                          static_cast<int>(row[static_cast<std::size_t>(i)].size()), SQLITE_TRANSIENT);
}

namespace {

// Answers -1 for a missing file or an unreadable table, which matches no real size and so forces a
// rebuild. It prepares directly because RawPrepare would end the process when the table is
// missing.
std::int64_t RawCount(const fs::path& file) {
    if (!fs::exists(file)) return -1;
    sqlite3* db = RawOpen(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM student", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

void MakeRawFile(const fs::path& file, std::int64_t n) {
    RemoveDatabase(file);
    sqlite3* db = RawOpen(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The journal mode cannot switch to WAL inside a transaction, so this precedes BEGIN.
    RawExec(db, "PRAGMA journal_mode = WAL");
    RawExec(db, "CREATE TABLE student(id TEXT PRIMARY KEY NOT NULL, gender TEXT, grade TEXT, class TEXT, "
                "name TEXT, address TEXT, remark TEXT) WITHOUT ROWID");
    // One transaction spares a commit per row. If the run is cut short before COMMIT, the table is
    // left empty, and the next count sees 0 instead of n.
    RawExec(db, "BEGIN");
    sqlite3_stmt* insert = RawPrepare(db, "INSERT INTO student VALUES (?, ?, ?, ?, ?, ?, ?)");
    const TStudentGenerator gen(kSeed);
    for (std::int64_t i = 0; i < n; ++i) {
        BindRow(insert, gen.Row(static_cast<std::uint64_t>(i)));
        if (sqlite3_step(insert) != SQLITE_DONE) Die(std::string("SQLite insert: ") + sqlite3_errmsg(db));
        // A stepped statement must be reset before it accepts new bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    RawExec(db, "COMMIT");
    sqlite3_close(db);
}

std::int64_t EngineCount(const fs::path& file) {
    if (!fs::exists(file)) return -1;
    std::unique_ptr<TRecordStore> store;
    if (!OpenStore(file, TOpenMode::ReadOnly, &store).ok()) return -1;
    return store->TotalCount();
}

} // namespace

void EnsureRegisters(std::initializer_list<std::int64_t> sizes) {
    std::error_code ec;
    fs::create_directories(DataDir(), ec);
    for (const std::int64_t n : sizes) {
        const fs::path engine = EngineFile(n);
        // Only the count is compared, so after a change to kSeed or the generator the old files
        // must be deleted by hand to get new data.
        if (EngineCount(engine) != n) {
            std::fprintf(stderr, "generating %s ...\n", engine.c_str());
            RemoveDatabase(engine);
            const TStatus st = GenerateStudentFile(engine, static_cast<std::uint64_t>(n), kSeed);
            if (!st.ok()) Die(st.Message());
        }
        const fs::path raw = RawFile(n);
        if (RawCount(raw) != n) {
            std::fprintf(stderr, "generating %s ...\n", raw.c_str());
            MakeRawFile(raw, n);
        }
    }
}

} // namespace velmo::bench
