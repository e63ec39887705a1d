/*
 * Fills a PostgreSQL cluster with the same student rows in two forms, an engine register and a
 * plain table per size, and gives the raw baseline its libpq calls. EnsureServerRegisters compares
 * each side's row count with the size asked for and rebuilds only a side that differs. All of it
 * reaches the server through BenchCluster(), whose first call starts it. PgPrepare, PgRun and
 * PgQuery pass their results through Checked, which adds to one shared counter; the loading code
 * bypasses it, so loading is not counted.
 */
#include "bench/serverdata.h"

#include "bench/benchdata.h"
#include "engine/recordstore.h"
#include "engine/storeaddress.h"
#include "engine/storeopen.h"
#include "engine/tool/generator.h"

#include <cstdio>
#include <libpq-fe.h>
#include <memory>

namespace velmo::bench {

namespace {

std::string RegisterName(std::int64_t n) {
    return "students-" + std::to_string(n);
}

// A register that cannot be addressed or opened gives -1, which matches no real size, so the
// caller loads it.
std::int64_t RegisterCount(std::int64_t n) {
    TStoreAddress address;
    std::unique_ptr<TRecordStore> store;
    if (!ParseAccessName(RegisterAddress(n), &address).ok() ||
        !OpenStore(address, TOpenMode::ReadOnly, &store).ok())
        return -1;
    return store->TotalCount();
}

// Removes a register left with a wrong count (a run killed between a post and its delete) as engine/server/SERVER.md
// lays it out: its schema and its row in the catalog.
void DropRegister(std::int64_t n) {
    const testsupport::PgCluster& cluster = BenchCluster();
    // to_regclass yields NULL for a missing table instead of an error, so the SELECT below runs
    // only when the catalog exists.
    if (cluster.Query("SELECT to_regclass('velmo.registers') IS NULL") == "t") return; // no register yet
    const std::string id = cluster.Query("SELECT id FROM velmo.registers WHERE name = '" + RegisterName(n) + "'");
    if (!id.empty())
        cluster.Query("DROP SCHEMA velmo_r" + id + " CASCADE; DELETE FROM velmo.registers WHERE id = " + id);
}

// The engine file's records copied into a new register in one batch, in key order.
void LoadRegister(std::int64_t n) {
    std::unique_ptr<TRecordStore> file, server;
    TStoreAddress address;
    TStatus st = OpenStore(EngineFile(n), TOpenMode::ReadOnly, &file);
    if (st.ok()) st = ParseAccessName(RegisterAddress(n), &address);
    if (st.ok()) st = CreateStore(address, file->Fields(), &server);
    // Each step runs only if the one before succeeded, so st still holds the first error when it
    // is reported below.
    if (st.ok())
        st = server->Batch([&]() -> TStatus {
            std::vector<TRecord> chunk;
            TRecord inserted;
            VELMO_TRY(file->ReadFirst(4096, &chunk));
            while (!chunk.empty()) {
                for (const TRecord& record : chunk)
                    VELMO_TRY(server->Insert(record.Values, &inserted));
                // A copy, because ReadAfter refills the vector this record sits in. With 10000
                // records the chunks hold 4096, 4096 and 1808, and an empty one ends the loop.
                const TRecord last = chunk.back();
                VELMO_TRY(file->ReadAfter(last, 4096, &chunk));
            }
            return TStatus::OK();
        });
    if (!st.ok()) Die("loading " + RegisterName(n) + ": " + st.Message());
}

std::int64_t RawCount(std::int64_t n) {
    try {
        return std::stoll(BenchCluster().Query("SELECT count(*) FROM " + RawTable(n)));
    } catch (const testsupport::EPgClusterError&) {
        return -1; // no such table yet
    }
}

// A value in COPY's text format.
void AppendCopyText(const std::string& value, std::string* line) {
    for (const char c : value) {
        switch (c) {
        case '\\': *line += "\\\\"; break;
        case '\t': *line += "\\t"; break;
        case '\n': *line += "\\n"; break;
        case '\r': *line += "\\r"; break;
        default: *line += c;
        }
    }
}

// The generated rows (the engine files hold the same) into a new plain table, with one COPY.
void LoadRawTable(std::int64_t n) {
    const std::string schema = "raw_" + std::to_string(n);
    BenchCluster().Query("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                         "; CREATE TABLE " + RawTable(n) +
                         "(id text PRIMARY KEY, gender text, grade text, class text, name text, address text, "
                         "remark text)");
    pg_conn* conn = PgConnect();
    PGresult* started = PQexec(conn, ("COPY " + RawTable(n) + " FROM STDIN").c_str());
    if (PQresultStatus(started) != PGRES_COPY_IN) Die(std::string("COPY: ") + PQerrorMessage(conn));
    PQclear(started);
    const TStudentGenerator gen(kSeed);
    std::string lines;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::vector<std::string> row = gen.Row(static_cast<std::uint64_t>(i));
        // The COPY names no columns, so the fields must come in the order of the CREATE TABLE.
        for (int c = 0; c < kFieldCount; ++c) {
            if (c > 0) lines += '\t';
            AppendCopyText(row[static_cast<std::size_t>(c)], &lines);
        }
        lines += '\n';
        // Sends about 1 MiB at a time to keep the buffer small; the test for the last row flushes
        // what remains. With n = 0 nothing is sent and the table stays empty.
        if (lines.size() > (1 << 20) || i + 1 == n) {
            if (PQputCopyData(conn, lines.data(), static_cast<int>(lines.size())) != 1)
                Die(std::string("COPY: ") + PQerrorMessage(conn));
            lines.clear();
        }
    }
    if (PQputCopyEnd(conn, nullptr) != 1) Die(std::string("COPY: ") + PQerrorMessage(conn));
    // The outcome of the whole COPY arrives only here, so a row the server rejects, such as a
    // duplicate id, shows up at this point.
    PGresult* done = PQgetResult(conn);
    if (PQresultStatus(done) != PGRES_COMMAND_OK) Die(std::string("COPY: ") + PQresultErrorMessage(done));
    PQclear(done);
    PQfinish(conn);
}

} // namespace

const testsupport::PgCluster& BenchCluster() {
    // Initialised once, on the first call. The cluster object is built inside the try so that a
    // failed start reaches Die, and being static it outlives the lambda, which keeps the returned
    // pointer valid.
    static const testsupport::PgCluster* cluster = [] {
        try {
            // A static: its destructor runs at exit and stops the server.
            static const testsupport::PgCluster kept(
                testsupport::PgCluster::Options{.durable = true, .kept = DataDir() / "pgcluster"});
            return &kept;
        } catch (const testsupport::EPgClusterError& e) {
            Die(std::string("cannot start the benchmark's cluster: ") + e.what());
        }
    }();
    return *cluster;
}

std::string RegisterAddress(std::int64_t n) {
    return BenchCluster().RegisterAddress(RegisterName(n));
}

std::string RawTable(std::int64_t n) {
    return "raw_" + std::to_string(n) + ".student";
}

void EnsureServerRegisters(std::initializer_list<std::int64_t> sizes) {
    bool loaded = false;
    for (const std::int64_t n : sizes) {
        // A partial load is caught by its count: 900 records where 1000 are wanted means drop and
        // load again.
        if (RegisterCount(n) != n) {
            std::fprintf(stderr, "loading register %s ...\n", RegisterName(n).c_str());
            DropRegister(n);
            LoadRegister(n);
            loaded = true;
        }
        if (RawCount(n) != n) {
            std::fprintf(stderr, "loading table %s ...\n", RawTable(n).c_str());
            LoadRawTable(n);
            loaded = true;
        }
    }
    // Fresh statistics and visibility maps for both sides, as a server that has run a while has them.
    if (loaded) BenchCluster().Query("VACUUM ANALYZE");
}

namespace {

// Never reset, so the cost of a piece of work is the difference between two readings. It is a
// plain integer without locking, so counted calls belong on one thread.
std::int64_t rawRoundTrips = 0;

// Hands the same result back, still owned by the caller, so that a libpq call can be wrapped in
// place. Both success codes are needed: one for statements that return rows, the other for a
// prepare or a command without rows.
pg_result* Checked(pg_result* result, const std::string& what) {
    ++rawRoundTrips;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Die(what + ": " + PQresultErrorMessage(result));
    return result;
}

} // namespace

std::int64_t RawRoundTrips() {
    return rawRoundTrips;
}

// The caller owns the connection and closes it with PQfinish.
pg_conn* PgConnect() {
    pg_conn* conn = PQconnectdb(BenchCluster().ConnectionString().c_str());
    if (PQstatus(conn) != CONNECTION_OK) Die(std::string("connect: ") + PQerrorMessage(conn));
    return conn;
}

// No parameter types are given, so the server infers them from the statement.
void PgPrepare(pg_conn* conn, const char* name, const std::string& sql, int params) {
    PQclear(Checked(PQprepare(conn, name, sql.c_str(), params, nullptr), sql));
}

pg_result* PgRun(pg_conn* conn, const char* name, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    // Only pointers are kept, so params must stay unchanged until the blocking call below returns.
    // An empty string is sent as empty text, not as NULL.
    for (const std::string& p : params)
        values.push_back(p.c_str());
    return Checked(PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
                   name);
}

// PQexecParams accepts a single statement per call, unlike PQexec, so sql cannot be a list
// separated by semicolons.
pg_result* PgQuery(pg_conn* conn, const std::string& sql) {
    return Checked(PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0), sql);
}

} // namespace velmo::bench
