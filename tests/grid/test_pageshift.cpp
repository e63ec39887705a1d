// A page that moved by one record is drawn by moving the drawn rows and repainting what differs: what
// the window shows afterwards must be exactly what a full repaint shows, whichever way the page moved
// and whatever lay over or under the rows (an editor, the scroll bar, a grid too short for its rows).
#include "gridfixture.h"

#include "platform/ui/mask.h"
#include "platform/ui/scrollbar.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

class PageShift : public GridTest {
public:
    TWinControl& Focus(int col, int row) { return FocusCell(*grid, col, row); }

protected:
    void SetUp() override {
        GridTest::SetUp();
        OpenStudents(Students(25));
        grid = AddGrid();
        nav = AddNavigator();
        Show();
    }
    // What the window shows of the grid once pending paints are done.
    std::unique_ptr<TBitmap> Shown() {
        uitest::ProcessEvents();
        return uitest::GrabShown(*grid);
    }
    // What the window shows after the whole grid is painted again.
    std::unique_ptr<TBitmap> Repainted() {
        grid->Invalidate();
        for (int c = 0; c < grid->Columns()->Count(); ++c)
            for (int r = 0; r < grid->RowCount(); ++r) Cell(*grid, c, r)->Invalidate();
        return Shown();
    }
    // The first row of pixels where the images differ, or -1.
    static int FirstDifferentLine(const TBitmap& a, const TBitmap& b) {
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.Pixel(x, y) != b.Pixel(x, y)) return y;
        return -1;
    }

    TVelmoDBGrid* grid = nullptr;
    TVelmoDBNavigator* nav = nullptr;
};

struct Move {
    const char* name;
    // Prepares the grid (the page shows records 1 to 10 with record 10 current in row 9).
    std::function<void(PageShift&, TVelmoDBGrid&)> prepare;
    std::function<void(PageShift&, TVelmoDBGrid&, TVelmoDBNavigator&)> move;
    std::vector<int> page;
};

void PrintTo(const Move& move, std::ostream* os) {
    *os << move.name;
}

void NoPreparation(PageShift&, TVelmoDBGrid&) {}

const Move kMoves[] = {
    {"NavigatorNextInTheLastRow", NoPreparation,
     [](PageShift&, TVelmoDBGrid&, TVelmoDBNavigator& nav) { nav.Button(nbNext)->Click(); }, Range(2, 11)},
    {"NavigatorPriorInTheFirstRow", NoPreparation,
     [](PageShift&, TVelmoDBGrid& grid, TVelmoDBNavigator& nav) {
         nav.Button(nbNext)->Click();
         uitest::ProcessEvents();
         grid.Columns()->AnyCellAt(1, 0)->EnterCell(false);
         nav.Button(nbPrior)->Click();
     },
     Range(1, 10)},
    {"DownKeyWithTheEditorShown", NoPreparation,
     [](PageShift& test, TVelmoDBGrid&, TVelmoDBNavigator&) {
         test.Focus(0, 9);
         uitest::PressKeyInFocus(VK_DOWN);
     },
     Range(2, 11)},
    {"ScrollBarLineDown", NoPreparation,
     [](PageShift&, TVelmoDBGrid& grid, TVelmoDBNavigator&) { uitest::PressKey(*grid.ScrollBar(), VK_DOWN); },
     Range(2, 11)},
    {"ALastColumnRunningUnderTheScrollBar",
     [](PageShift&, TVelmoDBGrid& grid) { grid.Columns()->Items(3)->SetColumnWidth(700); },
     [](PageShift&, TVelmoDBGrid&, TVelmoDBNavigator& nav) { nav.Button(nbNext)->Click(); }, Range(2, 11)},
    {"AGridTooShortForItsLastRow", [](PageShift&, TVelmoDBGrid& grid) { grid.SetHeight(270); },
     [](PageShift&, TVelmoDBGrid&, TVelmoDBNavigator& nav) { nav.Button(nbNext)->Click(); }, Range(2, 11)},
    {"FocusColoursInIntervalRows", [](PageShift&, TVelmoDBGrid& grid) { grid.SetUseIntervalColor(true); },
     [](PageShift&, TVelmoDBGrid&, TVelmoDBNavigator& nav) { nav.Button(nbNext)->Click(); }, Range(2, 11)},
};

class PageShiftMoves : public PageShift, public ::testing::WithParamInterface<Move> {};

TEST_P(PageShiftMoves, TheWindowShowsWhatAFullRepaintShows) {
    const Move& m = GetParam();
    m.prepare(*this, *grid);
    Cell(*grid, 0, 9)->EnterCell(false);
    ASSERT_EQ(CurrentRecNo(), 10);
    Shown();

    m.move(*this, *grid, *nav);
    ASSERT_EQ(RecNos(*grid), m.page);
    const auto shown = Shown();
    const auto repainted = Repainted();
    ASSERT_EQ(shown->Width(), repainted->Width());
    EXPECT_EQ(FirstDifferentLine(*shown, *repainted), -1) << "stale pixels from that line down";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageShiftMoves, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps one after another, each compared with a full repaint: what moved over a cell in one step is
// what the next step moves on.
TEST_F(PageShift, StepAfterStepTheRowsStayTrue) {
    Cell(*grid, 0, 9)->EnterCell(false);
    Shown();
    for (int step = 0; step < 6; ++step) {
        nav->Button(step < 4 ? nbNext : nbPrior)->Click();
        const auto shown = Shown();
        EXPECT_EQ(FirstDifferentLine(*shown, *Repainted()), -1) << "after step " << step;
    }
}

} // namespace
} // namespace velmo::gridtest
