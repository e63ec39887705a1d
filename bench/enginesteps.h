// What the engine benchmarks do with an engine object (IFileDataSet), the way a dataset and its grid drive
// it, on any store: a record file's name or a register's address is the access name. engine_bench runs
// them on files, server_bench on registers, each next to its own raw baseline.
#pragma once

#include "engine/filedataset.h"
#include "engine/status.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velmo::bench {

constexpr int kPage = 10;

// The student fields' names, as Variants for GetFieldValue and SetFieldValue.
const std::vector<Variant>& FieldNames();

// Turns a failed status into a skipped benchmark; answers false then, and the benchmark returns.
bool Ok(benchmark::State& state, const TStatus& st, const char* what);

// A new engine object with `accessName` opened (a failure in `st`).
std::shared_ptr<IFileDataSet> OpenEngine(const std::string& accessName, TStatus* st);

// A page of ten from the reading position, every value read as a grid reads it.
TStatus ReadPage(IFileDataSet& ds);
// GoToRecord(position); NotFound when there is no such record.
TStatus GoTo(IFileDataSet& ds, std::int64_t position);
// The current record's position (0 when it cannot be told).
std::int64_t RecordNo(IFileDataSet& ds);

// A new record's values: a generated row under a key no generated row has (ten digits never end in
// "X"), at a random place in the order of a register of n records.
std::vector<std::string> NewRecord(std::mt19937_64& rnd, std::int64_t n);
// Insert, seven SetFieldValue, Post: one durable transaction.
TStatus PostNew(IFileDataSet& ds, const std::vector<std::string>& row);
// Deletes the current record after checking that it is the one with key `key`.
TStatus DeleteCurrent(IFileDataSet& ds, const std::string& key);

// Counts the round trips to a server of the timed part of a benchmark's iterations, through a counter of
// the process's round trips (none when it is null: a file) and reports them per iteration as the
// counter "round_trips".
class TTripCount {
public:
    using TCounter = std::int64_t (*)();
    explicit TTripCount(TCounter counter) : counter_(counter) {}

    void Start() {
        if (counter_) from_ = counter_();
    }
    void Stop() {
        if (counter_) total_ += counter_() - from_;
    }
    void Report(benchmark::State& state) const;

private:
    TCounter counter_;
    std::int64_t from_ = 0, total_ = 0;
};

// The benchmark bodies over a store of n records named `accessName` (state.range(0) is n).
//
// Open to the first page of ten: create the engine object, SetAccessFile, Open, GoToRecord(1), the page,
// Close.
void OpenFirstPageSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips);
// A grid scrolling down from the middle: Next; the current record is the page's last row, so GoToRecord
// to the page's top, the page, GoToRecord back to the current record.
void NextPageSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips);
// GoToRecord to a random position and the page from there.
void GoToRandomSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips);
// A durable post of a new record (PostNew), deleted again outside the timing so that every post meets the
// same store.
void DurablePostSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips);

} // namespace velmo::bench
