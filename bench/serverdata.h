// The server benchmark's data: a private PostgreSQL cluster kept in the bench data folder (pgcluster/,
// fsync on), the student registers loaded into it once from the generated record files, and the same
// records in a plain table per size for the raw baseline. Later runs start the kept cluster again and
// reuse what it holds while the record counts are right.
#pragma once

#include "tests/support/pgcluster.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velmo::bench {

// The cluster, started on first use and stopped cleanly when the process exits (std::exit included).
// A cluster that cannot be started ends the process with its reason.
const testsupport::PgCluster& BenchCluster();

// The access name of the register of n students, as a user gives it to the engine.
std::string RegisterAddress(std::int64_t n);
// The baseline's table of n students: "raw_<n>.student", `student(id text PRIMARY KEY, ...)`.
std::string RawTable(std::int64_t n);

// Loads the register and the raw table of each size unless they hold that many records (the registers
// from the engine files of benchdata.h, which must exist).
void EnsureServerRegisters(std::initializer_list<std::int64_t> sizes);

// The baseline's libpq calls; each ends the process with the server's message when it fails. Each but
// the connect is one round trip, counted in RawRoundTrips().
pg_conn* PgConnect();
void PgPrepare(pg_conn* conn, const char* name, const std::string& sql, int params);
// Runs a prepared statement with text parameters; its result is the caller's to PQclear.
pg_result* PgRun(pg_conn* conn, const char* name, const std::vector<std::string>& params);
// Runs `sql` unprepared (one round trip all the same: parse, bind and execute go together).
pg_result* PgQuery(pg_conn* conn, const std::string& sql);
std::int64_t RawRoundTrips();

} // namespace velmo::bench
