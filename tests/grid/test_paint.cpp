// Painting of the grid's cells, checked on grabbed images: the colours (focus row over column and
// interval colours), width fitting, CJK titles and values, the pick-list display substitution.
#include "gridfixture.h"

#include "platform/core/ansi.h"
#include "platform/ui/mask.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

// Grabs the grid as a bitmap and checks it in two ways: by single pixels, and by the look each
// cell keeps of its last painting, which holds the text drawn. Painting may itself change column
// widths, so the tests take their images from Drawn, which paints twice and returns the second
// image. Cell positions serve directly as image coordinates, since both are measured from the
// grid's corner.
constexpr TColor kFocus = TColor(15305571);
constexpr TColor kKey = TColor(7923673);
constexpr TColor kInterval = TColor(14808540);

class Paint : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        OpenStudents(Students(6));
        grid = AddGrid();
        Show();
    }
    // The grid as drawn once every deferred change is applied.
    std::unique_ptr<TBitmap> Drawn() {
        uitest::ProcessEvents();
        // This first image is thrown away. It is grabbed for the painting, which measures the
        // texts and may ask for wider columns; the events after it apply those changes before the
        // second grab.
        uitest::Grab(*grid);
        uitest::ProcessEvents();
        return uitest::Grab(*grid);
    }
    // A pixel of a cell's background: near its top left corner, above the text, inside the grid lines.
    static TColor Background(const TBitmap& image, const TCustomGridCell& cell) {
        return image.Pixel(cell.Left() + 4, cell.Top() + 2);
    }
    // How many pixels of the cell's area are darker than its background: the drawn text.
    static int InkPixels(const TBitmap& image, const TControl& cell) {
        int ink = 0;
        // Two pixels are left out on each side so that grid lines do not count as text.
        for (int y = cell.Top() + 2; y < cell.Top() + cell.Height() - 2; ++y)
            for (int x = cell.Left() + 2; x < cell.Left() + cell.Width() - 2; ++x) {
                const TColor c = image.Pixel(x, y);
                // All three colour bytes must be below 0x60 (96), so a coloured background with
                // even one brighter byte adds nothing to the count.
                if ((c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60) ++ink;
            }
        return ink;
    }
    // This hides the fixture's Cell, which also takes a grid: the tests of this class reach their
    // cells by column and row alone.
    TCustomGridCell* Cell(int col, int row) const { return grid->Columns()->AnyCellAt(col, row); }

    TVelmoDBGrid* grid = nullptr;
};

TEST_F(Paint, TheFocusRowColourWinsOverColumnAndIntervalColours) {
    grid->SetUseIntervalColor(true);
    Cell(1, 2)->EnterCell(false); // row 2 current, editor over column 1
    const auto image = Drawn();
    struct Case {
        int col;
        int row;
        TColor colour;
        const char* why;
    };
    // Odd rows take the interval colour, even over the key column: (0, 1) has it where (0, 0)
    // keeps the key colour. Column 1 is not sampled, because the editor lies over it in row 2.
    const std::vector<Case> cases{
        {0, 0, kKey, "key column"},
        {3, 0, clWhite, "plain column"},
        {0, 1, kInterval, "interval over key column"},
        {3, 1, kInterval, "interval row"},
        {0, 2, kFocus, "focus over key column"},
        {3, 2, kFocus, "focus row"},
        {0, 3, kInterval, "interval row"},
        {3, 3, kInterval, "interval row"},
        {3, 4, clWhite, "plain row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.why << " (" << c.col << ", " << c.row << ")");
        EXPECT_EQ(Background(*image, *Cell(c.col, c.row)), c.colour);
    }
    // The focus follows the current cell.
    Cell(3, 4)->EnterCell(false);
    const auto moved = Drawn();
    EXPECT_EQ(Background(*moved, *Cell(0, 4)), kFocus);
    // The row that lost the focus must be repainted too, or it would keep the focus colour.
    EXPECT_EQ(Background(*moved, *Cell(0, 2)), kKey);
}

TEST_F(Paint, AValueWiderThanItsTitleWidensTheColumnAndMovesTheLaterOnes) {
    TColumnItem* sex = grid->Columns()->Items(2);
    TColumnItem* note = grid->Columns()->Items(3);
    // Widths settle only in painting, so the grid is drawn once before the starting values are
    // read.
    Drawn();
    const int title = sex->TitleCell()->Width();
    const int noteLeft = note->TitleCell()->Left();
    const Integer columnWidth = sex->ColumnWidth();
    const String wide = "a value much wider than its title";
    static_cast<TGridCell*>(Cell(2, 1))->SetCellText(wide);
    const auto image = Drawn();

    TCanvas& canvas = *Cell(2, 1)->Canvas();
    // The width of a text depends on the font, so the canvas gets the cell's font before the
    // expected width is measured.
    canvas.Font()->Assign(Cell(2, 1)->Font());
    const int tw = canvas.TextWidth(wide);
    ASSERT_GT(tw, title);
    EXPECT_EQ(sex->TitleCell()->Width(), tw + 5);
    for (int r = 0; r < grid->RowCount(); ++r) EXPECT_EQ(Cell(2, r)->Width(), tw + 5) << "row " << r;
    // The next column moves by the new width less the old one. With a title cell of 60 and a text
    // of 200, the column becomes 205 wide and the next one moves by 145.
    EXPECT_EQ(note->TitleCell()->Left(), noteLeft + tw + 5 - title);
    EXPECT_EQ(Cell(3, 5)->Left(), noteLeft + tw + 5 - title);
    EXPECT_EQ(sex->ColumnWidth(), columnWidth) << "ColumnWidth itself stays";
    EXPECT_GT(InkPixels(*image, *Cell(2, 1)), 20);
}

TEST_F(Paint, ATitleWiderThanItsCellWidensTheColumn) {
    TColumnItem* sex = grid->Columns()->Items(2);
    TColumnItem* note = grid->Columns()->Items(3);
    // Narrow enough that the title cannot fit.
    sex->SetColumnWidth(20);
    const String title = "a title wider than the column";
    sex->SetTitle(title);
    Drawn();
    TCanvas& canvas = *sex->TitleCell()->Canvas();
    canvas.Font()->Assign(sex->TitleCell()->Font());
    const int w = canvas.TextWidth(title);
    // Unlike a wide value, a wide title changes ColumnWidth itself, and it leaves 12 pixels of
    // room instead of 5.
    EXPECT_EQ(sex->ColumnWidth(), w + 12);
    EXPECT_EQ(sex->TitleCell()->Width(), w + 12);
    EXPECT_EQ(Cell(2, 3)->Width(), w + 12);
    EXPECT_EQ(note->TitleCell()->Left(), sex->TitleCell()->Left() + w + 12);
    EXPECT_EQ(Cell(3, 0)->Left(), sex->TitleCell()->Left() + w + 12);
}

TEST_F(Paint, CjkTitlesAndValuesAreDrawn) {
    const auto image = Drawn();
    TColumnItem* name = grid->Columns()->Items(1);
    EXPECT_GT(InkPixels(*image, *name->TitleCell()), 20) << "the title 姓名";
    EXPECT_GT(InkPixels(*image, *Cell(1, 0)), 20) << "the value 王小明";
    // The look is empty until the cell has painted its text, so the test stops here rather than
    // read an empty optional.
    ASSERT_TRUE(Cell(1, 0)->PaintedLook().has_value());
    EXPECT_EQ(Cell(1, 0)->PaintedLook()->Text, AnsiToWide("王小明"));
    EXPECT_EQ(Cell(0, 5)->PaintedLook()->Text, u"S006");
    // A row without a value draws no text.
    static_cast<TGridCell*>(Cell(0, 5))->SetCellText("");
    EXPECT_EQ(InkPixels(*Drawn(), *Cell(0, 5)), 0);
    // Nothing is compared with this picture; it is only written out.
    uitest::SaveScreenshot(*form, "/tmp/velmo-grid-cjk.png");
}

TEST_F(Paint, AlignmentsPlaceTheText) {
    TColumnItem* id = grid->Columns()->Items(0);
    TCustomGridCell* cell = Cell(0, 0);
    TCanvas& canvas = *cell->Canvas();
    canvas.Font()->Assign(cell->Font());
    const int tw = canvas.TextWidth(String("S001"));
    // The first column of ink in the cell, for each alignment.
    auto firstInk = [&](const TBitmap& image) {
        // The scan goes column by column, so the first dark pixel found is the leftmost one. An
        // empty cell gives -1, which fails the lower bound below.
        for (int x = cell->Left() + 1; x < cell->Left() + cell->Width(); ++x)
            for (int y = cell->Top() + 2; y < cell->Top() + cell->Height() - 2; ++y)
                if ((image.Pixel(x, y) & 0xFF) < 0x80) return x - cell->Left();
        return -1;
    };
    struct Case {
        TColumnAlignType align;
        int from; // where the text starts, give or take the glyph's bearing
    };
    // In a cell 100 wide, a text of 30 would start at 2 on the left, at 50 - 15 = 35 in the centre
    // and at 100 - 30 - 2 = 68 on the right. The ink may begin up to 3 pixels later.
    for (const Case& c : std::vector<Case>{{CA_Left, 2}, {CA_Center, cell->Width() / 2 - tw / 2},
                                           {CA_Right, cell->Width() - tw - 2}}) {
        SCOPED_TRACE(c.from);
        id->SetColumnAlign(c.align);
        const int ink = firstInk(*Drawn());
        EXPECT_GE(ink, c.from);
        EXPECT_LE(ink, c.from + 3);
    }
}

TEST_F(Paint, APickListColumnCanShowTheWholeEntry) {
    TColumnItem* sex = grid->Columns()->Items(2);
    sex->SetEditStyle(CES_PickList);
    sex->SetPickList(TStringList{"0 - 男", "1 - 女"});
    sex->SetShowPickUpListItem(true);
    Drawn();
    // The cell's value, 1, is matched to the entry that starts with it, and the whole entry is
    // drawn. The value in the cell stays as it is.
    EXPECT_EQ(Cell(2, 0)->PaintedLook()->Text, AnsiToWide("1 - 女"));
    EXPECT_EQ(Cell(2, 1)->PaintedLook()->Text, AnsiToWide("0 - 男"));
    static_cast<TGridCell*>(Cell(2, 1))->SetCellText("");
    Drawn();
    EXPECT_EQ(Cell(2, 1)->PaintedLook()->Text, u"") << "an empty value matches no entry";
}

TEST_F(Paint, ARecordSelectColumnMarksItsSelectedRows) {
    TColumnItem* note = grid->Columns()->Items(3);
    note->SetEditStyle(CES_CheckBox);
    note->SetBeARecordSelectColumn(true);
    // The check box is shared by the grid's rows and must be brought to row 1 first; checking it
    // then marks that row alone.
    Cell(3, 1)->EnterCell(false);
    grid->CellCheckBox()->SetChecked(true);
    Drawn();
    EXPECT_TRUE(Cell(3, 1)->PaintedLook()->SelectedMark);
    EXPECT_FALSE(Cell(3, 0)->PaintedLook()->SelectedMark);
}

TEST_F(Paint, TheRecordFlashHandsTheFirstCellToTheApplication) {
    std::vector<int> asked;
    // The first handler answers through its reference parameters whether the row flashes and which
    // text goes with it. The second gets both answers, so row 1 must arrive there as "row 1
    // flash".
    grid->OnChkRecFlash = [&](int row, bool& isRefreshRec, String& compareData) {
        asked.push_back(row);
        isRefreshRec = row == 1;
        compareData = "row " + std::to_string(row);
    };
    std::vector<String> painted;
    grid->OnDoRecFlash = [&](bool chkIsTrue, String cellData, TCanvas*& canvas) {
        painted.push_back(cellData + (chkIsTrue ? " flash" : ""));
        canvas->Brush()->SetColor(clRed);
        canvas->FillRect(Rect(0, 0, 8, 8));
    };
    grid->RepaintRow(1);
    const auto image = Drawn();
    EXPECT_FALSE(asked.empty());
    EXPECT_NE(std::find(painted.begin(), painted.end(), "row 1 flash"), painted.end());
    // The handler filled the square from 0 to 8 in the cell's own coordinates, so in the grid's
    // image it is found at the cell's corner.
    EXPECT_EQ(image->Pixel(Cell(0, 1)->Left() + 2, Cell(0, 1)->Top() + 2), clRed);
    // The application drew this cell, so the grid keeps no look of its own for it.
    EXPECT_FALSE(Cell(0, 1)->PaintedLook().has_value());
}

} // namespace
} // namespace velmo::gridtest
