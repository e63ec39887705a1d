// The record-file engine against the least raw SQLite work that answers the same question.
//
// Student registers of 10^4, 10^5 and 10^6 records are generated once (the generator of `xdbtool
// generate`, seed 1) into the bench data folder, both as engine record files and as a plain SQLite table
// for the baseline. Every engine figure goes through the engine interface (IFileDataSet) exactly as a
// dataset uses it. After the run a summary table sets engine against raw per size and says which goals
// are met. README.md has the figures and the command.
//
// The baseline talks to SQLite directly (bench/benchdata.h) to show what the engine's layers cost.
#include "engine/filedataset.h"
#include "engine/recordstore.h"
#include "engine/tool/generator.h"
#include "bench/benchdata.h"
#include "bench/benchmain.h"
#include "bench/enginesteps.h"
#include "bench/results.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace velmo;
using namespace velmo::bench;
namespace fs = std::filesystem;

constexpr std::int64_t kSizes[] = {10000, 100000, 1000000};
constexpr int kMemoryJumps = 100;

// ---- Raw SQLite baseline ----

// Reads the rows of a stepped statement as a caller would: every column copied out as text.
int RawReadRows(sqlite3_stmt* stmt, std::string* firstKey) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < kFieldCount; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            std::string value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            benchmark::DoNotOptimize(value);
            if (rows == 0 && c == 0 && firstKey) *firstKey = value;
        }
        ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
}

// ---- Open to first page of ten ----

void OpenFirstPage_Engine(benchmark::State& state) {
    OpenFirstPageSteps(state, EngineFile(state.range(0)).string(), nullptr);
}

void OpenFirstPage_Raw(benchmark::State& state) {
    const fs::path file = RawFile(state.range(0));
    const std::string sql = std::string("SELECT ") + kRawColumns + " FROM student ORDER BY id LIMIT 10";
    for (auto _ : state) {
        sqlite3* db = RawOpen(file, SQLITE_OPEN_READWRITE);
        sqlite3_stmt* stmt = RawPrepare(db, sql);
        if (RawReadRows(stmt, nullptr) != kPage) Die("short first page");
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}

// ---- Next / Prior plus the page ----

void NextPage_Engine(benchmark::State& state) {
    NextPageSteps(state, EngineFile(state.range(0)).string(), nullptr);
}

// Scrolling up: the current record moves back by one and is the page's first row.
void PriorPage_Engine(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TStatus st;
    auto ds = OpenEngine(EngineFile(n).string(), &st);
    if (!Ok(state, st, "Open")) return;
    const std::int64_t start = n / 2;
    if (!Ok(state, GoTo(*ds, start), "GoToRecord")) return;
    Variant r;
    for (auto _ : state) {
        if (!Ok(state, ds->Prior(r), "Prior")) return;
        std::int64_t pos = RecordNo(*ds);
        if (pos <= 1) {
            if (!Ok(state, GoTo(*ds, start), "GoToRecord")) return;
            pos = start;
        }
        if (!Ok(state, GoTo(*ds, pos), "GoToRecord")) return;
        if (!Ok(state, ReadPage(*ds), "page") || !Ok(state, GoTo(*ds, pos), "GoToRecord")) return;
    }
    Ok(state, ds->Close(r), "Close");
}

std::string RawKeyAt(sqlite3* db, std::int64_t offset) {
    sqlite3_stmt* stmt = RawPrepare(db, "SELECT id FROM student ORDER BY id LIMIT 1 OFFSET ?");
    sqlite3_bind_int64(stmt, 1, offset);
    std::string key;
    if (sqlite3_step(stmt) == SQLITE_ROW) key = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return key;
}

// Pages that move by one row from the middle of the file: each page is the ten rows `order` gives after
// the key the previous page started with (back to the middle at the file's end).
void StepPages_Raw(benchmark::State& state, const char* order) {
    const std::int64_t n = state.range(0);
    sqlite3* db = RawOpen(RawFile(n), SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt =
        RawPrepare(db, std::string("SELECT ") + kRawColumns + " FROM student WHERE " + order + " LIMIT 10");
    const std::string start = RawKeyAt(db, n / 2);
    std::string from = start, first;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT);
        if (RawReadRows(stmt, &first) < kPage) first = start;
        from = first;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The raw page that moved down by one: the ten rows after the previous page's first key.
void NextPage_Raw(benchmark::State& state) { StepPages_Raw(state, "id > ? ORDER BY id"); }

// Moved up by one: the ten rows before the previous page's last key, read backwards.
void PriorPage_Raw(benchmark::State& state) { StepPages_Raw(state, "id < ? ORDER BY id DESC"); }

// ---- GoToRecord to random positions plus the page ----

void GoToRandom_Engine(benchmark::State& state) {
    GoToRandomSteps(state, EngineFile(state.range(0)).string(), nullptr);
}

// For reference only: SQLite has no positions, and OFFSET steps over every row before the page.
void OffsetPage_Raw(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    sqlite3* db = RawOpen(RawFile(n), SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt =
        RawPrepare(db, std::string("SELECT ") + kRawColumns + " FROM student ORDER BY id LIMIT 10 OFFSET ?");
    std::mt19937_64 rnd(42);
    for (auto _ : state) {
        sqlite3_bind_int64(stmt, 1,
                           static_cast<std::int64_t>(rnd() % static_cast<std::uint64_t>(n - kPage + 1)));
        RawReadRows(stmt, nullptr);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// ---- Durable post of a new record ----

void DurablePost_Engine(benchmark::State& state) {
    DurablePostSteps(state, EngineFile(state.range(0)).string(), nullptr);
}

void DurablePost_Raw(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    sqlite3* db = RawOpen(RawFile(n), SQLITE_OPEN_READWRITE);
    RawExec(db, "PRAGMA journal_mode = WAL");
    RawExec(db, "PRAGMA synchronous = FULL");
    sqlite3_stmt* insert = RawPrepare(db, "INSERT INTO student VALUES (?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* remove = RawPrepare(db, "DELETE FROM student WHERE id = ?");
    std::mt19937_64 rnd(7);
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> row = NewRecord(rnd, n);
        state.ResumeTiming();
        BindRow(insert, row);
        if (sqlite3_step(insert) != SQLITE_DONE) Die(std::string("insert: ") + sqlite3_errmsg(db));
        sqlite3_reset(insert);
        state.PauseTiming();
        sqlite3_bind_text(remove, 1, row[0].data(), static_cast<int>(row[0].size()), SQLITE_TRANSIENT);
        if (sqlite3_step(remove) != SQLITE_DONE) Die(std::string("delete: ") + sqlite3_errmsg(db));
        sqlite3_reset(remove);
        state.ResumeTiming();
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    sqlite3_close(db);
}

// What showing the new record costs: after the (untimed) post, GoToRecord to its position, read the page
// from there, and come back to it.
void PageAfterPost_Engine(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TStatus st;
    auto ds = OpenEngine(EngineFile(n).string(), &st);
    if (!Ok(state, st, "Open")) return;
    std::mt19937_64 rnd(11);
    Variant r;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> row = NewRecord(rnd, n);
        if (!Ok(state, PostNew(*ds, row), "Post")) return;
        state.ResumeTiming();
        const std::int64_t pos = RecordNo(*ds);
        if (!Ok(state, GoTo(*ds, pos), "GoToRecord")) return;
        if (!Ok(state, ReadPage(*ds), "page") || !Ok(state, GoTo(*ds, pos), "GoToRecord")) return;
        state.PauseTiming();
        if (!Ok(state, DeleteCurrent(*ds, row[0]), "Delete")) return;
        state.ResumeTiming();
    }
    Ok(state, ds->Close(r), "Close");
}

// ---- Memory for positioning ----

// One moment's memory: resident pages, the file-backed part of them (code of the libraries and the like),
// the bytes malloc has handed out, and the part of those SQLite holds (page cache, schema, statements).
struct TMemory {
    std::int64_t resident = 0, shared = 0, heap = 0, sqlite = 0;
};

TMemory MemoryNow() {
    TMemory m;
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0;
    statm >> size >> m.resident >> m.shared;
    m.resident *= sysconf(_SC_PAGESIZE);
    m.shared *= sysconf(_SC_PAGESIZE);
    const struct mallinfo2 mi = mallinfo2();
    m.heap = static_cast<std::int64_t>(mi.uordblks + mi.hblkhd);
    m.sqlite = sqlite3_memory_used();
    return m;
}

// Runs in a fresh process (see PositionMemory_Engine): prints the memory before opening, after opening
// and after the jumps, four numbers each.
int MemoryProbe(const char* file, std::int64_t n) {
    RuntimeInitialize();
    RegisterFileDataSetClass();
    auto ds = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
    Variant r;
    if (!ds->SetAccessFile(Variant(String(file)), r).ok()) return 1;
    const TMemory before = MemoryNow();
    if (!ds->Open(r).ok()) return 1;
    const TMemory opened = MemoryNow();
    std::mt19937_64 rnd(5);
    for (int i = 0; i < kMemoryJumps; ++i) {
        const auto pos = static_cast<std::int64_t>(1 + rnd() % static_cast<std::uint64_t>(n - kPage + 1));
        if (!GoTo(*ds, pos).ok() || !ReadPage(*ds).ok()) return 1;
    }
    const TMemory after = MemoryNow();
    for (const TMemory& m : {before, opened, after})
        std::printf("%lld %lld %lld %lld\n", static_cast<long long>(m.resident),
                    static_cast<long long>(m.shared), static_cast<long long>(m.heap),
                    static_cast<long long>(m.sqlite));
    return ds->Close(r).ok() ? 0 : 1;
}

// A fresh process, because this one's heap already holds memory freed by earlier work that the engine
// would reuse without the resident size growing, which would hide the cost.
void PositionMemory_Engine(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TMemory m[3];
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) Die("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string file = EngineFile(n).string(), count = std::to_string(n);
        const char* argv[] = {"engine_bench", "--velmo-memory-probe", file.c_str(), count.c_str(), nullptr};
        pid_t pid = 0;
        const int rc =
            posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(got));
        close(fds[0]);
        int status = 0;
        if (rc == 0) waitpid(pid, &status, 0);
        std::istringstream in(out);
        for (TMemory& x : m)
            in >> x.resident >> x.shared >> x.heap >> x.sqlite;
        if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !in) {
            state.SkipWithError("the memory probe failed");
            return;
        }
    }
    const double growth = double(m[2].resident - m[0].resident);
    const double sqlite = double(m[2].sqlite - m[0].sqlite);
    const double engine = double(m[2].heap - m[0].heap) - sqlite;
    state.counters["rss_growth"] = growth;
    state.counters["rss_open"] = double(m[1].resident - m[0].resident);
    state.counters["file_backed"] = double(m[2].shared - m[0].shared);
    state.counters["sqlite_heap"] = sqlite;
    state.counters["engine_heap"] = engine;
    state.counters["engine_per_record"] = engine / double(n);
    state.counters["rss_per_record"] = growth / double(n);
}

// ---- Summary ----

// Prints the summary after the run.
class TSummaryReporter : public TResultReporter {
public:
    void PrintSummary() const {
        std::printf("\nSummary: real time per operation in microseconds; ratio = engine / raw\n\n");
        std::printf("%-34s %9s %12s %12s %8s  %s\n", "operation", "records", "engine", "raw", "ratio",
                    "goal");
        Ratio("open to first page of ten", "OpenFirstPage", 3.0, "<= 3x raw");
        Ratio("Next + page of ten", "NextPage", 2.0, "<= 2x raw");
        Ratio("Prior + page of ten", "PriorPage", 2.0, "<= 2x raw");
        Ratio("durable post of a new record", "DurablePost", 1.25, "<= 1.25x raw");
        Single("GoToRecord random + page", "GoToRandom_Engine", "OffsetPage_Raw");
        Single("page after a post", "PageAfterPost_Engine", nullptr);

        const TResult* small = Find("OpenFirstPage_Engine", kSizes[0]);
        const TResult* large = Find("OpenFirstPage_Engine", kSizes[2]);
        std::printf("\n");
        if (small && large) {
            const double scale = large->micros / small->micros;
            std::printf("open to first page, cost at 10^6 / cost at 10^4: %.2f (goal <= 1.3: %s)\n", scale,
                        scale <= 1.3 ? "met" : "MISSED");
        }
        if (const TResult* g = Find("GoToRandom_Engine", kSizes[2]))
            std::printf("GoToRecord random + page at 10^6: %.0f us (goal < 1000 us: %s)\n", g->micros,
                        g->micros < 1000 ? "met" : "MISSED");
        // The goal concerns what positioning costs: the engine's own memory (its objects, its record cache
        // and the order index's block counts), set apart from the total the process grew by, which also
        // holds library code paged in on first use and SQLite's page cache (bounded per connection, the
        // same on any file larger than it).
        std::printf(
            "\nMemory after opening and %d random jumps with their pages (KiB; a fresh process each):\n",
            kMemoryJumps);
        std::printf("%9s %12s %12s %12s %12s %12s %12s %12s\n", "records", "resident", "after open",
                    "file-backed", "SQLite heap", "engine heap", "engine B/rec", "total B/rec");
        for (const std::int64_t n : kSizes) {
            const TResult* m = Find("PositionMemory_Engine", n);
            if (!m) continue;
            auto c = [&](const char* name) { return m->Counter(name); };
            std::printf("%9lld %12.0f %12.0f %12.0f %12.0f %12.0f %12.3f %12.3f\n", static_cast<long long>(n),
                        c("rss_growth") / 1024, c("rss_open") / 1024, c("file_backed") / 1024,
                        c("sqlite_heap") / 1024, c("engine_heap") / 1024, c("engine_per_record"),
                        c("rss_per_record"));
        }
        if (const TResult* m = Find("PositionMemory_Engine", kSizes[2])) {
            const double perRecord = m->Counter("engine_per_record");
            std::printf(
                "engine memory for positioning at 10^6: %.3f bytes per record (goal well under 1: %s)\n",
                perRecord, perRecord < 1.0 ? "met" : "MISSED");
        }
    }

private:
    void Ratio(const char* label, const std::string& base, double goal, const char* goalText) const {
        for (const std::int64_t n : kSizes) {
            const TResult* e = Find(base + "_Engine", n);
            const TResult* r = Find(base + "_Raw", n);
            if (!e || !r) continue;
            const double ratio = e->micros / r->micros;
            std::printf("%-34s %9lld %12.1f %12.1f %8.2f  %s %s\n", label, static_cast<long long>(n),
                        e->micros, r->micros, ratio, goalText, ratio <= goal ? "met" : "MISSED");
        }
    }
    void Single(const char* label, const std::string& engine, const char* raw) const {
        for (const std::int64_t n : kSizes) {
            const TResult* e = Find(engine, n);
            if (!e) continue;
            const TResult* r = raw ? Find(raw, n) : nullptr;
            if (r)
                std::printf("%-34s %9lld %12.1f %12.1f %8s  (raw: LIMIT 10 OFFSET k, for reference)\n", label,
                            static_cast<long long>(n), e->micros, r->micros, "-");
            else
                std::printf("%-34s %9lld %12.1f %12s %8s\n", label, static_cast<long long>(n), e->micros, "-",
                            "-");
        }
    }
};

void Register() {
    RegisterAtSizes({{"OpenFirstPage_Engine", OpenFirstPage_Engine}, {"OpenFirstPage_Raw", OpenFirstPage_Raw},
                     {"NextPage_Engine", NextPage_Engine},           {"NextPage_Raw", NextPage_Raw},
                     {"PriorPage_Engine", PriorPage_Engine},         {"PriorPage_Raw", PriorPage_Raw},
                     {"GoToRandom_Engine", GoToRandom_Engine},       {"OffsetPage_Raw", OffsetPage_Raw},
                     {"DurablePost_Engine", DurablePost_Engine},     {"DurablePost_Raw", DurablePost_Raw}},
                    {kSizes[0], kSizes[1], kSizes[2]});
    // The timed part is short and the untimed post and delete around it are not: a fixed count keeps the
    // run from spending minutes on fsyncs.
    auto* after = benchmark::RegisterBenchmark("PageAfterPost_Engine", PageAfterPost_Engine)
                      ->UseRealTime()
                      ->Unit(benchmark::kMicrosecond)
                      ->Iterations(300);
    auto* memory = benchmark::RegisterBenchmark("PositionMemory_Engine", PositionMemory_Engine)
                       ->UseRealTime()
                       ->Unit(benchmark::kMillisecond)
                       ->Iterations(1);
    for (const std::int64_t n : kSizes) {
        after->Arg(n);
        memory->Arg(n);
    }
    after->ComputeStatistics("min", Min);
    memory->ComputeStatistics("min", Min);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--velmo-memory-probe") == 0)
        return MemoryProbe(argv[2], std::stoll(argv[3]));

    return RunBenchmarks<TSummaryReporter>(argc, argv, [] {
        EnsureRegisters({kSizes[0], kSizes[1], kSizes[2]});
        Register();
    });
}
