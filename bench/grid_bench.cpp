// The demo's record grid against Qt's own table view over Qt's SQL table model, on the same student records.
//
// Ours: the demo's main form (Form1: the record grid and the navigator over the dataset, from its stored
// description) on a copy of the bench register of N records. Theirs: a QTableView over a QSqlTableModel of
// the baseline table (sorted by key), ten rows of seven columns in a view of the grid's size. Both run on
// Qt's offscreen platform in one process, and every figure includes painting: after the operation one pass
// of the event loop paints what changed, as it would on a screen.
//
//   Step      ours: the navigator's Next with the current record in the last row, so the page moves by one
//             record; theirs: the current index moves to the next row and the view scrolls by one row
//   Open      ours: create Form1 (the file opens while it loads), show it, its first paint, free it;
//             theirs: open the database, select, show the view, its first paint, free it
//   Jump      ours: the engine goes to a random record and the data source shows it (the grid re-anchors
//             its page); theirs: the current index goes to that row, which the model must fetch first
//
// After the run a summary sets ours against theirs and says which goals are met. README.md has the figures
// and the command. This file talks to Qt directly for the baseline; the suite's side goes through its own
// components only.
#include "app/Unit1.h"
#include "bench/benchdata.h"
#include "bench/results.h"
#include "engine/filedataset.h"
#include "platform/core/paths.h"
#include "platform/ui/forms.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace velmo;
using namespace velmo::bench;
namespace fs = std::filesystem;

constexpr std::int64_t kSizes[] = {10000, 1000000};
constexpr int kRows = 10;

// The data root under which the demo's stored file name ("C:\Corbel\Brindle\學生基本資料.XDB") finds a
// copy of the register of `n` records. The copy is made once; the benchmark only reads it.
fs::path DemoRoot(std::int64_t n) {
    const fs::path root = DataDir() / ("demo-root-" + std::to_string(n));
    const fs::path file = root / "C" / "Corbel" / "Brindle" / "學生基本資料.XDB";
    std::error_code ec;
    if (!fs::exists(file) || fs::file_size(file) != fs::file_size(EngineFile(n))) {
        fs::create_directories(file.parent_path());
        RemoveDatabase(file);
        fs::copy_file(EngineFile(n), file, fs::copy_options::overwrite_existing);
    }
    return root;
}

// One pass of the event loop: what changed is painted.
void Paint() {
    Application->ProcessMessages();
}

// ---- Ours ----

// The demo form on the register of `n` records, shown.
std::unique_ptr<TForm1> OpenDemo(std::int64_t n) {
    SetDataRoot(DemoRoot(n));
    auto form = std::make_unique<TForm1>(nullptr);
    form->Show();
    Paint();
    return form;
}

void ClickNext(TForm1& form) {
    form.VelmoDBNavigator1->Button(nbNext)->Click();
}

void Step_Ours(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto form = OpenDemo(n);
    // From the first record, nine steps put the current record in the last row; from there every Next
    // moves the page by one record.
    auto rewind = [&] {
        form->VelmoDBNavigator1->Button(nbFirst)->Click();
        for (int i = 1; i < kRows; ++i)
            ClickNext(*form);
        Paint();
    };
    rewind();
    const IFileDataSetPtr& engine = form->VelmoDataSet1->Engine();
    for (auto _ : state) {
        if (engine.GetRecordNo().ToInteger() >= n) {
            state.PauseTiming();
            rewind();
            state.ResumeTiming();
        }
        ClickNext(*form);
        Paint();
    }
}

void Open_Ours(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    DemoRoot(n);
    for (auto _ : state) {
        auto form = OpenDemo(n);
        benchmark::DoNotOptimize(form.get());
        form.reset();
    }
}

void Jump_Ours(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    auto form = OpenDemo(n);
    std::mt19937_64 rnd(7);
    const IFileDataSetPtr& engine = form->VelmoDataSet1->Engine();
    for (auto _ : state) {
        const Integer k = static_cast<Integer>(1 + rnd() % static_cast<std::uint64_t>(n));
        engine.GoToRecord(Variant(k));
        form->VelmoDataSource1->ResetGridPages();
        form->VelmoDataSource1->RefreshControls();
        Paint();
    }
}

// ---- Theirs: QTableView over QSqlTableModel ----

class TQtTable {
public:
    explicit TQtTable(std::int64_t n) : connection_("bench-" + std::to_string(n)) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", QString::fromStdString(connection_));
        db.setDatabaseName(QString::fromStdString(RawFile(n).string()));
        if (!db.open()) Die("QSQLITE: " + db.lastError().text().toStdString());
        model_ = std::make_unique<QSqlTableModel>(nullptr, db);
        model_->setTable("student");
        model_->setSort(0, Qt::AscendingOrder);
        if (!model_->select()) Die("QSqlTableModel: " + model_->lastError().text().toStdString());
        view_ = std::make_unique<QTableView>();
        view_->setModel(model_.get());
        view_->verticalHeader()->setDefaultSectionSize(25);
        view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // The grid's size: a title row and ten rows of 25 pixels.
        view_->resize(855, view_->horizontalHeader()->sizeHint().height() + kRows * 25 +
                               2 * view_->frameWidth() + view_->horizontalScrollBar()->sizeHint().height());
        view_->show();
        Paint();
    }
    ~TQtTable() {
        view_.reset();
        model_.reset();
        QSqlDatabase::removeDatabase(QString::fromStdString(connection_));
    }
    // Makes `row` current; the view scrolls it into sight (fetching rows up to it first) and paints.
    void GoTo(int row) {
        while (row >= model_->rowCount() && model_->canFetchMore())
            model_->fetchMore();
        view_->setCurrentIndex(model_->index(row, 0));
        Paint();
    }
    int Current() const { return view_->currentIndex().row(); }

private:
    std::string connection_;
    std::unique_ptr<QSqlTableModel> model_;
    std::unique_ptr<QTableView> view_;
};

void Step_Qt(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    TQtTable table(n);
    table.GoTo(kRows - 1);
    for (auto _ : state) {
        if (table.Current() + 1 >= n) {
            state.PauseTiming();
            table.GoTo(0);
            table.GoTo(kRows - 1);
            state.ResumeTiming();
        }
        table.GoTo(table.Current() + 1);
    }
}

void Open_Qt(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        TQtTable table(n);
        benchmark::DoNotOptimize(&table);
    }
}

void Jump_Qt(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::mt19937_64 rnd(7);
    for (auto _ : state) {
        // A fresh model each time, outside the timing: a model that fetched a row once keeps every row
        // before it, and later jumps would measure nothing.
        state.PauseTiming();
        auto table = std::make_unique<TQtTable>(n);
        const int row = static_cast<int>(rnd() % static_cast<std::uint64_t>(n));
        state.ResumeTiming();
        table->GoTo(row);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}

// ---- Summary ----

class TSummaryReporter : public TResultReporter {
public:
    void PrintSummary() const {
        std::printf("\nSummary: real time per operation in microseconds, painting included\n\n");
        std::printf("%-26s %9s %12s %12s %8s  %s\n", "operation", "records", "grid", "Qt view", "ratio", "goal");
        Row("Next + page + paint", "Step_Ours", "Step_Qt", "<= Qt view's step");
        Row("open to first painted page", "Open_Ours", "Open_Qt", "<= Qt view's open");
        Row("random jump + page + paint", "Jump_Ours", "Jump_Qt", "(goal: <= Qt view's step)");
        for (const std::int64_t n : kSizes) {
            const TResult* jump = Find("Jump_Ours", n);
            const TResult* step = Find("Step_Qt", n);
            if (jump && step)
                std::printf("jump at %lld: %.1f us against the Qt view's step of %.1f us: %s\n",
                            static_cast<long long>(n), jump->micros, step->micros,
                            jump->micros <= step->micros ? "met" : "MISSED");
        }
        std::printf("\n");
        Flat("Next + page + paint", "Step_Ours");
        Flat("open to first painted page", "Open_Ours");
        Flat("random jump + page + paint", "Jump_Ours");
    }

private:
    void Row(const char* label, const std::string& ours, const std::string& theirs, const char* goal) const {
        for (const std::int64_t n : kSizes) {
            const TResult* a = Find(ours, n);
            const TResult* b = Find(theirs, n);
            if (!a || !b) continue;
            const double ratio = a->micros / b->micros;
            const bool sameGoal = std::string(goal).rfind("<=", 0) == 0;
            std::printf("%-26s %9lld %12.1f %12.1f %8.2f  %s%s\n", label, static_cast<long long>(n), a->micros,
                        b->micros, ratio, goal, sameGoal ? (ratio <= 1.0 ? " met" : " MISSED") : "");
        }
    }
    // The goal "flat between 10^4 and 10^6": the larger register costs at most 1.3 times the smaller.
    void Flat(const char* label, const std::string& ours) const {
        const TResult* small = Find(ours, kSizes[0]);
        const TResult* large = Find(ours, kSizes[1]);
        if (!small || !large) return;
        const double scale = large->micros / small->micros;
        std::printf("%s, cost at 10^6 / cost at 10^4: %.2f (goal <= 1.3: %s)\n", label, scale,
                    scale <= 1.3 ? "met" : "MISSED");
    }
};

void Register() {
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> entries[] = {
        {"Step_Ours", Step_Ours}, {"Step_Qt", Step_Qt}, {"Open_Ours", Open_Ours},
        {"Open_Qt", Open_Qt},     {"Jump_Ours", Jump_Ours}, {"Jump_Qt", Jump_Qt},
    };
    for (const auto& [name, fn] : entries) {
        auto* b = benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMicrosecond);
        b->ComputeStatistics("min", Min);
        for (const std::int64_t n : kSizes)
            b->Arg(n);
        // A jump of the Qt view at 10^6 takes about a second: a few are enough.
        if (std::string(name) == "Jump_Qt") b->Iterations(5);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Painting without a screen; a caller's QT_QPA_PLATFORM (xcb under Xvfb) wins.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Application->Initialize();
    EnsureRegisters({kSizes[0], kSizes[1]});
    Register();
    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    SetDataRoot({});
    return 0;
}
