// The grid when the disk fails to give back records: a move whose records cannot be read says so, and the
// page shows either whole records in their places or nothing, never part of a new page beside part of the
// old one. The faults come from the fault-injecting file layer under SQLite (tests/support/faultvfs.h),
// at every read a step of the page makes.
#include "gridfixture.h"

#include "engine/storeopen.h"
#include "platform/core/ansi.h"
#include "platform/core/paths.h"
#include "tests/support/faultvfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velmo::gridtest {
namespace {

using testsupport::TFault;
using testsupport::TFaultCall;
using testsupport::TFaultErrno;

constexpr int kStudents = 300;

std::string IdOf(int recNo) {
    char id[16];
    std::snprintf(id, sizeof id, "S%03d", recNo);
    return id;
}

// Three hundred students with long notes, so that a page's records lie on several pages of the file and a step
// that reads records anew reads some of them while the page fills, after the move.
class ReadFaults : public GridTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::InstallFaultVfs());
        GridTest::SetUp();
        std::vector<TStudent> students = Students(kStudents);
        for (TStudent& student : students)
            student.note = std::string(30, 'n') + " " + student.note + " " + std::string(60, 'n');
        OpenStudents(students);
        grid = AddGrid();
        Show();
        file_ = MapDataPath(dataSet->AccessFile()).string();
        ASSERT_TRUE(OpenStore(file_, TOpenMode::ReadWrite, &other_).ok());
    }
    void TearDown() override {
        testsupport::DisarmFaults();
        other_.reset();
        GridTest::TearDown();
    }

    // Another program changes the last student's note: the engine then reads every record anew at its
    // next move, from the disk rather than from its caches.
    void ChangeElsewhere() {
        std::vector<TRecord> last;
        ASSERT_TRUE(other_->ReadAt(kStudents, 1, &last).ok());
        ASSERT_EQ(last.size(), 1u);
        std::vector<std::string> values = last[0].Values;
        values[3] = "changed " + std::to_string(++changes_);
        TRecord updated;
        ASSERT_TRUE(other_->Update(last[0], values, &updated).ok());
    }

    // The rows the grid shows: "(empty)", or the students of the rows when each shows the student of its
    // record number, in order; otherwise what is wrong.
    std::string Page() const {
        const std::vector<int> recNos = RecNos(*grid);
        const std::vector<String> ids = Ids(*grid);
        std::string page;
        int blanks = 0;
        for (std::size_t r = 0; r < ids.size(); ++r) {
            if (ids[r].empty() && recNos[r] < 0) {
                ++blanks;
                continue;
            }
            if (AnsiToUtf8(ids[r]) != IdOf(recNos[r]) || (r > 0 && recNos[r] != recNos[r - 1] + 1))
                return "row " + std::to_string(r) + " shows " + AnsiToUtf8(ids[r]) + " as record " +
                       std::to_string(recNos[r]);
            page += (page.empty() ? "" : " ") + IdOf(recNos[r]);
        }
        if (blanks == static_cast<int>(ids.size())) return "(empty)";
        if (blanks > 0) return std::to_string(blanks) + " empty rows beside " + page;
        return page;
    }
    static std::string PageFrom(int top) {
        std::string page;
        for (int recNo = top; recNo < top + 10; ++recNo) page += (page.empty() ? "" : " ") + IdOf(recNo);
        return page;
    }

    TWinControl& Focus(int col, int row) { return FocusCell(*grid, col, row); }

    TVelmoDBGrid* grid = nullptr;
    std::string file_;
    std::unique_ptr<TRecordStore> other_;
    int changes_ = 0;
};

struct TStepCase {
    const char* Name;
    int Top;      // the page before the step: records Top ... Top + 9
    int Row;      // the row of the current record
    Word Key;     // the step: a key, or the record bar's arrow that way
    bool ByBar;
    int TopAfter; // the page after it
};

// The arrow keys read what the page needs in their move; the record bar's line down from the first row
// reads the records after the new current one in its move and those before it (the page's top) while
// the page is filled.
const TStepCase kSteps[] = {
    {"Down in the last row", 1, 9, VK_DOWN, false, 2},
    {"Up in the first row", 11, 0, VK_UP, false, 10},
    {"the record bar's line down in the first row", 11, 0, VK_DOWN, true, 3},
};

TEST_F(ReadFaults, AStepWhoseRecordsCannotBeReadSaysSoAndLeavesNoPageHalfFilled) {
    for (const TStepCase& step : kSteps) {
        SCOPED_TRACE(step.Name);
        // The page and the current record before the step, another program's change, the step.
        const auto arrange = [&] {
            testsupport::DisarmFaults();
            dataSet->Engine().First();
            Focus(0, 9);
            for (int top = 1; top < step.Top; ++top) uitest::PressKeyInFocus(VK_DOWN);
            Focus(0, step.Row);
            ASSERT_EQ(Page(), PageFrom(step.Top));
            ChangeElsewhere();
        };
        const auto take = [&] {
            if (!step.ByBar) return uitest::PressKeyInFocus(step.Key);
            // A click on the arrow, so that an error reaches the user as the window system's events do.
            TScrollBar& bar = *grid->ScrollBar();
            uitest::ClickMouse(bar, bar.Width() / 2, step.Key == VK_DOWN ? bar.Height() - 6 : 6);
        };
        arrange();
        testsupport::StartCountingFaultCalls(file_);
        take();
        const int reads = testsupport::FaultCalls(TFaultCall::Read);
        ASSERT_EQ(Page(), PageFrom(step.TopAfter));
        ASSERT_GT(reads, 0) << "the step read nothing from the disk: the faults cannot reach it";

        int refusedMoves = 0;
        int emptiedPages = 0;
        for (int n = 1; n <= reads; ++n) {
            SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) + " fails");
            arrange();
            const int current = CurrentRecNo();
            uitest::TDialogRecorder dialogs;
            const int injected = testsupport::InjectedFaults();
            testsupport::ArmFault(TFault{TFaultCall::Read, TFaultErrno::IO, n, false, file_});
            take();
            testsupport::DisarmFaults();
            if (testsupport::InjectedFaults() == injected) continue; // this run read less

            ASSERT_EQ(dialogs.Requests().size(), 1u) << "one error box";
            EXPECT_NE(WideToUtf8(dialogs.Requests()[0].Text).find("input/output error"), std::string::npos)
                << WideToUtf8(dialogs.Requests()[0].Text);
            const std::string page = Page();
            if (page == "(empty)") {
                ++emptiedPages;
            } else {
                EXPECT_EQ(page, PageFrom(step.Top)) << "a refused move keeps the page";
                EXPECT_EQ(CurrentRecNo(), current);
                ++refusedMoves;
            }
            // The next move shows a whole page again.
            dataSet->Engine().First();
            EXPECT_EQ(Page(), PageFrom(1));
        }
        EXPECT_GT(refusedMoves + emptiedPages, 0);
        std::printf("%s: of %d reads, %d refused the move, %d emptied the page\n", step.Name, reads, refusedMoves,
                    emptiedPages);
    }
}

} // namespace
} // namespace velmo::gridtest
