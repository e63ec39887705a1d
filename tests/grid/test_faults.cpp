// Regression tests of faults the grid's rules would have, each named after the fault it pins down.
#include "gridfixture.h"
#include "navigator/navigator.h"

#include "platform/core/ansi.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

using Faults = ShownGridTest;

// A cancel removes the last row; the cell whose key or click handler asked for it must not be used after.
TEST_F(Faults, CancellingFromTheLastRowDoesNotUseItsFreedCell) {
    uitest::TDialogRecorder dialogs;
    dialogs.Answer(mrNo);
    Focus(0, 9);
    dataSet->Engine().Edit();
    uitest::PressKeyInFocus(VK_UP);
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(0, 8));
    EXPECT_EQ(CurrentRecNo(), 9);

    dialogs.Answer(mrNo);
    dataSet->InsertRecord();
    uitest::TypeText(*grid->CellEdit(), u"S300");
    uitest::ClickMouse(*Cell(3, 9), 5, 5);
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(3, 9));
    EXPECT_EQ(CurrentRecNo(), Cell(3, 9)->RecNo());
}

TEST_F(Faults, FreeingARowNeverFreesAColumnsOwnComboBox) {
    TColumnItem* sex = grid->Columns()->Items(2);
    sex->SetEditStyle(CES_PickList);
    sex->SetPickList(TStringList{"0 - 男", "1 - 女"});
    sex->SetColumnUseSelfComboBox(true);
    dataSet->Engine().Edit();
    Cell(2, 9)->EnterCell(false);
    TComboBox* own = sex->OwnComboBox();
    ASSERT_EQ(own->Parent(), Cell(2, 9));
    dataSet->Engine().Cancel(); // removes the last row for a moment
    EXPECT_EQ(sex->OwnComboBox(), own);
    EXPECT_EQ(own->Items()->Count(), 2);
    grid->SetRowCount(0);
    EXPECT_EQ(own->Items()->Count(), 2);
}

// The grid's own post or cancel of an edit keeps the page: the row entered afterwards shows the record
// next to the one edited, not one of a page re-anchored around it.
TEST_F(Faults, AnsweringTheSaveQuestionKeepsThePage) {
    Focus(0, 9);
    uitest::PressKeyInFocus(VK_DOWN);
    uitest::PressKeyInFocus(VK_DOWN);
    ASSERT_EQ(RecNos(*grid), Range(3, 12));
    for (TModalResult answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(answer);
        Focus(3, 5);
        uitest::TypeText(*grid->CellEdit(), u"+");
        ASSERT_EQ(State(), "Edit");
        uitest::PressKeyInFocus(VK_UP);
        EXPECT_EQ(RecNos(*grid), Range(3, 12));
        EXPECT_EQ(grid->CurrentAnyCell(), Cell(3, 4));
        EXPECT_EQ(CurrentRecNo(), 7);
        EXPECT_EQ(CellText(*grid, 3, 5), answer == mrYes ? "note 8+" : "note 8");
    }
    // And the Enter key leaving the row of an edit.
    Focus(3, 6);
    uitest::TypeText(*grid->CellEdit(), u"!");
    uitest::PressKeyInFocus(VK_RETURN);
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(RecNos(*grid), Range(3, 12));
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(0, 7));
    EXPECT_EQ(CurrentRecNo(), 10);
}

// Entering a record-select column's cell, which names no field, asked the engine for the size of "".
TEST_F(Faults, ARecordSelectColumnWithoutFieldCanBeClicked) {
    grid->Columns()->Items(3)->SetColumnWidth(100);
    TColumnItem* select = grid->Columns()->Add();
    select->SetBeARecordSelectColumn(true);
    select->SetEditStyle(CES_CheckBox);
    grid->SetRowCount(0);
    dataSet->Engine().First();
    uitest::TDialogRecorder dialogs;
    TCustomGridCell* cell = Cell(4, 2);
    ASSERT_NE(cell, nullptr);
    uitest::ClickMouse(*cell, 5, 5);
    EXPECT_TRUE(dialogs.Requests().empty()) << "no error box";
    EXPECT_EQ(grid->CurrentAnyCell(), cell);
    EXPECT_TRUE(grid->CellCheckBox()->Visible());
}

// The first typed character went into the hidden text edit when the column edits with a combo box.
TEST_F(Faults, TypingIntoAPickListCellShowsTheCharacterInItsBox) {
    TColumnItem* note = grid->Columns()->Items(3);
    note->SetEditStyle(CES_PickList);
    Cell(3, 1)->EnterCell(false);
    TComboBox* box = grid->CellComboBox();
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == box; }));
    uitest::TypeText(*box, u"x");
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(box->Text(), "note 2x");
    uitest::PressKeyInFocus(VK_RETURN); // the last column: the row is posted
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(CellText(*grid, 3, 1), "note 2x");
}

// The arrow that moved the focus to the next row went on to the combo box opened there, which chose its
// next item for that row's record and started editing it.
TEST_F(Faults, AnArrowInAPickListColumnOnlyMovesTheRow) {
    TColumnItem* sex = grid->Columns()->Items(2);
    sex->SetEditStyle(CES_PickList);
    sex->SetPickList(TStringList{"0", "1"});
    Cell(2, 3)->EnterCell(false);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellComboBox(); }));
    uitest::PressKeyInFocus(VK_DOWN);
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(2, 4));
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(grid->CellComboBox()->Text(), "1");
    EXPECT_EQ(CellText(*grid, 2, 4), "1");
    // While inserting the rows stay and the arrow chooses in the box.
    dataSet->InsertRecord();
    Cell(2, 0)->EnterCell(false);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellComboBox(); }));
    uitest::PressKeyInFocus(VK_DOWN);
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(2, 0));
    EXPECT_EQ(grid->CellComboBox()->Text(), "0");
}

// Leaving a pick-list cell whose value is an entry of its list started an edit of the row's record: the
// box took the value as chosen from its list when it lost the focus. Clicking on through the cells then
// asked whether to save a record nobody had changed.
TEST_F(Faults, LeavingAPickListCellStartsNoEdit) {
    TColumnItem* sex = grid->Columns()->Items(2);
    sex->SetEditStyle(CES_PickList);
    sex->SetPickList(TStringList{"0", "1"});
    uitest::TDialogRecorder dialogs;
    uitest::ClickMouse(*Cell(2, 1), 5, 5);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellComboBox(); }));
    ASSERT_EQ(grid->CellComboBox()->Text(), "0");
    uitest::ClickMouse(*Cell(3, 1), 5, 5);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellEdit(); }));
    EXPECT_EQ(State(), "Browse");
    EXPECT_FALSE(Cell(2, 1)->IsModify());
    uitest::ClickMouse(*Cell(3, 4), 5, 5);
    EXPECT_EQ(State(), "Browse");
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(CurrentRecNo(), 5);
}

// A pick-list column with a box of its own shows the shared box while browsing; what was typed there went
// into the hidden own box, and the post stored that box's text instead.
TEST_F(Faults, APickListCellTakesTheTextOfTheBoxItShows) {
    TColumnItem* note = grid->Columns()->Items(3);
    note->SetEditStyle(CES_PickList);
    note->SetPickList(TStringList{"note A", "note B"});
    note->SetColumnUseSelfComboBox(true);
    uitest::TDialogRecorder dialogs;
    Cell(3, 1)->EnterCell(false);
    TComboBox* shared = grid->CellComboBox();
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == shared; }));
    uitest::TypeText(*shared, u"x");
    ASSERT_EQ(State(), "Edit");
    EXPECT_EQ(shared->Text(), "note 2x");
    uitest::PressKeyInFocus(VK_RETURN); // the last column: the row is posted
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(CellText(*grid, 3, 1), "note 2x");
    dataSet->Engine().GoToRecord(Variant(Integer(2)));
    EXPECT_EQ(Value(kNote), "note 2x");
    EXPECT_TRUE(dialogs.Requests().empty());
}

// A column whose DataField is blanks names no field; the first key typed into another cell of its row
// asked the engine for the value of a field named by blanks and showed its error.
TEST_F(Faults, AColumnOfBlanksNamesNoField) {
    grid->Columns()->Items(3)->SetColumnWidth(100);
    TColumnItem* blank = grid->Columns()->Add();
    blank->SetDataField("   ");
    grid->SetRowCount(0);
    dataSet->Engine().First();
    EXPECT_FALSE(blank->IsUnicodeColumn());
    uitest::TDialogRecorder dialogs;
    Focus(3, 2);
    uitest::TypeText(*grid->CellEdit(), u"x");
    EXPECT_TRUE(dialogs.Requests().empty()) << "no error box";
    EXPECT_EQ(State(), "Edit");
    EXPECT_FALSE(grid->RowDiffersFromRecord(2));
}

// A field control on the grid's data source wrote, at the post of an edit, the value it had shown of the
// record over what was typed into the grid's cell of the same field: the typing was lost. A field control
// writes what the user changed in it, and the grid its modified cells.
TEST_F(Faults, AFieldControlLeftAloneKeepsWhatWasTypedIntoTheGrid) {
    auto* note = Add<TVelmoDBEdit>("NoteEdit", kNote);
    note->SetTop(330);
    auto* sex = Add<TVelmoDBEdit>("SexEdit", kSex);
    sex->SetTop(360);
    Focus(3, 2);
    uitest::TypeText(*grid->CellEdit(), u"x");
    ASSERT_EQ(State(), "Edit");
    EXPECT_EQ(note->Text(), "note 3") << "the field control still shows the record";
    // What is typed into a field control is stored too.
    uitest::ClickMouse(*sex, 5, 5);
    uitest::PressKeyInFocus(VK_END);
    uitest::PressKeyInFocus(VK_BACK);
    uitest::TypeText(*sex, u"0");
    ASSERT_TRUE(dataSet->PostRecord());
    dataSet->Engine().GoToRecord(Variant(Integer(3)));
    EXPECT_EQ(Value(kNote), "note 3x");
    EXPECT_EQ(Value(kSex), "0");
}

// A move made the first column's cell of another row current without entering it; Enter there took the
// hidden shared editor's text, which was the cell entered before (another record's key), into that cell.
TEST_F(Faults, EnterKeepsTheTextOfACellNoEditorServes) {
    uitest::TDialogRecorder dialogs;
    TVelmoDBNavigator* nav = AddNavigator();
    uitest::ClickMouse(*Cell(0, 1), 5, 5);
    ASSERT_EQ(grid->CellEdit()->Parent(), Cell(0, 1));
    uitest::ClickMouse(*nav->Button(nbFirst), 30, 14);
    ASSERT_EQ(grid->CurrentAnyCell(), Cell(0, 0));
    dataSet->Engine().Edit();
    uitest::PressKey(*Cell(0, 0), VK_RETURN);
    EXPECT_EQ(CellText(*grid, 0, 0), "S001");
    EXPECT_TRUE(dialogs.Requests().empty());
}

// The key of a stored record took typing that a post never stores, and the save question's Yes then wrote
// it, renaming the record. Its cell takes no typing: no edit starts, its editor is read-only.
TEST_F(Faults, TheKeyOfAStoredRecordTakesNoTyping) {
    uitest::TDialogRecorder dialogs;
    dialogs.Answer(mrYes);
    TWinControl& editor = Focus(0, 3);
    EXPECT_TRUE(static_cast<TMaskEdit&>(editor).ReadOnly());
    uitest::TypeText(editor, u"Z");
    EXPECT_EQ(State(), "Browse");
    dataSet->Engine().Edit();
    uitest::TypeText(editor, u"Z");
    uitest::PressKeyInFocus(VK_UP);
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(Ids(*grid)[3], "S004");
    dataSet->Engine().GoToRecord(Variant(Integer(4)));
    EXPECT_EQ(Value(kId), "S004");
    // A new record's key takes typing.
    dataSet->InsertRecord();
    TWinControl& newKey = Focus(0, 0);
    EXPECT_FALSE(static_cast<TMaskEdit&>(newKey).ReadOnly());
}

// An edit begun in a field control, before any cell was entered: a click on another row moved the grid's
// edit row there without a question.
TEST_F(Faults, AClickOnAnotherRowAsksWhenTheEditBeganInAFieldControl) {
    auto* note = Add<TVelmoDBEdit>("NoteEdit", kNote);
    note->SetTop(330);
    uitest::TDialogRecorder dialogs;
    dialogs.Answer(mrYes);
    ASSERT_EQ(grid->CurrentAnyCell(), nullptr);
    uitest::ClickMouse(*note, 5, 5);
    uitest::PressKeyInFocus(VK_END);
    uitest::TypeText(*note, u"+");
    ASSERT_EQ(State(), "Edit");
    uitest::ClickMouse(*Cell(3, 4), 5, 5);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(State(), "Browse");
    dataSet->Engine().GoToRecord(Variant(Integer(1)));
    EXPECT_EQ(Value(kNote), "note 1+");
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(3, 4));
}

// A post the save question's Yes asked for was refused (a new record without its key): the click that
// asked still left the focus on the clicked cell, in the row of another record, where typing went on.
TEST_F(Faults, ARefusedPostKeepsTheFocusInTheRowWorkedOn) {
    uitest::TDialogRecorder dialogs;
    dialogs.Answer(mrYes);
    dataSet->InsertRecord();
    Focus(3, 0);
    uitest::TypeText(*grid->CellEdit(), u"new");
    uitest::ClickMouse(*Cell(3, 5), 5, 5);
    EXPECT_EQ(State(), "Insert");
    ASSERT_EQ(dialogs.Requests().size(), 2u) << "the question, then the refusal";
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(3, 0));
    EXPECT_EQ(uitest::FocusedControl(), grid->CellEdit());
    EXPECT_EQ(grid->CellEdit()->Parent(), Cell(3, 0));
}

// A cancelled edit left its row as the grid's edit row, its typed cells marked modified: the post of an
// edit of another record (begun by the navigator, no cell entered) wrote that row's values into it.
TEST_F(Faults, ACancelledRowIsNeverWrittenIntoAnotherRecord) {
    Focus(1, 0);
    uitest::TypeText(*grid->CellEditW(), u" ");
    ASSERT_EQ(State(), "Edit");
    dataSet->Engine().Cancel();
    dataSet->Engine().Next();
    ASSERT_EQ(CurrentRecNo(), 2);
    const String name = Value(kName);
    dataSet->Engine().Edit();
    ASSERT_TRUE(dataSet->PostRecord());
    dataSet->Engine().GoToRecord(Variant(Integer(2)));
    EXPECT_EQ(Value(kName), name);
}

// Home moved to the cell on the left without keeping what was typed into the cell it left.
TEST_F(Faults, HomeKeepsWhatWasTyped) {
    dataSet->InsertRecord();
    Focus(2, 0);
    uitest::TypeText(*grid->CellEdit(), u"1");
    uitest::PressKeyInFocus(VK_HOME);
    EXPECT_EQ(CellText(*grid, 2, 0), "1");
    EXPECT_TRUE(Cell(2, 0)->IsModify());
}

} // namespace
} // namespace velmo::gridtest
