// Keys and clicks on grid cells, through the real key pipeline (the editors forward to their cells):
// arrows inside and across the page edge, Home, Enter (moving, wrapping, posting), typing that starts an
// edit, the save questions and the changed-record message answered through the dialog seam.
#include "gridfixture.h"

#include "platform/core/ansi.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/widectrls.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

constexpr char kSaveQuestion[] = "Data is modified, Save this record ??";
constexpr char kSaveQuestionW[] = "Data is modified , save this record ??";
constexpr char kClickQuestion[] = "Data is modified , Save this record ??";
constexpr char kChangedRecord[] = "This record is modified by anther user !!\n\rPrepareing refresh this record !!";

class Keys : public ShownGridTest {
protected:
    TWinControl& EditorOf(const TCustomGridCell& cell) const { return TextEditorOf(*grid, cell); }
    // Presses a key in whatever has the focus.
    void Press(Word key) { uitest::PressKeyInFocus(key); }
    void Type(const WideString& text) {
        TControl* focused = uitest::FocusedControl();
        ASSERT_NE(focused, nullptr);
        uitest::TypeText(*focused, text);
    }
    // The cell (col, row) is current and its editor shows `text`.
    void ExpectCurrent(int col, int row) {
        EXPECT_EQ(grid->CurrentAnyCell(), Cell(col, row)) << "current cell";
        EXPECT_EQ(EditorOf(*Cell(col, row)).Parent(), Cell(col, row)) << "editor";
        EXPECT_TRUE(EditorOf(*Cell(col, row)).Visible());
    }
    std::vector<WideString> Questions(const uitest::TDialogRecorder& dialogs) const {
        std::vector<WideString> texts;
        for (const TDialogRequest& r : dialogs.Requests()) texts.push_back(r.Text);
        return texts;
    }
    String Stored(int recNo, const String& field) {
        TVelmoDataSet reader(nullptr);
        reader.SetAccessUser("Test");
        reader.SetAccessFile(dataSet->AccessFile());
        reader.SetActive(true);
        reader.Engine().GoToRecord(Variant(Integer(recNo)));
        return reader.Engine().GetFieldValue(Variant(field)).ToString();
    }

};

TEST_F(Keys, DownInTheLastRowScrollsThePageByOneRecord) {
    uitest::TDialogRecorder dialogs;
    Focus(0, 9);
    Press(VK_DOWN);
    EXPECT_EQ(CurrentRecNo(), 11);
    EXPECT_EQ(RecNos(*grid), Range(2, 11));
    ExpectCurrent(0, 9);
    EXPECT_EQ(grid->CellEdit()->Text(), "S011");
    EXPECT_EQ(grid->TopRecNo(), 2) << "remembered";
    // And Up in row 0 scrolls back: the new current record in row 0.
    Focus(0, 0);
    ASSERT_EQ(CurrentRecNo(), 2);
    Press(VK_UP);
    EXPECT_EQ(CurrentRecNo(), 1);
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
    ExpectCurrent(0, 0);
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(Keys, ArrowsInsideThePageMoveRowByRow) {
    auto* edit = Add<TVelmoDBEdit>("IdEdit", kId);
    edit->SetTop(330);
    Focus(1, 4);
    Press(VK_DOWN);
    ExpectCurrent(1, 5);
    EXPECT_EQ(CurrentRecNo(), 6);
    EXPECT_EQ(edit->Text(), "S006") << "field controls follow";
    Press(VK_UP);
    Press(VK_UP);
    ExpectCurrent(1, 3);
    EXPECT_EQ(CurrentRecNo(), 4);
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
}

TEST_F(Keys, HomeMovesOneColumnLeft) {
    Focus(3, 2);
    Press(VK_HOME);
    ExpectCurrent(2, 2);
    Press(VK_HOME);
    ExpectCurrent(1, 2);
    EXPECT_TRUE(grid->CurrentIsW());
    Press(VK_HOME);
    Press(VK_HOME);
    ExpectCurrent(0, 2);
}

TEST_F(Keys, ContentsWiderThanTheGridFollowTheCellEntered) {
    grid->SetAutoSize(false);
    grid->SetWidth(240);
    TColumnItem* note = grid->Columns()->Items(3);
    // 備註 starts beyond the right edge: entering it brings it in.
    ASSERT_GE(note->TitleCell()->Left(), 240 - 16);
    Focus(3, 2);
    EXPECT_LT(note->AnyDataCell(2)->Left(), 240 - 16);
    EXPECT_LT(grid->Columns()->Items(0)->TitleCell()->Left(), 0) << "the first column scrolled away";
    EXPECT_EQ(note->TitleCell()->Left(), note->AnyDataCell(2)->Left()) << "titles scroll with their cells";
    // Home scrolls back to the left edge.
    Press(VK_HOME);
    EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(2)->Left(), 3);
    ExpectCurrent(2, 2);
    // A cell whose left part shows leaves the contents where they are.
    Focus(1, 3);
    EXPECT_EQ(grid->Columns()->Items(0)->AnyDataCell(2)->Left(), 3);
}

TEST_F(Keys, InInsertArrowsDoNothingButHomeWorks) {
    uitest::TDialogRecorder dialogs;
    dataSet->InsertRecord();
    Focus(2, 0);
    Press(VK_DOWN);
    Press(VK_UP);
    EXPECT_EQ(State(), "Insert");
    ExpectCurrent(2, 0);
    Press(VK_HOME);
    ExpectCurrent(1, 0);
    EXPECT_EQ(State(), "Insert");
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(Keys, LeavingARowInEditAsksWhetherToSave) {
    struct Case {
        const char* what;
        int col;
        TModalResult answer;
        const char* question;
    };
    const std::vector<Case> cases{
        {"ANSI cell, No cancels", 3, mrNo, kSaveQuestion},
        {"Unicode cell, No cancels", 1, mrNo, kSaveQuestionW},
        {"ANSI cell, Yes posts", 3, mrYes, kSaveQuestion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(c.answer);
        Focus(c.col, 4);
        dataSet->Engine().Edit(); // asked even when nothing was typed
        Press(VK_UP);
        EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(c.question)}));
        EXPECT_EQ(State(), "Browse");
        ExpectCurrent(c.col, 3);
        EXPECT_EQ(CurrentRecNo(), 4);
        EXPECT_EQ(RecNos(*grid), Range(1, 10));
    }
}

TEST_F(Keys, YesWritesWhatWasTypedAndNoLeavesTheFileAlone) {
    for (TModalResult answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(answer);
        Focus(3, 4);
        Type(u"x"); // starts the edit
        ASSERT_EQ(State(), "Edit");
        Type(u"y");
        EXPECT_EQ(grid->CellEdit()->Text(), "note 5xy");
        Press(VK_DOWN);
        EXPECT_EQ(State(), "Browse");
        EXPECT_EQ(Stored(5, kNote), answer == mrYes ? "note 5xy" : "note 5");
        ExpectCurrent(3, 5);
    }
}

TEST_F(Keys, TypingStartsAnEditAndShowsTheCharacterOnce) {
    Focus(3, 2);
    Type(u"a");
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(grid->CellEdit()->Text(), "note 3a");
    EXPECT_EQ(grid->CellEdit()->SelStart(), 7) << "the caret after it";
    EXPECT_TRUE(Cell(3, 2)->IsModify());
    dataSet->Engine().Cancel();

    Focus(1, 3);
    Type(u" ");
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(grid->CellEditW()->WideText(), AnsiToWide("林志玲")) << "a blank shows nothing";
}

TEST_F(Keys, TypingIntoARowThatNoLongerShowsTheRecordRefreshesIt) {
    uitest::TDialogRecorder dialogs;
    Focus(3, 2);
    // The row shows something else than the engine's current record.
    static_cast<TGridCell*>(Cell(3, 2))->SetCellText("stale");
    Type(u"a");
    EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(kChangedRecord)}));
    EXPECT_EQ(State(), "Browse");
    EXPECT_FALSE(Cell(3, 2)->IsModify());
    EXPECT_EQ(CellText(*grid, 3, 2), "note 3") << "reloaded";
    EXPECT_FALSE(grid->CellEdit()->Visible());
    // The next key edits that record, without a second message.
    Type(u"b");
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(State(), "Edit");
    ExpectCurrent(3, 2);
    EXPECT_EQ(grid->CellEdit()->Text(), "note 3b");
}

TEST_F(Keys, ARecordChangedByAnotherUserIsShownBeforeItIsEdited) {
    uitest::TDialogRecorder dialogs;
    Focus(3, 11 - 2); // a row of the first page: record 10
    // Another program changes record 10 meanwhile.
    {
        TVelmoDataSet other(nullptr);
        other.SetAccessUser("Test");
        other.SetAccessFile(dataSet->AccessFile());
        other.SetActive(true);
        other.Engine().GoToRecord(Variant(Integer(10)));
        other.Engine().Edit();
        other.Engine().SetFieldValue(Variant(kNote), Variant(String("changed elsewhere")));
        other.PostRecord();
    }
    Type(u"a");
    EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(kChangedRecord)}));
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(CellText(*grid, 3, 9), "changed elsewhere");
    EXPECT_EQ(RecNos(*grid), Range(1, 10)) << "the page stays";
    Type(u"!");
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(grid->CellEdit()->Text(), "changed elsewhere!");
}

TEST_F(Keys, EnterInBrowseMovesToTheNextFocusableColumnAndWraps) {
    uitest::TDialogRecorder dialogs;
    auto* edit = Add<TVelmoDBEdit>("IdEdit", kId);
    edit->SetTop(330);
    grid->Columns()->Items(2)->SetColumnWithOutFocus(true);
    std::vector<String> events;
    grid->OnNextRow = [&](TObject* sender) { events.push_back(sender == grid ? "next row" : "?"); };
    Focus(1, 4);
    Press(VK_RETURN);
    ExpectCurrent(3, 4); // the column without focus is skipped
    EXPECT_EQ(grid->CellEdit()->Text(), "note 5") << "the editor does not get the Enter key";
    EXPECT_TRUE(events.empty());
    Press(VK_RETURN);
    ExpectCurrent(0, 5);
    EXPECT_EQ(events, (std::vector<String>{"next row"}));
    EXPECT_EQ(CurrentRecNo(), 6);
    EXPECT_EQ(edit->Text(), "S006") << "field controls show the focused row's record";
    // From the last column of the last row back to row 0 of the same page.
    Focus(3, 9);
    Press(VK_RETURN);
    ExpectCurrent(0, 0);
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
    EXPECT_EQ(CurrentRecNo(), 1);
    EXPECT_EQ(State(), "Browse");
    EXPECT_TRUE(dialogs.Requests().empty()) << "the Enter key ends silently";
}

TEST_F(Keys, EnterInEditPostsTheRowWhenItLeavesIt) {
    uitest::TDialogRecorder dialogs;
    std::vector<String> events;
    grid->OnBeforeRowPost = [&](TObject*) { events.push_back("before post in " + State()); };
    grid->OnNextRow = [&](TObject*) { events.push_back("next row"); };
    Focus(2, 6);
    Type(u"x"); // 性別 holds one character: the edit starts, the box keeps its value
    ASSERT_EQ(State(), "Edit");
    Press(VK_RETURN);
    ExpectCurrent(3, 6);
    EXPECT_EQ(State(), "Edit");
    // The editor opens with its value selected: typing replaces it.
    Type(u"!");
    Press(VK_RETURN);
    EXPECT_EQ(events, (std::vector<String>{"before post in Edit"}));
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(Stored(7, kNote), "!");
    ExpectCurrent(0, 7);
    EXPECT_EQ(CurrentRecNo(), 8);
    EXPECT_EQ(RecNos(*grid), Range(1, 10));
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(Keys, EnterThroughANewRowPostsIt) {
    uitest::TDialogRecorder dialogs;
    dataSet->InsertRecord();
    TWinControl& id = Focus(0, 0);
    uitest::TypeText(id, u"S100");
    Press(VK_RETURN);
    ExpectCurrent(1, 0);
    Type(AnsiToWide("新同學"));
    Press(VK_RETURN);
    Type(u"1");
    Press(VK_RETURN);
    Type(u"new");
    EXPECT_EQ(State(), "Insert");
    Press(VK_RETURN);
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(dataSet->GetRecordCount(), 26);
    EXPECT_EQ(Stored(26, kId), "S100");
    EXPECT_EQ(Stored(26, kSex), "1");
    EXPECT_EQ(Stored(26, kNote), "new");
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(Keys, AClickOnAnotherRowWhileInsertingAsksWhetherToSave) {
    for (TModalResult answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(answer);
        const int count = dataSet->GetRecordCount();
        dataSet->InsertRecord();
        TWinControl& id = Focus(0, 0);
        uitest::TypeText(id, answer == mrYes ? u"S200" : u"S201");
        uitest::ClickMouse(*Cell(3, 5), 5, 5);
        EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(kClickQuestion)}));
        EXPECT_EQ(State(), "Browse");
        EXPECT_EQ(dataSet->GetRecordCount(), answer == mrYes ? count + 1 : count);
        ExpectCurrent(3, 5);
        EXPECT_EQ(CurrentRecNo(), grid->Columns()->AnyCellAt(3, 5)->RecNo());
    }
}

TEST_F(Keys, AClickInTheSameRowKeepsWhatWasTyped) {
    uitest::TDialogRecorder dialogs;
    Focus(3, 1);
    Type(u"+");
    ASSERT_EQ(State(), "Edit");
    uitest::ClickMouse(*Cell(0, 1), 5, 5);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(CellText(*grid, 3, 1), "note 2+");
    dataSet->PostRecord();
    EXPECT_EQ(Stored(2, kNote), "note 2+");
}

// A click on a cell of the other kind (ANSI or Unicode) than the one typed into moved the edit to the
// clicked row without a question, and the post then wrote that row's values into the record typed into.
// Each click that leaves the edited row asks, whichever kinds the two cells are, and what was typed is
// stored in the record of its own row or, with No, nowhere.
TEST_F(Keys, AClickOnAnotherRowAsksWhicheverKindOfCellItIs) {
    struct Case {
        const char* what;
        int typedCol;   // 1 姓名 (Unicode), 3 備註 (ANSI)
        int clickedCol;
        TModalResult answer;
        int typedRow;
        int clickedRow;
    };
    const std::vector<Case> cases{
        {"Unicode typed, ANSI clicked, Yes", 1, 3, mrYes, 2, 5},
        {"Unicode typed, ANSI clicked, No", 1, 3, mrNo, 6, 1},
        {"ANSI typed, Unicode clicked, Yes", 3, 1, mrYes, 0, 9},
        {"ANSI typed, Unicode clicked, No", 3, 1, mrNo, 8, 3},
        {"ANSI typed, ANSI clicked, Yes", 3, 0, mrYes, 4, 7},
    };
    const String field[] = {kId, kName, kSex, kNote};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int typedRec = c.typedRow + 1;
        const int clickedRec = c.clickedRow + 1;
        const String typedBefore = Stored(typedRec, field[c.typedCol]);
        const String typedRecClickedField = Stored(typedRec, field[c.clickedCol]);
        const String clickedBefore = Stored(clickedRec, field[c.clickedCol]);
        const String clickedRecTypedField = Stored(clickedRec, field[c.typedCol]);
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(c.answer);
        Focus(c.typedCol, c.typedRow);
        Type(u"Z");
        ASSERT_EQ(State(), "Edit");
        uitest::ClickMouse(*Cell(c.clickedCol, c.clickedRow), 5, 5);
        EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(kClickQuestion)}));
        EXPECT_EQ(State(), "Browse");
        EXPECT_EQ(Stored(typedRec, field[c.typedCol]), c.answer == mrYes ? typedBefore + "Z" : typedBefore);
        EXPECT_EQ(Stored(typedRec, field[c.clickedCol]), typedRecClickedField);
        ExpectCurrent(c.clickedCol, c.clickedRow);
        EXPECT_EQ(CurrentRecNo(), clickedRec);
        // Typing in the clicked row edits its own record.
        if (c.clickedCol == 0) continue; // the key is not edited
        Type(u"Q");
        ASSERT_EQ(State(), "Edit");
        dataSet->PostRecord();
        EXPECT_EQ(Stored(clickedRec, field[c.clickedCol]), clickedBefore + "Q");
        EXPECT_EQ(Stored(clickedRec, field[c.typedCol]), clickedRecTypedField);
        EXPECT_EQ(Stored(typedRec, field[c.clickedCol]), typedRecClickedField);
        EXPECT_EQ(dialogs.Requests().size(), 1u);
    }
}

// In the same row a click on a cell of the other kind keeps what was typed for the post.
TEST_F(Keys, AClickOnTheOtherKindInTheSameRowKeepsWhatWasTyped) {
    struct Case {
        const char* what;
        int typedCol;
        int clickedCol;
        int row;
    };
    for (const Case& c : {Case{"ANSI typed", 3, 1, 1}, Case{"Unicode typed", 1, 3, 2}}) {
        SCOPED_TRACE(c.what);
        uitest::TDialogRecorder dialogs;
        const String typedField = c.typedCol == 3 ? kNote : kName;
        const String clickedField = c.clickedCol == 3 ? kNote : kName;
        const String typedBefore = Stored(c.row + 1, typedField);
        const String clickedBefore = Stored(c.row + 1, clickedField);
        Focus(c.typedCol, c.row);
        Type(u"+");
        ASSERT_EQ(State(), "Edit");
        uitest::ClickMouse(*Cell(c.clickedCol, c.row), 5, 5);
        EXPECT_TRUE(dialogs.Requests().empty());
        Press(VK_END);
        Type(u"-");
        dataSet->PostRecord();
        EXPECT_EQ(Stored(c.row + 1, typedField), typedBefore + "+");
        EXPECT_EQ(Stored(c.row + 1, clickedField), clickedBefore + "-");
    }
}

// Down in the last row and Up in the first row of a row being edited showed the engine's refusal to move
// ("post or cancel first") and left the page-edge flags set. They ask as a move inside the page does;
// either answer moves on by one record.
TEST_F(Keys, ArrowsAtThePageEdgeOfAnEditedRowAsk) {
    struct Case {
        const char* what;
        int col;
        bool down;
        TModalResult answer;
        const char* question;
    };
    const std::vector<Case> cases{
        {"Down, ANSI, Yes", 3, true, mrYes, kSaveQuestion},
        {"Down, Unicode, No", 1, true, mrNo, kSaveQuestionW},
        {"Up, ANSI, No", 3, false, mrNo, kSaveQuestion},
        {"Up, Unicode, Yes", 1, false, mrYes, kSaveQuestionW},
    };
    // The page shows records 2 to 11: Up in row 0 edits record 2, Down in row 9 record 11.
    Focus(0, 9);
    Press(VK_DOWN);
    ASSERT_EQ(RecNos(*grid), Range(2, 11));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int row = c.down ? 9 : 0;
        const int recNo = grid->Columns()->AnyCellAt(c.col, row)->RecNo();
        const String field = c.col == 3 ? kNote : kName;
        const String before = Stored(recNo, field);
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(c.answer);
        Focus(c.col, row);
        Type(u"x");
        ASSERT_EQ(State(), "Edit");
        Press(c.down ? VK_DOWN : VK_UP);
        EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(c.question)}));
        EXPECT_EQ(State(), "Browse");
        EXPECT_EQ(Stored(recNo, field), c.answer == mrYes ? before + "x" : before);
        EXPECT_EQ(CurrentRecNo(), recNo + (c.down ? 1 : -1));
        EXPECT_EQ(RecNos(*grid), c.down ? Range(recNo - 8, recNo + 1) : Range(recNo - 1, recNo + 8));
        ExpectCurrent(c.col, row);
        EXPECT_FALSE(grid->KeyScroll());
        EXPECT_FALSE(grid->ScrolledUp());
        EXPECT_FALSE(grid->ScrolledDown());
    }
}

// The record bar's arrows while a row is edited or inserted showed the engine's refusal to move. They
// ask, as the keys do, and then step.
TEST_F(Keys, TheRecordBarsArrowsOfAnEditedRowAsk) {
    TScrollBar& bar = *grid->ScrollBar();
    struct Case {
        const char* what;
        bool insert;
        TScrollCode code;
        TModalResult answer;
    };
    const std::vector<Case> cases{
        {"edit, line down, Yes", false, scLineDown, mrYes},
        {"edit, line up, No", false, scLineUp, mrNo},
        {"insert, line down, Yes", true, scLineDown, mrYes},
        {"insert, line up, No", true, scLineUp, mrNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Focus(3, 4);
        const int recNo = CurrentRecNo();
        const String before = Stored(recNo, kNote);
        const int count = dataSet->GetRecordCount();
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(c.answer);
        if (c.insert) {
            dataSet->InsertRecord();
            uitest::TypeText(*grid->CellEdit(), WideString(u"S9") + AnsiToWide(std::to_string(count)));
        } else {
            Type(u"x");
        }
        int position = bar.Position();
        bar.OnScroll(&bar, c.code, position);
        EXPECT_EQ(Questions(dialogs), (std::vector<WideString>{AnsiToWide(kSaveQuestion)}));
        EXPECT_EQ(State(), "Browse");
        EXPECT_EQ(dataSet->GetRecordCount(), c.insert && c.answer == mrYes ? count + 1 : count);
        if (!c.insert) {
            EXPECT_EQ(Stored(recNo, kNote), c.answer == mrYes ? before + "x" : before);
            EXPECT_EQ(CurrentRecNo(), recNo + (c.code == scLineDown ? 1 : -1));
        }
        EXPECT_EQ(grid->CurrentRow(), grid->FindCurrentRecordRow()) << "the focus follows the current record";
    }
}

// Tab moved the focus on to the next cell without entering it, in the last column to a cell of the next
// row: typing there then showed the changed-record message (the row was not the current record's). Only
// the current cell is a tab stop: Tab leaves the grid and comes back to the current cell.
TEST_F(Keys, TabNeverGivesTheFocusToACellOfAnotherRecord) {
    uitest::TDialogRecorder dialogs;
    auto* edit = Add<TVelmoDBEdit>("IdEdit", kId);
    edit->SetTop(330);
    Focus(3, 2);
    Press(VK_TAB);
    EXPECT_EQ(uitest::FocusedControl(), edit);
    Press(VK_TAB);
    const TControl* focused = uitest::FocusedControl();
    ASSERT_NE(focused, nullptr);
    const auto* cell = dynamic_cast<const TCustomGridCell*>(focused);
    if (!cell) cell = dynamic_cast<const TCustomGridCell*>(focused->Parent());
    ASSERT_NE(cell, nullptr) << "back in the grid";
    EXPECT_EQ(cell, Cell(3, 2));
    Type(u"x");
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(State(), "Edit");
    EXPECT_EQ(CurrentRecNo(), 3);
}

TEST_F(Keys, AReadOnlyGridIgnoresKeys) {
    Focus(0, 3);
    grid->SetIsReadOnly(true);
    Press(VK_DOWN);
    Type(u"a");
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(0, 3));
    EXPECT_EQ(State(), "Browse");
}

// Typing into a cell of read-only data (a file opened read-only, a register the role may only read) is
// refused with the data set's own message, as a field control refuses it, before the cell's editor takes
// the key: nothing is typed that Enter would silently put back.
TEST_F(Keys, TypingIntoReadOnlyDataSaysTheDataIsReadOnly) {
    dataSet->SetActive(false);
    dataSet->SetDataReadOnly(true);
    dataSet->SetActive(true);
    const String before = CellText(*grid, 1, 2);
    Focus(1, 2);
    uitest::TDialogRecorder dialogs;
    Type(u"a");
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(WideToUtf8(dialogs.Requests()[0].Text), "The data is read-only");
    EXPECT_EQ(State(), "Browse");
    Press(VK_RETURN);
    EXPECT_EQ(CellText(*grid, 1, 2), before);
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

} // namespace
} // namespace velmo::gridtest
