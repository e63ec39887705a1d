// Keys and clicks on grid cells, through the real key pipeline (the editors forward to their cells):
// arrows inside and across the page edge, Home, Enter (moving, wrapping, posting), typing that starts an
// edit, the save questions and the changed-record message answered through the dialog seam.
#include "gridfixture.h"

#include "platform/core/ansi.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/widectrls.h"

#include <gtest/gtest.h>

namespace velmo::gridtest {
namespace {

constexpr char kSaveQuestion[] = "Data is modified, Save this record ??";
constexpr char kSaveQuestionW[] = "Data is modified , save this record ??";
constexpr char kClickQuestion[] = "Data is modified , Save this record ??";
constexpr char kChangedRecord[] = "This record is modified by anther user !!\n\rPrepareing refresh this record !!";

std::vector<int> Range(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i <= to; ++i) numbers.push_back(i);
    return numbers;
}

class Keys : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        OpenStudents(Students(25));
        grid = AddGrid();
        Show();
    }
    TCustomGridCell* Cell(int col, int row) const { return grid->Columns()->AnyCellAt(col, row); }
    // The editor a cell of that kind uses for plain text.
    TWinControl& EditorOf(const TCustomGridCell& cell) const {
        return cell.IsWide() ? static_cast<TWinControl&>(*grid->CellEditW()) : *grid->CellEdit();
    }
    // Enters the cell and waits until its editor has the focus.
    TWinControl& Focus(int col, int row) {
        Cell(col, row)->EnterCell(false);
        TWinControl& editor = EditorOf(*Cell(col, row));
        EXPECT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == &editor; }));
        return editor;
    }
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

    TVelmoDBGrid* grid = nullptr;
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

TEST_F(Keys, AReadOnlyGridIgnoresKeys) {
    Focus(0, 3);
    grid->SetIsReadOnly(true);
    Press(VK_DOWN);
    Type(u"a");
    EXPECT_EQ(grid->CurrentAnyCell(), Cell(0, 3));
    EXPECT_EQ(State(), "Browse");
}

} // namespace
} // namespace velmo::gridtest
