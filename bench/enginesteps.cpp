/*
 * Times an engine object doing what a grid asks of it: opening a store, paging, jumping and
 * posting a record. The small helpers pass a TStatus upward, and the step functions hand it to Ok,
 * which marks the run as failed so that the step function can return. Except for the opening
 * benchmark, the engine is opened once before the loop and its current record carries over from
 * one iteration to the next. Round trips are counted between Start and Stop and reported after the
 * loop.
 */
#include "bench/enginesteps.h"

#include "bench/benchdata.h"
#include "engine/tool/generator.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace velmo::bench {

const std::vector<Variant>& FieldNames() {
    // Built once, at the first call. The order is that of the generator's fields, so index f here
    // matches value f of a generated row, and index 0 is the key that NewRecord replaces and
    // DeleteCurrent checks.
    static const std::vector<Variant> names = [] {
        std::vector<Variant> v;
        for (const TFieldDef& f : TStudentGenerator::Fields())
            v.emplace_back(String(f.Name));
        return v;
    }();
    return names;
}

bool Ok(benchmark::State& state, const TStatus& st, const char* what) {
    if (st.ok()) return true;
    // SkipWithError records the failure but does not leave the calling function, hence the false
    // answer.
    state.SkipWithError((std::string(what) + ": " + st.Message()).c_str());
    return false;
}

std::shared_ptr<IFileDataSet> OpenEngine(const std::string& accessName, TStatus* st) {
    auto ds = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
    Variant r;
    *st = ds->SetAccessFile(Variant(String(accessName)), r);
    // Open is tried only after the name was accepted. The object is returned even on failure, so
    // callers check the status before using it.
    if (st->ok()) *st = ds->Open(r);
    return ds;
}

TStatus ReadPage(IFileDataSet& ds) {
    Variant value, r;
    for (int row = 0; row < kPage; ++row) {
        for (const Variant& name : FieldNames()) {
            if (TStatus s = ds.GetFieldValue(name, value); !s.ok()) return s;
            benchmark::DoNotOptimize(value);
        }
        // Also steps after the tenth row, so the reading position has left the page's first row
        // when this returns.
        if (TStatus s = ds.StepNext(r); !s.ok()) return s;
    }
    return TStatus::OK();
}

TStatus GoTo(IFileDataSet& ds, std::int64_t position) {
    Variant r;
    TStatus s = ds.GoToRecord(Variant(static_cast<Integer>(position)), r);
    // A call can succeed and still answer something other than true; that becomes NotFound here,
    // so callers have one status to test.
    if (s.ok() && !(r == true))
        s = TStatus::Error(TStatus::Code::NotFound, "no record " + std::to_string(position));
    return s;
}

std::int64_t RecordNo(IFileDataSet& ds) {
    Variant r;
    return ds.GetRecordNo(r).ok() ? r.ToInteger() : 0;
}

std::vector<std::string> NewRecord(std::mt19937_64& rnd, std::int64_t n) {
    std::vector<std::string> row =
        TStudentGenerator(kSeed).Row(static_cast<std::uint64_t>(n) + rnd() % 1000000);
    char key[16];
    // Nine digits, zero-padded, and an X: 42 gives 000000042X, ten characters that fit the buffer
    // with their terminator.
    std::snprintf(key, sizeof key, "%09" PRIu64 "X", static_cast<std::uint64_t>(rnd() % 1000000000));
    row[0] = key;
    return row;
}

TStatus PostNew(IFileDataSet& ds, const std::vector<std::string>& row) {
    Variant r;
    if (TStatus s = ds.Insert(r); !s.ok()) return s;
    for (int f = 0; f < kFieldCount; ++f)
        if (TStatus s = ds.SetFieldValue(FieldNames()[static_cast<std::size_t>(f)],
                                         Variant(String(row[static_cast<std::size_t>(f)])), r);
            !s.ok())
            return s;
    return ds.Post(r);
}

TStatus DeleteCurrent(IFileDataSet& ds, const std::string& key) {
    Variant r;
    // Relies on Post leaving the new record current. On a different key nothing is deleted, which
    // protects the register's own records.
    if (TStatus s = ds.GetFieldValue(FieldNames()[0], r); !s.ok()) return s;
    if (r.ToString() != key)
        return TStatus::Error(TStatus::Code::NotFound, "the posted record is not current: " + r.ToString());
    return ds.Delete(r);
}

void TTripCount::Report(benchmark::State& state) const {
    // The total is divided here, so 30 trips in 10 iterations are reported as 3. Without a counter
    // nothing is set.
    if (counter_ && state.iterations() > 0)
        state.counters["round_trips"] = static_cast<double>(total_) / static_cast<double>(state.iterations());
}

void OpenFirstPageSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips) {
    TTripCount count(trips);
    Variant r;
    for (auto _ : state) {
        count.Start();
        TStatus st;
        auto ds = OpenEngine(accessName, &st);
        if (!Ok(state, st, "Open")) return;
        if (!Ok(state, GoTo(*ds, 1), "GoToRecord") || !Ok(state, ReadPage(*ds), "page")) return;
        if (!Ok(state, ds->Close(r), "Close")) return;
        count.Stop();
    }
    count.Report(state);
}

void NextPageSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips) {
    const std::int64_t n = state.range(0);
    TStatus st;
    auto ds = OpenEngine(accessName, &st);
    if (!Ok(state, st, "Open")) return;
    const std::int64_t start = n / 2;
    if (!Ok(state, GoTo(*ds, start), "GoToRecord")) return;
    TTripCount count(trips);
    Variant r;
    for (auto _ : state) {
        count.Start();
        if (!Ok(state, ds->Next(r), "Next")) return;
        std::int64_t pos = RecordNo(*ds);
        // Restarts from the middle once Next has reached the last record, so the loop can run for
        // any number of iterations.
        if (pos >= n) {
            if (!Ok(state, GoTo(*ds, start), "GoToRecord")) return;
            pos = start;
        }
        // With n = 10000 the first Next leads to 5001, the page is 4992 to 5001, and the second
        // GoTo returns to 5001. Without that return the next iteration's Next would not continue
        // from 5001. The lower bound of 1 matters for positions below ten.
        if (!Ok(state, GoTo(*ds, std::max<std::int64_t>(1, pos - kPage + 1)), "GoToRecord")) return;
        if (!Ok(state, ReadPage(*ds), "page") || !Ok(state, GoTo(*ds, pos), "GoToRecord")) return;
        count.Stop();
    }
    count.Report(state);
    Ok(state, ds->Close(r), "Close");
}

void GoToRandomSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips) {
    const std::int64_t n = state.range(0);
    TStatus st;
    auto ds = OpenEngine(accessName, &st);
    if (!Ok(state, st, "Open")) return;
    std::mt19937_64 rnd(42);
    TTripCount count(trips);
    Variant r;
    for (auto _ : state) {
        // Leaves room for a full page: with n = 10000 the positions are 1 to 9991, and the last
        // page ends at 10000. Needs n of at least kPage, or the modulus is no longer positive.
        const auto pos = static_cast<std::int64_t>(1 + rnd() % static_cast<std::uint64_t>(n - kPage + 1));
        count.Start();
        if (!Ok(state, GoTo(*ds, pos), "GoToRecord") || !Ok(state, ReadPage(*ds), "page")) return;
        count.Stop();
    }
    count.Report(state);
    Ok(state, ds->Close(r), "Close");
}

void DurablePostSteps(benchmark::State& state, const std::string& accessName, TTripCount::TCounter trips) {
    const std::int64_t n = state.range(0);
    TStatus st;
    auto ds = OpenEngine(accessName, &st);
    if (!Ok(state, st, "Open")) return;
    // A fixed seed repeats the same records in every run; the raw baseline on the server uses the
    // same seed and NewRecord too.
    std::mt19937_64 rnd(7);
    TTripCount count(trips);
    Variant r;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::string> row = NewRecord(rnd, n);
        state.ResumeTiming();
        count.Start();
        if (!Ok(state, PostNew(*ds, row), "Post")) return;
        count.Stop();
        // Stop comes before the delete, so its round trips stay out of the count just as its time
        // stays out of the timing.
        state.PauseTiming();
        if (!Ok(state, DeleteCurrent(*ds, row[0]), "Delete")) return;
        state.ResumeTiming();
    }
    count.Report(state);
    Ok(state, ds->Close(r), "Close");
}

} // namespace velmo::bench
