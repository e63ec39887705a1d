// Registers on a PostgreSQL server: the engine object over the server store against the least raw libpq
// work that answers the same question, on a private durable cluster (fsync on, synchronous commit on)
// reached over its Unix socket.
//
// The registers of 10^4 and 10^6 students are loaded once from the generated record files into a cluster
// kept in the bench data folder (serverdata.h), with the same records in a plain table per size for the
// baseline. The bulk import of 10^5 students into a register of 10^5 has a goal of its own (under 5 s) and
// no baseline. Every engine figure goes through the engine interface (IFileDataSet) as a dataset uses it
// (enginesteps.h: the same steps engine_bench times on files). Each figure carries the round trips of one
// operation: the engine's from the server store's connection counter, the baseline's counted here. After
// the run a summary sets engine against raw per size and says which goals are met. README.md has the
// figures and the command.
#include "bench/benchdata.h"
#include "bench/benchmain.h"
#include "bench/enginesteps.h"
#include "bench/results.h"
#include "bench/serverdata.h"
#include "engine/server/connection.h"
#include "engine/storeaddress.h"
#include "engine/storeopen.h"
#include "engine/tool/generator.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velmo;
using namespace velmo::bench;

constexpr std::int64_t kSizes[] = {10000, 1000000};
// Records imported into a register of as many.
constexpr std::int64_t kBulkSize = 100000;
// The goal for that import, in seconds.
constexpr double kBulkGoal = 5.0;

std::string Columns() {
    return std::string("SELECT ") + kRawColumns + " FROM ";
}

// Reads a page's rows as a caller would: every value copied out; answers the first row's key.
std::string RawReadRows(PGresult* result) {
    if (PQntuples(result) != kPage) Die("a raw page of " + std::to_string(PQntuples(result)) + " rows");
    std::string first;
    for (int row = 0; row < PQntuples(result); ++row)
        for (int c = 0; c < kFieldCount; ++c) {
            std::string value(PQgetvalue(result, row, c), static_cast<std::size_t>(PQgetlength(result, row, c)));
            benchmark::DoNotOptimize(value);
            if (row == 0 && c == 0) first = std::move(value);
        }
    PQclear(result);
    return first;
}

std::int64_t EngineTrips() {
    return store::PgConnection::ProcessRoundTrips();
}

// ---- Open to first page of ten ----

void OpenFirstPage_Engine(benchmark::State& state) {
    OpenFirstPageSteps(state, RegisterAddress(state.range(0)), EngineTrips);
}

// Connect, the first ten rows in key order, disconnect.
void OpenFirstPage_Raw(benchmark::State& state) {
    const std::string sql = Columns() + RawTable(state.range(0)) + " ORDER BY id LIMIT 10";
    TTripCount count(RawRoundTrips);
    for (auto _ : state) {
        count.Start();
        PGconn* conn = PgConnect();
        RawReadRows(PgQuery(conn, sql));
        PQfinish(conn);
        count.Stop();
    }
    count.Report(state);
}

// ---- Next plus the page ----

void NextPage_Engine(benchmark::State& state) {
    NextPageSteps(state, RegisterAddress(state.range(0)), EngineTrips);
}

// The page that moved down by one: the ten rows after the previous page's first key, from the middle
// (back to it at the end).
void NextPage_Raw(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    PGconn* conn = PgConnect();
    PgPrepare(conn, "next", Columns() + RawTable(n) + " WHERE id > $1 ORDER BY id LIMIT 10", 1);
    const std::string start = TStudentGenerator(kSeed).Row(static_cast<std::uint64_t>(n) / 2)[0];
    std::string from = start;
    TTripCount count(RawRoundTrips);
    for (auto _ : state) {
        count.Start();
        PGresult* page = PgRun(conn, "next", {from});
        from = PQntuples(page) < kPage ? (PQclear(page), start) : RawReadRows(page);
        count.Stop();
    }
    count.Report(state);
    PQfinish(conn);
}

// ---- GoToRecord to random positions plus the page ----

void GoToRandom_Engine(benchmark::State& state) {
    GoToRandomSteps(state, RegisterAddress(state.range(0)), EngineTrips);
}

// A page at a random place, found by its first key: what the least page read costs. (A plain table has
// no positions; OffsetPage_Raw is what finding one by position costs there.)
void KeyPage_Raw(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    PGconn* conn = PgConnect();
    PgPrepare(conn, "page", Columns() + RawTable(n) + " WHERE id >= $1 ORDER BY id LIMIT 10", 1);
    // Keys of records that have nine more after them, picked before the timing.
    std::vector<std::string> keys;
    {
        PGresult* tail = PgQuery(conn, "SELECT min(id) FROM (SELECT id FROM " + RawTable(n) +
                                           " ORDER BY id DESC LIMIT 10) t");
        const std::string limit = PQgetvalue(tail, 0, 0);
        PQclear(tail);
        const TStudentGenerator gen(kSeed);
        std::mt19937_64 rnd(42);
        while (keys.size() < 1000) {
            std::string key = gen.Row(rnd() % static_cast<std::uint64_t>(n))[0];
            if (key <= limit) keys.push_back(std::move(key));
        }
    }
    TTripCount count(RawRoundTrips);
    std::size_t i = 0;
    for (auto _ : state) {
        count.Start();
        RawReadRows(PgRun(conn, "page", {keys[i++ % keys.size()]}));
        count.Stop();
    }
    count.Report(state);
    PQfinish(conn);
}

// For reference: a position in a plain table is found by OFFSET, which steps over every row before it.
void OffsetPage_Raw(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    PGconn* conn = PgConnect();
    PgPrepare(conn, "offset", Columns() + RawTable(n) + " ORDER BY id OFFSET $1 LIMIT 10", 1);
    std::mt19937_64 rnd(42);
    TTripCount count(RawRoundTrips);
    for (auto _ : state) {
        const std::string offset = std::to_string(rnd() % static_cast<std::uint64_t>(n - kPage + 1));
        count.Start();
        RawReadRows(PgRun(conn, "offset", {offset}));
        count.Stop();
    }
    count.Report(state);
    PQfinish(conn);
}

// ---- Durable post of a new record ----

void DurablePost_Engine(benchmark::State& state) {
    DurablePostSteps(state, RegisterAddress(state.range(0)), EngineTrips);
}

// One INSERT of seven values, committed on its own (synchronous commit); deleted again outside the timing.
void DurablePost_Raw(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    PGconn* conn = PgConnect();
    PgPrepare(conn, "insert", "INSERT INTO " + RawTable(n) + " VALUES ($1, $2, $3, $4, $5, $6, $7)", 7);
    PgPrepare(conn, "delete", "DELETE FROM " + RawTable(n) + " WHERE id = $1", 1);
    std::mt19937_64 rnd(7);
    TTripCount count(RawRoundTrips);
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> row = NewRecord(rnd, n);
        state.ResumeTiming();
        count.Start();
        PQclear(PgRun(conn, "insert", row));
        count.Stop();
        state.PauseTiming();
        PQclear(PgRun(conn, "delete", {row[0]}));
        state.ResumeTiming();
    }
    count.Report(state);
    PQfinish(conn);
}

// ---- Bulk import into a register that holds records ----

void MustDo(const TStatus& st, const std::string& what) {
    if (!st.ok()) Die(what + ": " + st.Message());
}

// Students n ... 2n-1 of the generator inserted in one batch into a register of students 0 ... n-1, in
// the generator's order (keys at random places among the register's, as a CSV file of new students brings
// them): what `xdbtool import` does. The register is made anew before each iteration and removed after
// it, outside the timing.
void BulkImport_Engine(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TStoreAddress address;
    MustDo(ParseAccessName(BenchCluster().RegisterAddress("bulk-" + std::to_string(n)), &address),
           "the bulk register's address");
    const TStudentGenerator gen(kSeed);
    std::vector<std::vector<std::string>> added;
    for (std::int64_t i = n; i < 2 * n; ++i)
        added.push_back(gen.Row(static_cast<std::uint64_t>(i)));
    TTripCount count(EngineTrips);
    for (auto _ : state) {
        state.PauseTiming();
        MustDo(RemoveStore(address), "removing a bulk register left by an earlier run");
        MustDo(GenerateStudentFile(address, static_cast<std::uint64_t>(n), kSeed), "making the bulk register");
        std::unique_ptr<TRecordStore> store;
        MustDo(OpenStore(address, TOpenMode::ReadWrite, &store), "opening the bulk register");
        state.ResumeTiming();
        count.Start();
        const TStatus imported = store->Batch([&]() -> TStatus {
            for (const std::vector<std::string>& row : added)
                VELMO_TRY(store->Insert(row, nullptr));
            return TStatus::OK();
        });
        count.Stop();
        state.PauseTiming();
        MustDo(imported, "the bulk import");
        if (store->TotalCount() != 2 * n) Die("the bulk import left " + std::to_string(store->TotalCount()) + " records");
        store.reset();
        MustDo(RemoveStore(address), "removing the bulk register");
        state.ResumeTiming();
    }
    count.Report(state);
}

// ---- Summary ----

class TSummaryReporter : public TResultReporter {
public:
    void PrintSummary() const {
        std::printf("\nSummary: real time per operation in microseconds; ratio = engine / raw; round trips per "
                    "operation\n\n");
        std::printf("%-28s %9s %10s %10s %7s %7s %5s  %s\n", "operation", "records", "engine", "raw", "ratio",
                    "trips", "raw", "goal");
        Row("open to first page of ten", "OpenFirstPage_Engine", "OpenFirstPage_Raw", 2.0, 0);
        Row("Next + page of ten", "NextPage_Engine", "NextPage_Raw", 2.0, 1);
        Row("GoToRecord random + page", "GoToRandom_Engine", "KeyPage_Raw", 2.0, 2);
        Row("durable post of a record", "DurablePost_Engine", "DurablePost_Raw", 1.25, 2);
        for (const std::int64_t n : kSizes)
            if (const TResult* r = Find("OffsetPage_Raw", n))
                std::printf("%-28s %9lld %10s %10.1f  (for reference: LIMIT 10 OFFSET k)\n", "raw page at a position",
                            static_cast<long long>(n), "-", r->micros);
        if (const TResult* r = Find("BulkImport_Engine", kBulkSize)) {
            const double seconds = r->micros / 1e6;
            std::printf("%-28s %9lld %10.1f %10s %7s %7.0f %5s  < %.0f s: %.2f s %s\n", "bulk import into as many",
                        static_cast<long long>(kBulkSize), r->micros, "-", "-", r->Counter("round_trips"), "-",
                        kBulkGoal, seconds, seconds < kBulkGoal ? "met" : "MISSED");
        }
        std::printf("\n");
        for (const char* name : {"OpenFirstPage_Engine", "NextPage_Engine", "GoToRandom_Engine"}) {
            const TResult* small = Find(name, kSizes[0]);
            const TResult* large = Find(name, kSizes[1]);
            if (!small || !large) continue;
            const double scale = large->micros / small->micros;
            std::printf("%s, cost at 10^6 / cost at 10^4: %.2f (flat, goal <= 1.3: %s)\n", name, scale,
                        scale <= 1.3 ? "met" : "MISSED");
        }
    }

private:
    // One row per size: times, ratio against `goal`, and the engine's round trips against `trips` (0: no
    // goal for them).
    void Row(const char* label, const std::string& engine, const std::string& raw, double goal, int trips) const {
        for (const std::int64_t n : kSizes) {
            const TResult* e = Find(engine, n);
            const TResult* r = Find(raw, n);
            if (!e || !r) continue;
            const double ratio = e->micros / r->micros;
            const double engineTrips = e->Counter("round_trips");
            std::printf("%-28s %9lld %10.1f %10.1f %7.2f %7.2f %5.2f  <= %.2fx raw %s", label,
                        static_cast<long long>(n), e->micros, r->micros, ratio, engineTrips,
                        r->Counter("round_trips"), goal, ratio <= goal ? "met" : "MISSED");
            if (trips > 0)
                std::printf("; <= %d round trips %s", trips, engineTrips <= trips ? "met" : "MISSED");
            std::printf("\n");
        }
    }
};

void Register() {
    RegisterAtSizes({{"OpenFirstPage_Engine", OpenFirstPage_Engine},
                     {"OpenFirstPage_Raw", OpenFirstPage_Raw},
                     {"NextPage_Engine", NextPage_Engine},
                     {"NextPage_Raw", NextPage_Raw},
                     {"GoToRandom_Engine", GoToRandom_Engine},
                     {"KeyPage_Raw", KeyPage_Raw},
                     {"OffsetPage_Raw", OffsetPage_Raw},
                     {"DurablePost_Engine", DurablePost_Engine},
                     {"DurablePost_Raw", DurablePost_Raw}},
                    {kSizes[0], kSizes[1]});
    // One import per repetition: each makes its register of 10^5 anew, which takes longer than the import.
    benchmark::RegisterBenchmark("BulkImport_Engine", BulkImport_Engine)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Arg(kBulkSize)
        ->ComputeStatistics("min", Min);
}

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<TSummaryReporter>(argc, argv, [] {
        EnsureRegisters({kSizes[0], kSizes[1]});
        EnsureServerRegisters({kSizes[0], kSizes[1]});
        Register();
    });
}
