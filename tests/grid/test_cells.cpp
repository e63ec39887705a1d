// Grid cells: entering a cell (the engine moves, the editor of the column's edit style opens), the
// pick-list rule, the check box's true texts, taking the editor's text back, and receiving values.
#include "gridfixture.h"

#include "platform/core/ansi.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/widectrls.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

// The columns are built from the fields in field order, so these indexes stand for 學號, 姓名, 性別 and
// 備註; a field added in front of one of them would shift it.
constexpr int kIdCol = 0;
constexpr int kNameCol = 1;
constexpr int kSexCol = 2;
constexpr int kNoteCol = 3;

// Twelve students fill a page of ten rows, so row r shows record r + 1 as long as the page has not
// moved. A test typically gives a column an edit style, enters a cell and looks at the editor the
// grid has put into it; CommitEditorText then carries the editor's content back into the cell's
// text. The editors asked of the grid are shared by its cells, so a pointer to one stays good when
// another cell is entered.
class Cells : public GridTest {
protected:
    // The dataset is opened before the grid is added, so that binding finds the fields and fills
    // the page at once. The form is shown last, because the tests that wait for the keyboard focus
    // need an active form.
    void SetUp() override {
        GridTest::SetUp();
        OpenStudents(Students(12));
        grid = AddGrid();
        Show();
    }
    TColumnItem* Column(int col) const { return grid->Columns()->Items(col); }
    TCustomGridCell* Cell(int col, int row) const { return grid->Columns()->AnyCellAt(col, row); }
    // A data cell typed as TGridCell, which gives access to its text and modified mark. Cells of
    // the Unicode column are reached through Cell and a cast to TGridCellW instead.
    TGridCell* Ansi(int col, int row) const { return grid->Columns()->CellAt(col, row); }

    TVelmoDBGrid* grid = nullptr;
};

TEST_F(Cells, EnteringACellMovesTheEngineAndOpensTheEdit) {
    // The record numbers expected below are worked out from this page, so the test stops here if
    // the page does not start at record 1.
    ASSERT_EQ(RecNos(*grid), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Cell(kIdCol, 4)->EnterCell(false);
    // Rows count from 0 and records from 1: row 4 of this page is record 1 + 4 = 5.
    EXPECT_EQ(CurrentRecNo(), 5);
    EXPECT_EQ(grid->CurrentCell(), Cell(kIdCol, 4));
    EXPECT_FALSE(grid->CurrentIsW());
    EXPECT_EQ(grid->EditRow(), 4);
    TMaskEdit* edit = grid->CellEdit();
    // The one shared edit is moved into the entered cell by changing its parent, and alClient
    // makes it fill that cell.
    EXPECT_EQ(edit->Parent(), Cell(kIdCol, 4));
    EXPECT_TRUE(edit->Visible());
    EXPECT_EQ(edit->Align(), alClient);
    EXPECT_EQ(edit->Text(), "S005");
    // The limit is the size of the field 學號; for 姓名 below it is 20.
    EXPECT_EQ(edit->MaxLength(), 10);
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == edit; }));

    // A Unicode cell uses the Unicode edit, and the ANSI one hides.
    Cell(kNameCol, 2)->EnterCell(false);
    EXPECT_EQ(CurrentRecNo(), 3);
    EXPECT_TRUE(grid->CurrentIsW());
    // The ANSI pointer is cleared when a Unicode cell becomes current, so code must ask
    // CurrentIsW, or use CurrentAnyCell, before it relies on CurrentCell.
    EXPECT_EQ(grid->CurrentCell(), nullptr);
    EXPECT_EQ(grid->CurrentCellW(), Cell(kNameCol, 2));
    EXPECT_FALSE(edit->Visible());
    EXPECT_TRUE(grid->CellEditW()->Visible());
    EXPECT_EQ(grid->CellEditW()->WideText(), AnsiToWide("陳大文"));
    EXPECT_EQ(grid->CellEditW()->MaxLength(), 20);
}

TEST_F(Cells, AReadOnlyGridMovesTheEngineButShowsNoEditor) {
    grid->SetIsReadOnly(true);
    Cell(kIdCol, 6)->EnterCell(false);
    // Read-only stops the editor, not the move: row 6 still takes the engine to record 7.
    EXPECT_EQ(CurrentRecNo(), 7);
    EXPECT_FALSE(grid->CellEdit()->Visible());
    // A column without focus behaves alike.
    grid->SetIsReadOnly(false);
    // Read-only is lifted first, so that this flag alone can keep the edit from opening.
    Column(kNoteCol)->SetColumnWithOutFocus(true);
    Cell(kNoteCol, 1)->EnterCell(false);
    EXPECT_EQ(CurrentRecNo(), 2);
    EXPECT_FALSE(grid->CellEdit()->Visible());
}

TEST_F(Cells, EnteringMovesFieldControlsToTheRowsRecord) {
    auto* edit = Add<TVelmoDBEdit>("IdEdit", kId);
    Cell(kSexCol, 7)->EnterCell(false);
    // The entered cell belongs to 性別 while the control shows 學號: it follows the engine's record,
    // not the grid's cell.
    EXPECT_EQ(edit->Text(), "S008");
}

TEST_F(Cells, APickListIsOfferedWhileBrowsingOnlyUpToTenEntries) {
    TColumnItem* sex = Column(kSexCol);
    sex->SetEditStyle(CES_PickList);
    struct Case {
        const char* what;
        int entries;
        bool insert;
        int offered;
    };
    // The limit of ten is inclusive and applies to browsing. Over the limit the box still opens,
    // but empty, since the list is dropped as a whole and not cut to ten.
    const std::vector<Case> cases{
        {"10 entries, browsing", 10, false, 10},
        {"11 entries, browsing", 11, false, 0},
        {"11 entries, inserting", 11, true, 11},
        {"10 entries, inserting", 10, true, 10},
    };
    // The cases share one column and one box. The second expects 0 after the first has left 10
    // items in the box, so entering a cell must empty the box before it decides what to offer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TStringList entries;
        for (int i = 0; i < c.entries; ++i) entries.Add(std::to_string(i) + " - entry");
        sex->SetPickList(entries);
        if (c.insert) dataSet->InsertRecord();
        // Inserting entered row 0 of the first column; the pick list opens when its own cell is entered.
        Cell(kSexCol, c.insert ? 0 : 3)->EnterCell(false);
        TComboBox* box = grid->CellComboBox();
        EXPECT_TRUE(box->Visible());
        EXPECT_EQ(box->Parent(), Cell(kSexCol, c.insert ? 0 : 3));
        EXPECT_EQ(box->Items()->Count(), c.offered);
        EXPECT_TRUE(box->AutoDropDown());
        // Back to browsing, so that the next case and the handler part below do not start in the
        // middle of an insert.
        if (c.insert) dataSet->Engine().Cancel();
    }
    // An assigned CellPickListInit fills the box instead of the pick list.
    int inits = 0;
    // The list left by the last case has 10 entries and would be offered while browsing, so a
    // count of 1 below shows that the handler took its place.
    sex->CellPickListInit = [&](TColumnItem* column) {
        ++inits;
        grid->CellComboBox()->Items()->Add(column->DataField());
    };
    Cell(kSexCol, 1)->EnterCell(false);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(grid->CellComboBox()->Items()->Count(), 1);
    // The second student's sex is "0". The box shows the cell's value even though its single item
    // is the field name.
    EXPECT_EQ(grid->CellComboBox()->Text(), "0");
}

TEST_F(Cells, AColumnsOwnComboBoxServesOutsideBrowsing) {
    TColumnItem* sex = Column(kSexCol);
    sex->SetEditStyle(CES_PickList);
    sex->SetPickList(TStringList{"0 - 男", "1 - 女"});
    sex->SetColumnUseSelfComboBox(true);
    Cell(kSexCol, 1)->EnterCell(false);
    EXPECT_TRUE(grid->CellComboBox()->Visible()) << "the shared box while browsing";
    dataSet->Engine().Edit();
    // The box is chosen when a cell is entered, so the same cell is entered again after the state
    // has changed.
    Cell(kSexCol, 1)->EnterCell(false);
    TComboBox* own = sex->OwnComboBox();
    EXPECT_FALSE(grid->CellComboBox()->Visible());
    EXPECT_TRUE(own->Visible());
    EXPECT_EQ(own->Parent(), Cell(kSexCol, 1));
    EXPECT_EQ(own->Items()->Count(), 2);
    // Its items are kept from one entering to the next.
    own->Items()->Add("2 - other");
    Cell(kSexCol, 1)->EnterCell(false);
    // Filling the box anew would give 2 items and adding the pick list once more would give 5; 3
    // means it was left alone.
    EXPECT_EQ(own->Items()->Count(), 3);
}

TEST_F(Cells, ACheckBoxIsCheckedByTheSevenTrueTexts) {
    TColumnItem* note = Column(kNoteCol);
    note->SetEditStyle(CES_CheckBox);
    struct Case {
        const char* text;
        bool checked;
    };
    // The comparison is exact in case and blanks: "Yes" and "True " do not count, and neither does
    // "1".
    const std::vector<Case> cases{
        {"Y", true},      {"y", true},      {"YES", true},  {"yes", true},  {"TRUE", true}, {"true", true},
        {"True", true},   {"1", false},     {"tRUE", false}, {"Yes", false}, {"", false},    {"True ", false},
    };
    TGridCell* cell = Ansi(kNoteCol, 0);
    TCheckBox* box = grid->CellCheckBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text is set on the cell and not in the record; EnterCell then works out the box's
        // state from the cell.
        cell->SetCellText(c.text);
        cell->EnterCell(false);
        EXPECT_TRUE(box->Visible());
        EXPECT_EQ(box->Parent(), cell);
        EXPECT_EQ(box->Checked(), c.checked);
        EXPECT_EQ(box->Caption(), "");
    }
    // Taking the box's state back gives "TRUE" or "FALSE".
    box->SetChecked(false);
    // The test changes the box from code, so it sets the modified mark itself before the commit.
    cell->SetIsModify(true);
    cell->CommitEditorText();
    EXPECT_EQ(cell->CellText(), "FALSE");
    EXPECT_EQ(State(), "Edit") << "the first committed change starts editing";
}

TEST_F(Cells, ARecordSelectColumnShowsAndKeepsItsMark) {
    TColumnItem* note = Column(kNoteCol);
    note->SetEditStyle(CES_CheckBox);
    note->SetBeARecordSelectColumn(true);
    note->SetSelectColumnCaption("pick");
    TGridCell* cell = Ansi(kNoteCol, 2);
    // "True" is one of the texts that would check an ordinary box, so an unchecked box proves that
    // the value is not consulted here.
    cell->SetCellText("True");
    cell->EnterCell(false);
    TCheckBox* box = grid->CellCheckBox();
    EXPECT_EQ(box->Caption(), "pick");
    EXPECT_FALSE(box->Checked()) << "the mark, not the value";
    box->SetChecked(true); // its click handler takes the mark
    EXPECT_TRUE(cell->Selected());
    // Entering again reads the mark back from the cell into the shared box.
    cell->EnterCell(false);
    EXPECT_TRUE(box->Checked());
    // Its text stays what it was when the box is taken back.
    cell->SetIsModify(true);
    cell->CommitEditorText();
    // The mixed case matters: a commit that wrote the box's state would leave "TRUE", which this
    // comparison tells apart.
    EXPECT_EQ(cell->CellText(), "True");
}

TEST_F(Cells, AUnicodeCheckBoxHasNoRecordSelectMark) {
    TColumnItem* name = Column(kNameCol);
    name->SetEditStyle(CES_CheckBox);
    name->SetBeARecordSelectColumn(true);
    // The cast is unchecked and holds because the column is bound to a Unicode field, which gives
    // it TGridCellW cells.
    auto* cell = static_cast<TGridCellW*>(Cell(kNameCol, 0));
    cell->SetCellText(u"yes");
    cell->EnterCell(false);
    // Despite the record-select flag the box follows the value: "yes" checks it, and the commit
    // below writes the text.
    EXPECT_TRUE(grid->CellCheckBoxW()->Checked());
    EXPECT_TRUE(grid->CellCheckBoxW()->Visible());
    cell->SetIsModify(true);
    grid->CellCheckBoxW()->SetChecked(false);
    cell->CommitEditorText();
    EXPECT_EQ(cell->CellText(), u"FALSE");
}

TEST_F(Cells, TheEllipsisButtonSitsRightOfTheEdit) {
    TColumnItem* note = Column(kNoteCol);
    note->SetEditStyle(CES_Ellipsis);
    std::vector<String> pressed;
    // The handler reads the cell's text at the moment of the press. The state it receives is still
    // Browse, so neither entering the cell nor pressing the button starts an edit.
    note->CellBtnPressed = [&](String state, TColumnItem* column, TGridCell* cell) {
        pressed.push_back(state + " " + column->DataField() + " " + cell->CellText());
    };
    Ansi(kNoteCol, 1)->EnterCell(false);
    TButton* button = grid->CellBtn();
    EXPECT_TRUE(button->Visible());
    EXPECT_EQ(button->Width(), 20);
    EXPECT_EQ(button->Align(), alRight);
    EXPECT_EQ(button->Parent(), Cell(kNoteCol, 1));
    EXPECT_EQ(grid->CellEdit()->Parent(), Cell(kNoteCol, 1));
    // Button and edit share the cell, but the focus goes to the edit, so the user can type at
    // once.
    EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellEdit(); }));
    button->Click();
    EXPECT_EQ(pressed, (std::vector<String>{"Browse " + kNote + " note 2"}));
}

TEST_F(Cells, AMemoColumnEditsInTheMemo) {
    Column(kNoteCol)->SetEditStyle(CES_Memo);
    Ansi(kNoteCol, 3)->EnterCell(false);
    TMemo* memo = grid->CellMemo();
    EXPECT_TRUE(memo->Visible());
    EXPECT_EQ(memo->Text(), "note 4");
    // The memo is limited by the size of 備註, as the edit is by that of its field.
    EXPECT_EQ(memo->MaxLength(), 100);
    memo->SetText("changed");
    Ansi(kNoteCol, 3)->SetIsModify(true);
    Ansi(kNoteCol, 3)->CommitEditorText();
    EXPECT_EQ(Ansi(kNoteCol, 3)->CellText(), "changed");
}

TEST_F(Cells, AChosenPickListEntryLeavesWhatTheFieldHolds) {
    TColumnItem* sex = Column(kSexCol);
    sex->SetEditStyle(CES_PickList);
    sex->SetPickList(TStringList{"0 - 男", "1 - 女"});
    std::vector<String> events;
    sex->CellComboBoxSelected = [&](String state, TColumnItem*, TGridCell* cell) {
        events.push_back("selected " + state + " " + cell->CellText());
    };
    // The new record takes row 0, which is why the cell is fetched from there.
    dataSet->InsertRecord();
    TGridCell* cell = Ansi(kSexCol, 0);
    cell->EnterCell(false);
    TComboBox* box = grid->CellComboBox();
    ASSERT_TRUE(box->Visible());
    EXPECT_EQ(box->MaxLength(), 1) << "the field's size";
    // Typed into the box while inserting, "1" picks the entry "1 - 女", of which the one-character field
    // keeps the code: a change by the user, reported with the state before it.
    uitest::TypeText(*box, u"1");
    EXPECT_EQ(box->Text(), "1");
    // One typed character gives exactly one event, and the cell already holds the new text when
    // the handler runs.
    EXPECT_EQ(events, (std::vector<String>{"selected Insert 1"}));
    EXPECT_TRUE(cell->IsModify());
    EXPECT_EQ(cell->CellText(), "1");
}

// The handler runs after the text is stored. Row 0 already shows "S001", so setting it again
// proves that an unchanged value raises the event too.
TEST_F(Cells, ReceivingAValueRaisesCellGetValueEveryTime) {
    std::vector<String> values;
    Column(kIdCol)->CellGetValue = [&](String state, TColumnItem*, TGridCell* cell) {
        values.push_back(state + " " + cell->CellText());
    };
    TGridCell* cell = Ansi(kIdCol, 0);
    cell->SetCellText("S001");
    cell->SetCellText("other");
    EXPECT_EQ(values, (std::vector<String>{"Browse S001", "Browse other"}));
    cell->ClearCell();
    EXPECT_EQ(cell->CellText(), "");
    // -1 marks a cell that stands for no record; record numbers start at 1.
    EXPECT_EQ(cell->RecNo(), -1);
    EXPECT_EQ(cell->FilterPos(), -1);
}

TEST_F(Cells, TitleCellsAreNeverEntered) {
    TGridCell* title = Column(kIdCol)->TitleCell();
    // A title cell is a TGridCell like a data cell, so the call is possible and has to leave the
    // grid without a current cell.
    title->EnterCell(false);
    EXPECT_EQ(grid->CurrentAnyCell(), nullptr);
    EXPECT_FALSE(grid->CellEdit()->Visible());
}

} // namespace
} // namespace velmo::gridtest
