// The grid's columns and layout: column geometry, display names, the Unicode test, binding to a data
// source (columns built from the fields), the layout setters, the row count and AutoSize.
#include "gridfixture.h"

#include "platform/core/ansi.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

using Columns = GridTest;

// The Left of each column's title cell and of its first data cell.
std::vector<int> TitleLefts(const TVelmoDBGrid& grid) {
    // Titles and data cells are read separately, because a layout step could move one kind and
    // leave the other behind.
    std::vector<int> lefts;
    for (int i = 0; i < grid.Columns()->Count(); ++i) lefts.push_back(grid.Columns()->Items(i)->TitleCell()->Left());
    return lefts;
}

// The row must exist in the grid. The result is compared with the same numbers as TitleLefts,
// which shows that the cells stay under their titles.
std::vector<int> DataLefts(const TVelmoDBGrid& grid, int row) {
    std::vector<int> lefts;
    for (int i = 0; i < grid.Columns()->Count(); ++i)
        lefts.push_back(grid.Columns()->Items(i)->AnyDataCell(row)->Left());
    return lefts;
}

// A grid without data source with columns of these widths and two rows.
TVelmoDBGrid* GridWithColumns(TForm& form, std::initializer_list<int> widths) {
    // The form is owner and parent, and the tests using this helper do not delete the grid
    // themselves.
    auto* grid = new TVelmoDBGrid(&form);
    grid->SetParent(&form);
    // The columns come first and the row count after them, so SetRowCount gives all of them their
    // cells. With no widths the grid simply has no columns.
    for (int width : widths) grid->Columns()->Add()->SetColumnWidth(width);
    grid->SetRowCount(2);
    return grid;
}

TEST_F(Columns, ColumnsLieSideBySideAndAWidthMovesTheLaterOnes) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64, 64, 140});
    TGridColumns& columns = *grid->Columns();
    // The first column starts at 3 and there is no gap between columns: 3 + 64 = 67, 67 + 64 =
    // 131.
    EXPECT_EQ(TitleLefts(*grid), (std::vector<int>{3, 67, 131}));
    EXPECT_EQ(DataLefts(*grid, 1), (std::vector<int>{3, 67, 131}));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<int> lefts;
        std::vector<int> widths; // of the title cells
    };
    // The steps build on each other and must run in this order. With the first column at 100 the
    // next start at 3 + 100 = 103 and 103 + 64 = 167; narrowing the middle one to 40 moves the
    // last to 103 + 40 = 143; deleting it brings the last to 103.
    const std::vector<Step> steps{
        {"the same width moves nothing", [&] { columns.Items(0)->SetColumnWidth(64); }, {3, 67, 131}, {64, 64, 140}},
        {"the first set to 100", [&] { columns.Items(0)->SetColumnWidth(100); }, {3, 103, 167}, {100, 64, 140}},
        {"the middle one narrower", [&] { columns.Items(1)->SetColumnWidth(40); }, {3, 103, 143}, {100, 40, 140}},
        {"the middle one deleted closes its gap", [&] { columns.Delete(1); }, {3, 103}, {100, 140}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(TitleLefts(*grid), step.lefts);
        EXPECT_EQ(DataLefts(*grid, 0), step.lefts);
        EXPECT_EQ(DataLefts(*grid, 1), step.lefts);
        std::vector<int> widths;
        for (int i = 0; i < columns.Count(); ++i) widths.push_back(columns.Items(i)->TitleCell()->Width());
        EXPECT_EQ(widths, step.widths);
    }
    // The cells of the column that moved up know their new place.
    EXPECT_EQ(columns.Items(1)->AnyDataCell(0)->Col(), 1);
    // After the deletion, looking a cell up by position and asking its column must lead to the
    // same object.
    EXPECT_EQ(columns.AnyCellAt(1, 1), columns.Items(1)->AnyDataCell(1));
    // Two columns and two rows remain, so column 2 and row 2 lie just outside. The answer there is
    // nullptr, which callers have to check.
    EXPECT_EQ(columns.AnyCellAt(2, 0), nullptr);
    EXPECT_EQ(columns.AnyCellAt(0, 2), nullptr);
}

TEST_F(Columns, DataCellsLieBelowTheTitlesRowByRow) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64});
    TColumnItem* column = grid->Columns()->Items(0);
    EXPECT_EQ(column->TitleCell()->Top(), 1);
    EXPECT_EQ(column->TitleCell()->Height(), 25);
    // The titles start at 1 and are 25 high, and one more pixel separates them from the data: 1 +
    // 25 + 1 = 27. Rows follow without a gap, so row 1 is at 27 + 25 = 52.
    EXPECT_EQ(column->DataCellTop(0), 27);
    EXPECT_EQ(column->DataCellTop(1), 52);
    EXPECT_EQ(column->AnyDataCell(1)->Top(), 52);
    EXPECT_EQ(column->AnyDataCell(1)->Height(), 25);
    EXPECT_TRUE(column->TitleCell()->IsTitleCell());
    EXPECT_FALSE(column->TitleCell()->TabStop());
    EXPECT_FALSE(column->AnyDataCell(0)->TabStop()) << "a tab stop only while current";
}

TEST_F(Columns, GrowColumnWidthStopsAt6000AndLeavesTheTitleAndLaterColumns) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64, 64});
    TColumnItem* first = grid->Columns()->Items(0);
    // Unlike SetColumnWidth, growing touches the data cells alone. The title stays 64 wide and the
    // second column stays at 3 + 64 = 67, although the cells of the first are now 6000 wide.
    first->GrowColumnWidth(7000);
    EXPECT_EQ(first->ColumnWidth(), 6000);
    EXPECT_EQ(first->AnyDataCell(0)->Width(), 6000);
    EXPECT_EQ(first->TitleCell()->Width(), 64);
    EXPECT_EQ(grid->Columns()->Items(1)->TitleCell()->Left(), 67);

    // A smaller width changes nothing but data cells of another width.
    first->AnyDataCell(1)->SetWidth(30);
    // 100 is below the current 6000, so the column width stands, but the call still brings the
    // cell of 30 back to that width.
    first->GrowColumnWidth(100);
    EXPECT_EQ(first->ColumnWidth(), 6000);
    EXPECT_EQ(first->AnyDataCell(1)->Width(), 6000);
}

TEST_F(Columns, DisplayNameShowsTheTitleInBrackets) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {});
    TColumnItem* column = grid->Columns()->Add();
    struct Case {
        String title;
        String name;
    };
    // The title is tested for blanks but not trimmed: " Name" keeps its leading blank, which gives
    // two blanks after the bracket. The titles without visible text come first, while the name is
    // still the default.
    const std::vector<Case> cases{
        {"", "NewGrigColumn"},
        {"   ", "NewGrigColumn"},
        {"學號", "[ 學號 ]"},
        {" Name", "[  Name ]"},
    };
    EXPECT_EQ(column->DisplayName(), "NewGrigColumn");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        column->SetTitle(c.title);
        EXPECT_EQ(column->DisplayName(), c.name);
    }
    // Assign copies the title without a new display name, and the edit style.
    TColumnItem* copy = grid->Columns()->Add();
    column->SetEditStyle(CES_Memo);
    copy->Assign(column);
    // The display name is made when SetTitle runs, not derived from the title on request. A copied
    // title therefore leaves the default name, and the display name cannot be used to read the
    // title.
    EXPECT_EQ(copy->Title(), " Name");
    EXPECT_EQ(copy->EditStyle(), CES_Memo);
    EXPECT_EQ(copy->DisplayName(), "NewGrigColumn");
}

TEST_F(Columns, IsUnicodeColumnAsksTheEngineEachTime) {
    TVelmoDBGrid* loose = GridWithColumns(*form, {64});
    // The field is a Unicode one, yet the answer is no, because without a data source there is no
    // engine to ask.
    loose->Columns()->Items(0)->SetDataField(kName);
    EXPECT_FALSE(loose->Columns()->Items(0)->IsUnicodeColumn()) << "a grid without data source";

    OpenStudents(controlstest::kTwoStudents);
    TVelmoDBGrid* grid = AddGrid();
    // A fifth column after the four built by binding, so that its field can be changed freely
    // without disturbing those.
    TColumnItem* column = grid->Columns()->Add();
    struct Case {
        String field;
        bool unicode;
    };
    // A name the engine does not know is answered with false and not with an exception.
    for (const Case& c : std::vector<Case>{{"", false}, {"no such field", false}, {kId, false}, {kName, true}}) {
        SCOPED_TRACE(c.field);
        column->SetDataField(c.field);
        EXPECT_EQ(column->IsUnicodeColumn(), c.unicode);
    }
    // Closed, the engine knows no field.
    column->SetDataField(kName);
    // The field name has not changed, only the dataset's state, so an answer obtained while it was
    // open must not be kept for later.
    dataSet->SetActive(false);
    EXPECT_FALSE(column->IsUnicodeColumn());
}

TEST_F(Columns, BindingBuildsOneColumnPerFieldAndUnicodeCells) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    TGridColumns& columns = *grid->Columns();
    // An assertion, since the loop below reads columns 0 to 3.
    ASSERT_EQ(columns.Count(), 4);
    const std::vector<String> fields{kId, kName, kSex, kNote};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(fields[static_cast<std::size_t>(i)]);
        EXPECT_EQ(columns.Items(i)->DataField(), fields[static_cast<std::size_t>(i)]);
        EXPECT_EQ(columns.Items(i)->Title(), fields[static_cast<std::size_t>(i)]);
        // Only the key field is coloured.
        EXPECT_EQ(columns.Items(i)->UseColumnColor(), i == 0);
        EXPECT_EQ(columns.Items(i)->AnyDataCell(0)->IsWide(), i == 1);
    }
    // This is the grid's default KeyFieldColor.
    EXPECT_EQ(columns.Items(0)->ColumnColor(), TColor(7923673));
    // Widths from the field sizes: "A" times the size, or the title plus 8 when that is wider.
    TCanvas& canvas = *columns.Items(0)->TitleCell()->Canvas();
    // Text width depends on the font, so the canvas gets the grid's font before the expected
    // widths are measured.
    canvas.Font()->Assign(grid->Font());
    const int a = canvas.TextWidth(String("A"));
    EXPECT_EQ(columns.Items(0)->TitleCell()->Width(), a * 10);
    EXPECT_EQ(columns.Items(3)->TitleCell()->Width(), a * 100);
    // The field has size 1, and a single "A" is narrower than the title plus 8, so the title
    // decides. For sizes 10 and 100 the field decides.
    EXPECT_EQ(columns.Items(2)->TitleCell()->Width(), canvas.TextWidth(kSex) + 8);
    EXPECT_EQ(columns.Items(3)->ColumnWidth(), a * 100);
    // Three records give three rows; a page is no longer than its data.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(Ids(*grid), (std::vector<String>{"S001", "S002", "S003"}));
    EXPECT_EQ(CellText(*grid, 1, 0), "王小明");
    EXPECT_EQ(Registry(), (std::vector<String>{"VelmoDBGrid1"}));
}

TEST_F(Columns, BindingToAClosedDatasetBuildsColumnsAndClosesItAgain) {
    OpenStudents(Students(3), false);
    TVelmoDBGrid* grid = AddGrid();
    // Binding needs an open dataset to read the fields. It opens this one for that purpose and
    // leaves it closed, as it found it, so there are columns but no rows.
    EXPECT_EQ(grid->Columns()->Count(), 4);
    EXPECT_EQ(grid->Columns()->Items(0)->DataField(), kId);
    EXPECT_FALSE(dataSet->Active());
    EXPECT_EQ(grid->RowCount(), 0);
    // Opened later, the grid shows the page; its Unicode column got Unicode cells.
    dataSet->SetActive(true);
    // Opening the dataset is enough to fill the grid; nothing has to be bound again.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(CellText(*grid, 1, 2), "陳大文");
    EXPECT_TRUE(grid->Columns()->Items(1)->AnyDataCell(0)->IsWide());
}

TEST_F(Columns, BindingWithoutAccessUserBuildsNothingUntilItCan) {
    OpenStudents(Students(2), false);
    // This has to come before AddGrid, because the grid binds as soon as it is linked.
    dataSet->SetAccessUser("");
    TVelmoDBGrid* grid = AddGrid();
    EXPECT_EQ(grid->Columns()->Count(), 0);
    // The grid is registered with the data source even though no column could be built.
    EXPECT_EQ(Registry(), (std::vector<String>{"VelmoDBGrid1"}));
    EXPECT_FALSE(dataSet->Active());

    dataSet->SetAccessUser("Test");
    // The same binding is tried again by hand. It builds the columns and adds no second registry
    // entry.
    grid->BindDataSource();
    EXPECT_EQ(grid->Columns()->Count(), 4);
    EXPECT_EQ(Registry(), (std::vector<String>{"VelmoDBGrid1"}));
}

TEST_F(Columns, BindingSwallowsAnOpenFailure) {
    OpenStudents(Students(2), false);
    // An access file in a place that cannot be created: the open raises.
    dataSet->SetAccessFile("C:\\data\\students.XDB\\inside\\x.XDB");
    // Declared outside the macro so that the assignment inside it can be read afterwards.
    TVelmoDBGrid* grid = nullptr;
    EXPECT_NO_THROW(grid = AddGrid());
    EXPECT_EQ(grid->Columns()->Count(), 0);
}

TEST_F(Columns, DataCellStartYIsRaisedBelowTheTitles) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64});
    struct Case {
        Integer value;
        Integer result;
    };
    // The lowest start allowed is title top + title height + 1, here 1 + 25 + 1 = 27. So 10 and 26
    // are raised to 27, while 40 is taken as given.
    for (const Case& c : std::vector<Case>{{10, 27}, {40, 40}, {26, 27}}) {
        SCOPED_TRACE(c.value);
        grid->SetDataCellStartY(c.value);
        EXPECT_EQ(grid->DataCellStartY(), c.result);
        EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(0)->Top(), c.result);
    }
    // The titles' setters place the data rows just below the titles.
    grid->SetTitleCellHeight(30);
    // 1 + 30 + 1 = 32, and row 1 lies one data height below that, at 32 + 25 = 57.
    EXPECT_EQ(grid->DataCellStartY(), 32);
    EXPECT_EQ(grid->Columns()->Items(0)->TitleCell()->Height(), 30);
    EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(1)->Top(), 57);
    grid->SetTitleCellStartY(5);
    // The title height of 30 still counts: 5 + 30 + 1 = 36.
    EXPECT_EQ(grid->DataCellStartY(), 36);
    EXPECT_EQ(grid->Columns()->Items(0)->TitleCell()->Top(), 5);
    EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(0)->Top(), 36);
}

TEST_F(Columns, DataCellHeightGrowsAGridTooLowForItsRows) {
    // The setter's own rule (rows times height, plus one), seen without AutoSize ...
    TVelmoDBGrid* grid = GridWithColumns(*form, {64});
    // Switched off first, since otherwise the resize would grow the grid further and hide the
    // result of the setter's own rule.
    grid->SetAutoSize(false);
    grid->SetRowCount(10);
    grid->SetHeight(250);
    grid->SetDataCellHeight(30);
    // 10 * 30 + 1 = 301 is more than 250, so the grid grows to it.
    EXPECT_EQ(grid->Height(), 301);
    EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(9)->Top(), 27 + 9 * 30);
    EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(9)->Height(), 30);
    // A grid high enough keeps its height.
    grid->SetDataCellHeight(20);
    // 10 * 20 + 1 = 201 would do, but the setter raises the height and does not lower it.
    EXPECT_EQ(grid->Height(), 301);

    // ... and with it: the resize that follows grows the grid to show the titles and all ten rows.
    grid->SetAutoSize(true);
    // With rows of 20 the titles and rows need 27 + 200 + 1 = 228, so 250 is enough; it is the
    // change to 30 that makes the grid grow.
    grid->SetHeight(250);
    grid->SetDataCellHeight(30);
    EXPECT_EQ(grid->Height(), 27 + 10 * 30 + 1);
}

TEST_F(Columns, SetRowCountClearsTheCellsOnlyWhenTheCountChanges) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    ASSERT_EQ(CellText(*grid, 0, 0), "S001");
    // The same count leaves texts and record numbers as they are, so setting it again costs no
    // refill.
    grid->SetRowCount(3);
    EXPECT_EQ(CellText(*grid, 0, 0), "S001");
    EXPECT_EQ(grid->Columns()->AnyCellAt(0, 0)->RecNo(), 1);
    // Another count clears the rows that stay as well as adding the new one. Whoever changes it
    // has to fill the page again.
    grid->SetRowCount(4);
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(CellText(*grid, 0, 0), "");
    EXPECT_EQ(grid->Columns()->AnyCellAt(0, 0)->RecNo(), -1);
    grid->SetRowCount(0);
    EXPECT_EQ(grid->Columns()->Items(3)->DataCellCount(), 0);
}

TEST_F(Columns, AutoSizeWidensTheGridBackToItsColumns) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64, 140});
    grid->SetWidth(100);
    // The last column's left edge + its width + the scroll bar + 5.
    EXPECT_EQ(grid->Width(), 67 + 140 + 16 + 5);
    grid->SetWidth(400);
    EXPECT_EQ(grid->Width(), 400);
    grid->SetAutoSize(false);
    grid->SetWidth(100);
    EXPECT_EQ(grid->Width(), 100);
}

TEST_F(Columns, ANewGridHasItsCreationValues) {
    // The grid gets an owner but no parent and no data source, so these values come from its
    // construction alone.
    auto* grid = new TVelmoDBGrid(form.get());
    EXPECT_EQ(grid->Width(), 460);
    EXPECT_EQ(grid->Height(), 310);
    EXPECT_EQ(grid->Color(), clSilver);
    EXPECT_FALSE(grid->TabStop());
    EXPECT_TRUE(grid->AutoSize());
    // The longest page: with twelve students the grid shows ten rows.
    EXPECT_EQ(grid->MaxGridRow(), 10);
    EXPECT_EQ(grid->RecordFocusColor(), TColor(15305571));
    EXPECT_EQ(grid->KeyFieldColor(), TColor(7923673));
    EXPECT_EQ(grid->TitleCellStartY(), 1);
    EXPECT_EQ(grid->TitleCellHeight(), 25);
    EXPECT_EQ(grid->DataCellStartY(), 27);
    EXPECT_EQ(grid->DataCellHeight(), 25);
    // No row is being worked on yet; 0 would already be the first data row.
    EXPECT_EQ(grid->EditRow(), -1);
    EXPECT_EQ(grid->ScrollBar()->Width(), 16);
    EXPECT_EQ(grid->ScrollBar()->Align(), alRight);
    EXPECT_FALSE(grid->ScrollBar()->TabStop());
    // All ten editors, five ANSI and five Unicode, exist before the grid has a column, so they can
    // be set up or given handlers right after construction.
    const std::vector<std::pair<TComponent*, const char*>> editors{
        {grid->CellCheckBox(), "CellCheckBox"}, {grid->CellMemo(), "CellMemo"},     {grid->CellEdit(), "CellEdit"},
        {grid->CellComboBox(), "CellComboBox"}, {grid->CellBtn(), "CellBtn"},       {grid->CellCheckBoxW(), "CellCheckBoxW"},
        {grid->CellMemoW(), "CellMemoW"},       {grid->CellEditW(), "CellEditW"},   {grid->CellComboBoxW(), "CellComboBoxW"},
        {grid->CellBtnW(), "CellBtnW"},
    };
    for (const auto& [editor, name] : editors) EXPECT_EQ(editor->Name(), name);
    EXPECT_EQ(grid->CellBtn()->Caption(), "...");

    TColumnItem* column = grid->Columns()->Add();
    EXPECT_EQ(column->ColumnWidth(), 64);
    EXPECT_EQ(column->TitleColor(), TColor(16243148));
    // The colour has to reach the title cell itself, not just the column's property.
    EXPECT_EQ(column->TitleCell()->Color(), TColor(16243148));
    EXPECT_EQ(column->EditStyle(), CES_None);
    EXPECT_EQ(column->PickListEditStyle(), csDropDown);
    EXPECT_FALSE(column->LinkControl()->Visible());
}

TEST_F(Columns, TheLinkControlShowsForEitherValueOfHaveLinkControl) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64, 80});
    TColumnItem* second = grid->Columns()->Items(1);
    second->SetLinkControlWidth(30);
    second->SetLinkControlHeight(12);
    second->SetHaveLinkControl(false);
    EXPECT_TRUE(second->LinkControl()->Visible());
    // The link control sits at the top left of its column's title, here at 3 + 64 = 67 and 1, with
    // the width and height set for it.
    EXPECT_EQ(second->LinkControl()->BoundsRect(), Bounds(67, 1, 30, 12));
}

TEST_F(Columns, OwnComboBoxesAreCreatedOnceAndKept) {
    TVelmoDBGrid* grid = GridWithColumns(*form, {64});
    TColumnItem* column = grid->Columns()->Items(0);
    // A column has no box of its own until one is asked for; the request then creates the ANSI and
    // the Unicode box together.
    EXPECT_EQ(column->OwnComboBox(), nullptr);
    column->SetColumnUseSelfComboBox(true);
    TComboBox* own = column->OwnComboBox();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(column->OwnComboBoxW(), nullptr);
    column->SetColumnUseSelfComboBox(false);
    column->SetColumnUseSelfComboBox(true);
    // Switching the option off and on must give back the same object, because its items are kept
    // between entries and a new box would lose them.
    EXPECT_EQ(column->OwnComboBox(), own);
}

} // namespace
} // namespace velmo::gridtest
