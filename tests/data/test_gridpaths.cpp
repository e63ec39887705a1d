// The data source's paths to its grids, seen by a fake grid class that registers dispatch rules and logs
// every call it receives: the state branches, the move notices, page resets, cell syncing, the collect.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"

namespace velmo::testing {

// A grid as the data source sees it: served by the rules its class registers, logging each call as
// "<call> <Name> <detail>".
class TFakeGrid : public TComponent {
    // Together with VELMO_DEFINE_CLASS further down, this gives the type a class identity of its
    // own, which RegisterFakeGrid uses as the key for the rules.
    VELMO_CLASS(TFakeGrid, TComponent)

public:
    explicit TFakeGrid(TComponent* owner) : TComponent(owner) {}
    // Called here while link_ and this class's overrides still exist; once the base destructor
    // runs, both are gone.
    ~TFakeGrid() override { BeginDestroy(); }

    // The old link is dropped before the new one is made, even when the same source is given
    // again, so the grid hangs on one source at most.
    void SetDataSource(TVelmoDataSource* source) {
        link_.Unlink();
        link_.Link(source);
    }
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // Any component's removal may arrive here, so the link is told which one it was and can
        // let go of its source.
        if (operation == opRemove) link_.RemovalOf(component);
    }
    // Needs log to be set, so AddGrid fills it in before linking the grid. An empty detail adds no
    // trailing blank: the entry is "reset G1", not "reset G1 ".
    void Log(const std::string& call, const std::string& detail = "") {
        log->push_back(call + " " + Name() + (detail.empty() ? "" : " " + detail));
    }

    // The row of the current ANSI cell, or none.
    std::optional<int> currentRow;
    // Runs after a state branch is logged.
    std::function<void(TGridStateBranch)> afterState;
    std::vector<std::string>* log = nullptr;

private:
    TDataSourceLink link_{*this};
};

// Another class with grid rules of its own would be served; a class derived from the fake grid is not.
class TFakeGridDerived : public TFakeGrid {
    // Its own class identity is what keeps it unserved: rules are looked up by exact class, and
    // none are registered for this one.
    VELMO_CLASS(TFakeGridDerived, TFakeGrid)

public:
    using TFakeGrid::TFakeGrid;
};

VELMO_DEFINE_CLASS(TFakeGrid, TComponent) {}
VELMO_DEFINE_CLASS(TFakeGridDerived, TFakeGrid) {}

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a branch added
// later; the "?" is for values outside the enumerators.
const char* BranchName(TGridStateBranch branch) {
    switch (branch) {
    case TGridStateBranch::InActive: return "InActive";
    case TGridStateBranch::Browse: return "Browse";
    case TGridStateBranch::Insert: return "Insert";
    case TGridStateBranch::Cancel: return "Cancel";
    }
    return "?";
}

void RegisterFakeGrid() {
    // The unchecked cast holds because these rules are registered for TFakeGrid alone and dispatch
    // goes by exact class. The lambda captures nothing and is copied into each rule, so the rules
    // do not depend on this function's locals.
    auto grid = [](TComponent& c) -> TFakeGrid& { return static_cast<TFakeGrid&>(c); };
    TDispatchRules rules;
    rules.ApplyEngineState = [grid](TComponent& c, TGridStateBranch branch) {
        grid(c).Log("state", BranchName(branch));
        // An empty std::function throws when called, and most tests leave this hook unset.
        if (grid(c).afterState) grid(c).afterState(branch);
    };
    // Answers without logging, so the expected logs of the move tests hold just the prepare calls.
    rules.CurrentAnsiCellRow = [grid](TComponent& c) { return grid(c).currentRow; };
    rules.PrepareForMove = [grid](TComponent& c, bool reanchor) {
        grid(c).Log("prepare", reanchor ? "reanchor" : "keep");
    };
    rules.ResetPage = [grid](TComponent& c) { grid(c).Log("reset"); };
    rules.SyncCell = [grid](TComponent& c, int col, int row) {
        grid(c).Log("sync", std::to_string(col) + "," + std::to_string(row));
    };
    rules.Collect = [grid](TComponent& c, TCollectPass pass) {
        grid(c).Log("collect", PassName(pass));
    };
    RegisterDispatchRules(TFakeGrid::StaticClass(), rules);
}

class GridPathsTest : public DataTest {
protected:
    // The dataset is open and linked before any grid exists. Grids added later may log while being
    // set up, which is why the tests clear the log before the step they examine.
    void SetUp() override {
        DataTest::SetUp();
        RegisterFakeGrid();
        dataSet = new TVelmoDataSet(&form);
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(MakeStudentFile({{"S001", "王小明", "1", ""}, {"S002", "李美麗", "2", ""}}));
        dataSet->SetActive(true);
        source = new TVelmoDataSource(&form);
        source->SetDataSet(dataSet);
    }

    // The class is a parameter so that the collect test can add a TFakeGridDerived in the same
    // way.
    template <class G = TFakeGrid>
    G* AddGrid(const char* name) {
        auto* grid = new G(&form);
        grid->SetName(name);
        grid->log = &log;
        grid->SetDataSource(source);
        return grid;
    }

    std::vector<std::string> log; // outlives the form
    TComponent form{nullptr};
    TVelmoDataSet* dataSet = nullptr;
    TVelmoDataSource* source = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(GridPathsTest, EachGridHearsTheBranchOfTheEngineState) {
    struct Case {
        const char* what;
        std::function<void(TVelmoDataSet&)> reach;
        Log expected;
    };
    const auto none = [](TVelmoDataSet&) {};
    const std::vector<Case> cases{
        {"closed", [](TVelmoDataSet& d) { d.SetActive(false); }, {"state G1 InActive", "state G2 InActive"}},
        {"browsing", none, {"state G1 Browse", "state G2 Browse"}},
        {"inserting", [](TVelmoDataSet& d) { d.InsertRecord(); }, {"state G1 Insert", "state G2 Insert"}},
        {"editing: no branch", [](TVelmoDataSet& d) { d.Engine().Edit(); }, {}},
    };
    AddGrid("G1");
    AddGrid("G2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an open dataset in "Browse": the closed one is opened again, and
        // the insert left by its case is cancelled.
        if (!dataSet->Active()) dataSet->SetActive(true);
        if (dataSet->GetState() != "Browse") dataSet->Engine().Cancel();
        c.reach(*dataSet);
        // Cleared after reach, because closing or inserting already notifies the grids through the
        // callbacks; only the explicit call below is to be counted.
        log.clear();
        source->UpdateGridsForState();
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(GridPathsTest, ACancelReportsTheCancelStateAndThenBrowse) {
    AddGrid("G1");
    dataSet->InsertRecord();
    // Drops the entries of the insert, so that what follows comes from the cancel alone.
    log.clear();
    dataSet->Engine().Cancel();
    // The cancel's record change then resets the page.
    EXPECT_EQ(log, (Log{"state G1 Cancel", "state G1 Browse", "reset G1"}));
}

TEST_F(GridPathsTest, EachBranchTestReadsTheStateAnew) {
    // The Browse branch starts an insert: the Insert test that follows sees it, after the insert's own
    // state callback has served the grid.
    TFakeGrid* grid = AddGrid("G1");
    // Runs inside UpdateGridsForState and changes the state under it. The insert happens once,
    // since the branches that follow are Insert and do not match. The log's first Insert comes
    // from the insert's own callback, the second from the outer call going on to its next test.
    grid->afterState = [this](TGridStateBranch branch) {
        if (branch == TGridStateBranch::Browse) dataSet->InsertRecord();
    };
    log.clear();
    source->UpdateGridsForState();
    // The insert's record change resets the page.
    EXPECT_EQ(log, (Log{"state G1 Browse", "state G1 Insert", "reset G1", "state G1 Insert"}));
}

TEST_F(GridPathsTest, MoveNoticesReanchorAtThePageEdgeOrWithoutACurrentCell) {
    using TNotice = std::function<void(TVelmoDataSource&)>;
    const TNotice next = [](TVelmoDataSource& s) { s.NotifyGridsMoveNext(); };
    const TNotice prior = [](TVelmoDataSource& s) { s.NotifyGridsMovePrior(); };
    const TNotice first = [](TVelmoDataSource& s) { s.NotifyGridsMoveFirst(); };
    const TNotice last = [](TVelmoDataSource& s) { s.NotifyGridsMoveLast(); };
    const TNotice post = [](TVelmoDataSource& s) { s.NotifyGridsPost(); };
    struct Case {
        const char* notice;
        TNotice notify;
        std::optional<int> row; // of the grid's current ANSI cell
        bool reanchor;
    };
    // Rows run from 0 to 9. Next from row 8 still has row 9 to go to and keeps the page, while
    // from 9 it must reanchor; Prior mirrors this with rows 1 and 0. First, Last and Post reanchor
    // even from row 5, in the middle of the page. With no current cell there is no row to move
    // from, so each notice tried that way reanchors.
    const std::vector<Case> cases{
        {"Next", next, std::nullopt, true},  {"Next", next, 9, true},           {"Next", next, 8, false},
        {"Next", next, 0, false},            {"Prior", prior, std::nullopt, true}, {"Prior", prior, 0, true},
        {"Prior", prior, 1, false},          {"Prior", prior, 9, false},        {"First", first, 5, true},
        {"First", first, std::nullopt, true}, {"Last", last, 5, true},          {"Post", post, 5, true},
    };
    TFakeGrid* grid = AddGrid("G1");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.notice << " from row " << (c.row ? std::to_string(*c.row) : "none"));
        grid->currentRow = c.row;
        log.clear();
        c.notify(*source);
        EXPECT_EQ(log, (Log{std::string("prepare G1 ") + (c.reanchor ? "reanchor" : "keep")}));
    }
}

TEST_F(GridPathsTest, EveryGridDecidesByItsOwnCurrentCell) {
    TFakeGrid* atEdge = AddGrid("G1");
    TFakeGrid* inside = AddGrid("G2");
    // Row 9 is the edge for Next and row 4 is not, so one notice must yield two different answers;
    // a decision taken once for all grids would fail here.
    atEdge->currentRow = 9;
    inside->currentRow = 4;
    log.clear();
    source->NotifyGridsMoveNext();
    EXPECT_EQ(log, (Log{"prepare G1 reanchor", "prepare G2 keep"}));
}

TEST_F(GridPathsTest, PageResetsAndACloseMakeEveryGridForgetItsPage) {
    AddGrid("G1");
    AddGrid("G2");
    log.clear();
    dataSet->DoPageReset();
    EXPECT_EQ(log, (Log{"reset G1", "reset G2"}));

    log.clear();
    dataSet->SetActive(false);
    // Both grids forget their pages before either hears InActive, so the close makes two walks
    // over the grids rather than one.
    EXPECT_EQ(log, (Log{"reset G1", "reset G2", "state G1 InActive", "state G2 InActive"}));
}

TEST_F(GridPathsTest, SyncingSkipsTheGridThatAsked) {
    AddGrid("G1");
    // The asking grid stands in the middle, so the test sees that grids both before and after it
    // are still served.
    TFakeGrid* origin = AddGrid("G2");
    AddGrid("G3");
    log.clear();
    source->SyncOtherGrids(origin, 2, 7);
    EXPECT_EQ(log, (Log{"sync G1 2,7", "sync G3 2,7"}));
}

TEST_F(GridPathsTest, TheCollectRunsThePassOfTheStateOverTheRegistryInOrder) {
    AddGrid("G1");
    auto* edit = new TFakeEdit(&form);
    edit->SetName("E1");
    edit->log = &log;
    edit->SetDataSource(source);
    auto* stranger = new TComponent(&form); // a class without rules
    // A plain component has no data source link to register it, so it is entered by hand.
    source->RegisterControl(stranger);
    AddGrid<TFakeGridDerived>("D1");
    AddGrid("G2");

    struct Case {
        const char* what;
        std::function<void(TVelmoDataSet&)> reach;
        Log expected;
    };
    // The registry holds G1, E1, the stranger, D1 and G2, of which only G1, E1 and G2 have rules
    // for their exact class. An insert makes two full walks, clearing blanks in all three before
    // the first value is collected; an edit makes one.
    const std::vector<Case> cases{
        {"browsing: no pass", [](TVelmoDataSet&) {}, {}},
        {"inserting: blanks cleared first",
         [](TVelmoDataSet& d) { d.InsertRecord(); },
         {"collect G1 clear blanks", "clear blanks pass E1", "collect G2 clear blanks", "collect G1 insert",
          "insert pass E1", "collect G2 insert"}},
        {"editing", [](TVelmoDataSet& d) { d.Engine().Edit(); },
         {"collect G1 edit", "edit pass E1", "collect G2 edit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Collecting does not post, so the insert of the case before is still open and has to be
        // cancelled first.
        if (dataSet->GetState() != "Browse") dataSet->Engine().Cancel();
        c.reach(*dataSet);
        log.clear();
        dataSet->CollectControlValues();
        EXPECT_EQ(log, c.expected);
    }
}

} // namespace
} // namespace velmo::testing
