// The grid's page: how many rows it shows, which record row 0 shows after moves by the navigator and the
// scroll bar, the engine-state branches, other grids following a cell move, the row comparison, and the
// grid's part of the collect before a post.
#include "gridfixture.h"

#include "navigator/navigator.h"
#include "navigator/registration.h"
#include "platform/core/ansi.h"
#include "platform/ui/mask.h"
#include "platform/ui/scrollbar.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

// Drives grids bound to a file of students through the navigator, the scroll bar, the engine and
// direct calls, and compares the record numbers in the rows with the expected page. The fixture
// holds the form, dataset and source that the tests share. A test opens the students first and
// adds the grid afterwards, so the grid has its rows from the start. The tests on collecting build
// on the same fixture: they put text into cells, post, and read the record back from the engine
// rather than from the grid.
class Paging : public GridTest {};

TEST_F(Paging, ThePageHoldsUpToMaxGridRowRecords) {
    struct Case {
        const char* what;
        int records;
        bool singleRecordMode;
        int rows;
    };
    const std::vector<Case> cases{
        {"3 records", 3, false, 3},
        {"25 records", 25, false, 10},
        {"single-record mode", 25, true, 1},
        {"no records", 0, false, 0},
    };
    // The counter gives each case a file name of its own, paging1.XDB to paging4.XDB, so no case
    // opens the records written for another.
    int file = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dataSet = new TVelmoDataSet(form.get());
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(MakeStudentFile(Students(c.records), "paging" + std::to_string(++file) + ".XDB"));
        // The option has to be set before the dataset is activated, because the page is built from
        // what the engine opens with.
        dataSet->Engine().SetStartupOptionA(Variant(c.singleRecordMode));
        dataSet->SetActive(true);
        source = new TVelmoDataSource(form.get());
        source->SetDataSet(dataSet);
        std::unique_ptr<TVelmoDBGrid> grid(AddGrid());
        EXPECT_EQ(grid->RowCount(), c.rows);
        EXPECT_EQ(RecNos(*grid), Range(1, c.rows));
        // With no records the expected page is Range(1, 0), an empty list, and the scroll bar's
        // limits are left unchecked.
        if (c.records > 0) {
            EXPECT_EQ(grid->ScrollBar()->Min(), 1);
            EXPECT_EQ(grid->ScrollBar()->Max(), c.records);
            EXPECT_EQ(grid->ScrollBar()->Position(), 1);
        }
        EXPECT_EQ(CurrentRecNo(), c.records > 0 ? 1 : 0) << "the current record stays";
        // The grid goes first, then the source, then the dataset, the reverse of the order they
        // were made in, so none is left bound to something already deleted.
        grid.reset();
        delete source;
        delete dataSet;
    }
}

TEST_F(Paging, AClosedEngineLeavesNoRows) {
    OpenStudents(Students(4));
    TVelmoDBGrid* grid = AddGrid();
    ASSERT_EQ(grid->RowCount(), 4);
    dataSet->SetActive(false);
    EXPECT_EQ(grid->RowCount(), 0);
    // Closing takes the rows but not the columns: the four bound columns outlive the open engine.
    EXPECT_EQ(grid->Columns()->Count(), 4);
}

TEST_F(Paging, TheNavigatorsNextFromTheLastRowScrollsThePageByOne) {
    OpenStudents(Students(25));
    TVelmoDBGrid* grid = AddGrid();
    TVelmoDBNavigator* nav = AddNavigator();
    Show();
    // Row 0 shows record 1, so entering row 9 makes record 1 + 9 = 10 current. The next record,
    // 11, lies outside the page 1 to 10 and forces it to move.
    Cell(*grid, 2, 9)->EnterCell(false);
    ASSERT_EQ(CurrentRecNo(), 10);
    nav->Button(nbNext)->Click();
    EXPECT_EQ(CurrentRecNo(), 11);
    EXPECT_EQ(RecNos(*grid), Range(2, 11));
    EXPECT_EQ(Ids(*grid).back(), "S011");
    EXPECT_EQ(grid->CurrentRow(), 9);
    // The move started in column 2, but the navigator does not keep the column.
    EXPECT_EQ(grid->CurrentAnyCell()->Col(), 0) << "the first column's cell of the current record";
    EXPECT_FALSE(grid->FollowCurrent());
    EXPECT_EQ(grid->ScrollBar()->Position(), 11);
    // Inside the page the focus follows the current record; the page is placed with it in the last row
    // as far as the start of the file allows.
    nav->Button(nbFirst)->Click();
    // Record 1 cannot stand in row 9, as row 0 would then need record 1 - 9 = -8. The page stops
    // at record 1 and the focus goes to row 0 instead.
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
    EXPECT_EQ(grid->CurrentRow(), 0);
    nav->Button(nbNext)->Click();
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
    EXPECT_EQ(grid->CurrentRow(), 1);
    nav->Button(nbLast)->Click();
    // Record 25 in row 9 puts record 25 - 9 = 16 in row 0.
    EXPECT_EQ(RecNos(*grid), Range(16, 25));
    EXPECT_EQ(grid->CurrentRow(), 9);
}

TEST_F(Paging, TheScrollBarsLineStepsMoveTheDatasetAndItsPageStepsNothing) {
    OpenStudents(Students(25));
    TVelmoDBGrid* grid = AddGrid();
    Show();
    Cell(*grid, 0, 9)->EnterCell(false);
    TScrollBar& bar = *grid->ScrollBar();
    uitest::PressKey(bar, VK_DOWN);
    EXPECT_EQ(CurrentRecNo(), 11);
    EXPECT_EQ(RecNos(*grid), Range(2, 11));
    EXPECT_EQ(grid->CurrentRow(), 9) << "the focus follows the current record";
    EXPECT_EQ(bar.Position(), 11);
    // Re-anchored: the current record in the last row.
    uitest::PressKey(bar, VK_UP);
    EXPECT_EQ(CurrentRecNo(), 10);
    // Record 10 was already on the page 2 to 11, in row 8. The line step still places it in row 9,
    // so row 0 goes back to 10 - 9 = 1.
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
    EXPECT_EQ(grid->CurrentRow(), 9);
    EXPECT_EQ(bar.Position(), 10);
    // Page steps and thumb drags move nothing.
    uitest::PressKey(bar, VK_NEXT);
    uitest::PressKey(bar, VK_END);
    EXPECT_EQ(CurrentRecNo(), 10);
    EXPECT_EQ(bar.Position(), 10);
    int position = 20;
    // The handler is called directly, as a thumb drag to 20 would call it. It takes the position
    // by reference and writes the current record's number, 10, back into it, so the thumb does not
    // stay where it was dragged.
    bar.OnScroll(&bar, scTrack, position);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(CurrentRecNo(), 10);
}

TEST_F(Paging, InsertingKeepsRowZeroForTheNewRecord) {
    OpenStudents(Students(25));
    TVelmoDBGrid* grid = AddGrid();
    Show();
    Cell(*grid, 0, 4)->EnterCell(false);
    dataSet->InsertRecord();
    EXPECT_EQ(State(), "Insert");
    EXPECT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(CellText(*grid, 0, 0), "");
    // A record number of -1 marks the row of a record that is not stored yet.
    EXPECT_EQ(Cell(*grid, 0, 0)->RecNo(), -1);
    // Rows 1 and on show consecutive records from the top record.
    const std::vector<int> numbers = RecNos(*grid);
    // Row 1 is the base of the comparison, so the loop starts at row 2: row 4, for instance, must
    // show numbers[1] + 3. Which record row 1 starts with is left open, apart from being at least
    // 1.
    for (int r = 2; r < 10; ++r) EXPECT_EQ(numbers[static_cast<std::size_t>(r)], numbers[1] + r - 1);
    EXPECT_GE(numbers[1], 1);
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(*grid, 0, 0));
    EXPECT_EQ(grid->EditRow(), 0);
    EXPECT_TRUE(grid->CellEdit()->Visible());
    EXPECT_EQ(grid->CellEdit()->Parent(), Cell(*grid, 0, 0));

    // Cancelling brings back the page of records.
    dataSet->Engine().Cancel();
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(grid->RowCount(), 10);
    // The full page has ten rows both during the insert and after it, so the count alone cannot
    // show that the new row has gone; the record number of row 0 can.
    EXPECT_NE(Cell(*grid, 0, 0)->RecNo(), -1);
    EXPECT_FALSE(grid->CellEdit()->Visible());
}

TEST_F(Paging, InsertingIntoAShortFileAddsARow) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    dataSet->InsertRecord();
    // Three records leave room below the limit of ten, so the new row is added to them: 3 + 1 = 4.
    // On a full page the count stays at ten instead.
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(Ids(*grid), (std::vector<String>{"", "S001", "S002", "S003"}));
    dataSet->Engine().Cancel();
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(Ids(*grid), (std::vector<String>{"S001", "S002", "S003"}));
}

TEST_F(Paging, TheStateBranches) {
    OpenStudents(Students(3));
    TVelmoDBGrid* grid = AddGrid();
    // "Insert" in a read-only grid adds nothing.
    grid->SetIsReadOnly(true);
    // The branches are called directly, without moving the engine to that state. Each step starts
    // from what the one before it left behind, so their order matters.
    grid->ApplyEngineState(TGridStateBranch::Insert);
    EXPECT_EQ(grid->RowCount(), 3);
    grid->SetIsReadOnly(false);
    // "Insert": a row more, row 0 cleared and entered, the page re-anchored.
    grid->ApplyEngineState(TGridStateBranch::Insert);
    EXPECT_EQ(grid->RowCount(), 4);
    EXPECT_EQ(CellText(*grid, 0, 0), "");
    EXPECT_EQ(grid->EditRow(), 0);
    EXPECT_EQ(grid->CurrentAnyCell(), grid->Columns()->AnyCellAt(0, 0));
    // A top record of -1 means that none is remembered, which leaves the next refresh free to
    // place the page anew.
    EXPECT_EQ(grid->TopRecNo(), -1);
    // "Cancel": the editors leave their cells, the key handlers go, and the added row.
    grid->ApplyEngineState(TGridStateBranch::Cancel);
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->CellEdit()->Parent(), nullptr);
    EXPECT_FALSE(grid->CellEdit()->OnKeyPress.Assigned());
    // "Browse" without rows forgets the current cell; without columns it binds.
    grid->SetRowCount(0);
    grid->ApplyEngineState(TGridStateBranch::Browse);
    EXPECT_EQ(grid->CurrentAnyCell(), nullptr);
    grid->Columns()->Clear();
    grid->ApplyEngineState(TGridStateBranch::Browse);
    EXPECT_EQ(grid->Columns()->Count(), 4);
    // "InActive" empties only a grid without data source.
    grid->ApplyEngineState(TGridStateBranch::InActive);
    EXPECT_EQ(grid->Columns()->Count(), 4);
    grid->SetDataSource(nullptr);
    grid->ApplyEngineState(TGridStateBranch::InActive);
    EXPECT_EQ(grid->Columns()->Count(), 0);
}

TEST_F(Paging, PrepareForMoveReanchorsOutsideEdit) {
    OpenStudents(Students(12));
    TVelmoDBGrid* grid = AddGrid();
    // Gives the following checks a known value to keep or to lose: the page starts at record 1, so
    // 1 is remembered.
    grid->RememberTopRecord();
    ASSERT_EQ(grid->TopRecNo(), 1);
    grid->PrepareForMove(false);
    EXPECT_TRUE(grid->FollowCurrent());
    EXPECT_FALSE(grid->KeyScroll());
    EXPECT_EQ(grid->TopRecNo(), 1);
    dataSet->Engine().Edit();
    grid->PrepareForMove(true);
    EXPECT_EQ(grid->TopRecNo(), 1) << "kept in Edit";
    dataSet->Engine().Cancel();
    // The top record is remembered again after the Cancel, so that the -1 below can only come from
    // PrepareForMove(true) outside Edit.
    grid->RememberTopRecord();
    grid->PrepareForMove(true);
    EXPECT_EQ(grid->TopRecNo(), -1);
}

TEST_F(Paging, SyncOtherGridsMovesTheOtherGridsCurrentCell) {
    OpenStudents(Students(25));
    TVelmoDBGrid* first = AddGrid("Grid1", 0);
    TVelmoDBGrid* second = AddGrid("Grid2", 0);
    struct Case {
        int focusRow;
        int top;
        bool keyScroll;
        bool scrolledDown;
        bool scrolledUp;
    };
    // What counts is the row the second grid was in before the call, as the target cell (2, 3) is
    // the same each time. From row 5 the top record 1 is kept and no flag is set. From row 9, the
    // last, the grid counts as scrolled down, and from row 0 as scrolled up; both forget the top
    // record.
    for (const Case& c : std::vector<Case>{{5, 1, false, false, false},
                                           {9, -1, true, true, false},
                                           {0, -1, true, false, true}}) {
        SCOPED_TRACE(c.focusRow);
        second->SetCurrent(Cell(*second, 1, c.focusRow));
        second->RememberTopRecord();
        source->SyncOtherGrids(first, 2, 3);
        EXPECT_EQ(second->CurrentAnyCell(), Cell(*second, 2, 3));
        EXPECT_EQ(second->TopRecNo(), c.top);
        EXPECT_EQ(second->KeyScroll(), c.keyScroll);
        EXPECT_EQ(second->ScrolledDown(), c.scrolledDown);
        EXPECT_EQ(second->ScrolledUp(), c.scrolledUp);
        EXPECT_FALSE(first->KeyScroll()) << "the grid that asked is left alone";
        // The page refresh consumes the flags.
        dataSet->Engine().First();
        EXPECT_FALSE(second->KeyScroll());
    }
}

TEST_F(Paging, AClickMovesTheOtherGridsAndTheEngine) {
    OpenStudents(Students(25));
    TVelmoDBGrid* first = AddGrid("Grid1", 0);
    TVelmoDBGrid* second = AddGrid("Grid2", 0);
    auto* edit = Add<TVelmoDBEdit>("IdEdit", kId);
    // The form is made taller and the controls are placed one below another before it is shown, so
    // that nothing covers the cell to be clicked.
    form->SetHeight(700);
    second->SetTop(320);
    edit->SetTop(620);
    Show();
    TCustomGridCell* clicked = Cell(*first, 2, 3);
    uitest::ClickMouse(*clicked, 5, 5);
    EXPECT_EQ(first->CurrentAnyCell(), clicked);
    EXPECT_EQ(second->CurrentAnyCell(), Cell(*second, 2, 3));
    // The second grid follows with its current cell only; the editor opens just in the grid that
    // was clicked.
    EXPECT_FALSE(second->CellEdit()->Visible());
    EXPECT_TRUE(first->CellEdit()->Visible());
    EXPECT_EQ(CurrentRecNo(), 4);
    EXPECT_EQ(edit->Text(), "S004");
    EXPECT_EQ(first->TopRecNo(), 1);
    EXPECT_EQ(second->TopRecNo(), 1);
}

TEST_F(Paging, AScrolledSecondGridPlacesTheCurrentRecordInItsLastRow) {
    OpenStudents(Students(25));
    TVelmoDBGrid* first = AddGrid("Grid1", 0);
    TVelmoDBGrid* second = AddGrid("Grid2", 0);
    // The second grid has to stand in its last row before the sync, since leaving from there is
    // what marks it as scrolled down.
    second->SetCurrent(Cell(*second, 0, 9));
    Cell(*first, 0, 9)->EnterCell(false);
    second->SyncCell(0, 9);
    dataSet->Engine().GoToRecord(Variant(Integer(14)));
    dataSet->Engine().Next();
    EXPECT_EQ(CurrentRecNo(), 15);
    // Record 15 in row 9 puts record 15 - 9 = 6 in row 0.
    EXPECT_EQ(RecNos(*second), Range(6, 15));
    EXPECT_FALSE(second->KeyScroll());
    EXPECT_FALSE(second->ScrolledDown());
}

TEST_F(Paging, RowsAreComparedWithTheCurrentRecordUpToRowNine) {
    OpenStudents(Students(14));
    TVelmoDBGrid* grid = AddGrid();
    grid->SetMaxGridRow(12);
    // Moving to the first record refreshes the page, and with it the new limit of twelve rows
    // shows.
    dataSet->Engine().First();
    ASSERT_EQ(grid->RowCount(), 12);
    EXPECT_FALSE(grid->RowDiffersFromRecord(0));
    // Row 1 shows record 2 while record 1 is current.
    EXPECT_TRUE(grid->RowDiffersFromRecord(1));
    Cell(*grid, 0, 10)->EnterCell(false);
    ASSERT_EQ(CurrentRecNo(), 11);
    EXPECT_FALSE(grid->RowDiffersFromRecord(10)) << "rows from the eleventh on are never compared";
    EXPECT_FALSE(grid->RowDiffersFromRecord(-1));
    Cell(*grid, 0, 3)->EnterCell(false);
    EXPECT_FALSE(grid->RowDiffersFromRecord(3));
    // The name column has wide cells, which is what makes this cast valid. The text changes in the
    // cell only; the record keeps its value, and so the two differ.
    static_cast<TGridCellW*>(Cell(*grid, 1, 3))->SetCellText(u"changed");
    EXPECT_TRUE(grid->RowDiffersFromRecord(3)) << "a Unicode value";
    // The row is still found although one of its cells no longer matches the record.
    EXPECT_EQ(grid->FindCurrentRecordRow(), 3);
    dataSet->SetActive(false);
    EXPECT_FALSE(grid->RowDiffersFromRecord(3));
    EXPECT_EQ(grid->FindCurrentRecordRow(), -1);
}

// --- The collect ----------------------------------------------------------------------------------------

class Collect : public Paging {
protected:
    void SetUp() override {
        Paging::SetUp();
        OpenStudents(Students(3));
        grid = AddGrid();
        Show();
    }
    void Type(int col, const String& text) {
        // Without an edit row (-1) the text goes into row 0. The cell must be entered first,
        // because the grid's editors are shared and move to the cell that is entered.
        TCustomGridCell* cell = Cell(*grid, col, grid->EditRow() < 0 ? 0 : grid->EditRow());
        cell->EnterCell(false);
        if (cell->IsWide())
            grid->CellEditW()->SetWideText(AnsiToWide(text));
        else
            grid->CellEdit()->SetText(text);
        // The mark is set by hand because a post in Edit takes modified cells only. The commit
        // comes last and carries the editor's text into the cell.
        cell->SetIsModify(true);
        cell->CommitEditorText();
    }
    String Stored(int recNo, const String& field) {
        // This moves the engine and leaves it there, so calls to Value after it read other fields
        // of the same record.
        dataSet->Engine().GoToRecord(Variant(Integer(recNo)));
        return Value(field);
    }

    TVelmoDBGrid* grid = nullptr;
};

TEST_F(Collect, InsertWritesEveryFilledCellOfTheEditRow) {
    dataSet->InsertRecord();
    Type(0, "S000");
    Type(1, "新同學");
    // Two spaces count as blank: the stored note is expected to be empty.
    Type(3, "  ");
    EXPECT_EQ(grid->EditRow(), 0);
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(grid->EditRow(), -1);
    EXPECT_EQ(State(), "Browse");
    // The key S000 sorts before S001, so the new record becomes number 1.
    EXPECT_EQ(Stored(1, kId), "S000");
    EXPECT_EQ(WideToAnsi(dataSet->Engine().GetFieldValueW(Variant(kName)).ToWideString()), "新同學");
    EXPECT_EQ(Value(kNote), "");
}

TEST_F(Collect, InsertClearsWhatABlankCellShowsOfAnEarlierTry) {
    dataSet->InsertRecord();
    Type(0, "S001"); // a key that exists: the post is refused, the buffer keeps the values
    Type(3, "kept?");
    EXPECT_THROW(dataSet->PostRecord(), EEngineError);
    EXPECT_EQ(State(), "Insert");
    // A grid without an edit row adds nothing to a post, so row 0 is named before the second try.
    grid->SetEditRow(0);
    Type(0, "S009");
    Type(3, "");
    EXPECT_TRUE(dataSet->PostRecord());
    // After the post the new record is the current one, so it is read without a move.
    EXPECT_EQ(Value(kId), "S009");
    EXPECT_EQ(Value(kNote), "") << "the blank cell cleared the buffer's earlier value";
}

TEST_F(Collect, EditWritesTheModifiedCellsButNeverTheKey) {
    // Row 1 shows record 2, the record read back below.
    Cell(*grid, 0, 1)->EnterCell(false);
    dataSet->Engine().Edit();
    Type(3, "");
    Type(0, "S777");
    Cell(*grid, 2, 1)->EnterCell(false); // entered, not modified
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Stored(2, kId), "S002") << "a key field is never written in Edit";
    EXPECT_EQ(Value(kNote), "") << "a blanked cell writes an empty value";
    EXPECT_EQ(Value(kSex), "0");
    EXPECT_EQ(grid->EditRow(), -1);
}

TEST_F(Collect, WhatIsTypedIntoTheCurrentCellIsCollected) {
    Cell(*grid, 3, 2)->EnterCell(false);
    dataSet->Engine().Edit();
    // Unlike Type, this does not commit: the text is still only in the editor when the post
    // starts, and the collect has to fetch it from there.
    Cell(*grid, 3, 2)->SetIsModify(true);
    grid->CellEdit()->SetText("typed, not yet taken");
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Stored(3, kNote), "typed, not yet taken");
}

TEST_F(Collect, AReadOnlyGridOrOneWithoutEditRowWritesNothing) {
    Cell(*grid, 3, 0)->EnterCell(false);
    dataSet->Engine().Edit();
    Type(3, "changed");
    // The grid turns read-only after the typing, so a modified cell is waiting when the post runs.
    // The post still succeeds; the grid just adds nothing to it.
    grid->SetIsReadOnly(true);
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Stored(1, kNote), "note 1");
    grid->SetIsReadOnly(false);
    Cell(*grid, 3, 0)->EnterCell(false);
    dataSet->Engine().Edit();
    Type(3, "changed");
    // The same waiting change, this time in a grid that may write but has no edit row to collect
    // from.
    grid->SetEditRow(-1);
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Stored(1, kNote), "note 1");
}

} // namespace
} // namespace velmo::gridtest
