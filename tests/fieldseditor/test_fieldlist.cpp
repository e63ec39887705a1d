// The fields editor's form and the handlers that edit the list: the form as its description stores it,
// adding, updating, removing and moving definitions, the check boxes and the NULL option, the field-count
// strip, and the end of the table.
#include "fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmo::fdeditortest {
namespace {

using ::testing::ElementsAre;
using FieldList = FdEditorTest;

// One control of the form. Name is what FindComponent looks up, and Parent is the name of the
// control or form it sits on.
struct TPlaceCase {
    const char* Name;
    const char* Parent;
    // Relative to the parent's client area, not to the form.
    TRect Bounds; // left, top, right, bottom
    // Compared with Text(), so for edits and combo boxes it is the content they start with.
    const char* Caption;
};

// The expected values repeat the stored form description, so a deliberate change to the form has
// to be made here as well.
TEST_F(FieldList, TheFormIsBuiltAsItsDescriptionStoresIt) {
    TfFdEditor& d = Dialog();
    EXPECT_EQ(d.Name(), "fFdEditor");
    EXPECT_EQ(d.Caption(), "Fields Editor ( VelmoDB Suit  V.1.2.1 )");
    EXPECT_EQ(d.ClientWidth(), 715);
    EXPECT_EQ(d.ClientHeight(), 355);
    EXPECT_EQ(d.BorderStyle(), bsDialog);
    EXPECT_TRUE(d.BorderIcons().Empty());
    EXPECT_EQ(d.Position(), poDesktopCenter);
    EXPECT_EQ(d.Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(d.Font()->Height(), -11);
    EXPECT_EQ(d.Color(), clBtnFace);
    // Counts everything the form owns, so a component added or dropped shows here even if no line
    // below names it.
    EXPECT_EQ(d.ComponentCount(), 37);

    // Bounds are left, top, right, bottom. The three columns meet without a gap: GroupBox1 ends at
    // 181, Splitter1 runs from 181 to 184, and Panel1 goes from 184 to 715, the client width.
    const TPlaceCase places[] = {
        {"GroupBox1", "fFdEditor", Rect(0, 0, 181, 355), "Directories"},
        {"Splitter1", "fFdEditor", Rect(181, 0, 184, 355), ""},
        {"DriveComboBox1", "GroupBox1", Rect(12, 16, 157, 35), ""},
        {"DirectoryListBox1", "GroupBox1", Rect(4, 37, 161, 154), ""},
        {"Button8", "GroupBox2", Rect(12, 170, 167, 195), "Use Selected File To DataSet"},
        {"Panel1", "fFdEditor", Rect(184, 0, 715, 355), ""},
        {"SpeedButton1", "Panel2", Rect(127, 2, 164, 32), ""},
        {"SpeedButton2", "Panel2", Rect(178, 2, 215, 32), ""},
        {"Button1", "GroupBox3", Rect(4, 232, 99, 257), "Load Data File"},
        {"Button5", "GroupBox3", Rect(141, 231, 217, 256), "Remove"},
        {"Button4", "GroupBox3", Rect(4, 271, 99, 296), "Load Schema File"},
        {"Button7", "GroupBox3", Rect(141, 271, 217, 296), "Save Schema"},
        {"Button6", "GroupBox3", Rect(50, 312, 183, 345), "Create *.XDB / Data File "},
        {"Bevel1", "Panel1", Rect(238, 48, 520, 57), ""},
        {"Edit1", "Panel1", Rect(283, 72, 444, 93), ""},
        {"ComboBox1", "Panel1", Rect(310, 108, 399, 129), "VARCHAR"},
        {"Edit2", "Panel1", Rect(271, 146, 326, 167), "1"},
        {"UpDown1", "Panel1", Rect(326, 146, 341, 167), ""},
        {"RadioGroup1", "Panel1", Rect(360, 146, 518, 201), "Data Option"},
        {"CheckBox1", "Panel1", Rect(309, 185, 333, 202), ""},
        {"CheckBox2", "Panel1", Rect(361, 219, 385, 236), ""},
        {"Button9", "Panel1", Rect(232, 256, 377, 295), "<-- Update Field Properties"},
        {"Button2", "Panel1", Rect(404, 256, 521, 295), "<-- Add New Field "},
        {"Button3", "Panel1", Rect(345, 311, 416, 347), "Close"},
    };
    for (const TPlaceCase& c : places) {
        SCOPED_TRACE(c.Name);
        // The cast gives null both for a name that is not found and for a component that is not a
        // control; the ASSERT below covers the two.
        auto* control = dynamic_cast<TControl*>(d.FindComponent(c.Name));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->Parent(), nullptr);
        EXPECT_EQ(control->Parent()->Name(), c.Parent);
        EXPECT_EQ(control->BoundsRect(), c.Bounds);
        EXPECT_EQ(control->Text(), c.Caption);
        EXPECT_TRUE(control->Enabled());
    }
    // The labels are reached through the form's own fields, so this also checks that each field is
    // bound to the right component.
    const std::pair<TLabel*, const char*> labels[] = {
        {d.Label1, "Field Properties"},  {d.Label2, "Name"}, {d.Label3, "DataType"},
        {d.Label4, "( 20 characters )"}, {d.Label5, "Size"}, {d.Label6, "Key Field"},
        {d.Label7, "Is UniCode Field "},
    };
    for (const auto& [label, caption] : labels)
        EXPECT_EQ(label->Caption(), caption);
    EXPECT_EQ(d.Label1->Font()->Color(), clMaroon);
    EXPECT_TRUE(d.Label1->Font()->Style().Contains(fsBold));
    // A negative height is the character height in pixels. At 96 dots per inch -16 is a 12 point
    // font (12 * 96 / 72) and -11 is about 8 points.
    EXPECT_EQ(d.Label1->Font()->Height(), -16);
    EXPECT_EQ(d.Label2->Font()->Height(), -16);
    EXPECT_EQ(d.Label4->Font()->Height(), -11);

    EXPECT_EQ(d.GroupBox2->Align(), alBottom);
    EXPECT_EQ(d.GroupBox2->Height(), 197);
    EXPECT_EQ(d.GroupBox3->Align(), alLeft);
    EXPECT_EQ(d.GroupBox3->Width(), 221);
    EXPECT_EQ(d.Panel2->Align(), alTop);
    EXPECT_EQ(d.Panel2->Height(), 34);
    EXPECT_EQ(d.Panel2->Caption(), "");
    EXPECT_EQ(d.Panel2->Alignment(), taLeftJustify);
    EXPECT_EQ(d.Panel2->BevelOuter(), bvLowered);
    EXPECT_EQ(d.Panel2->Color(), TColor(15310221));
    EXPECT_EQ(d.fdList->Height(), 180);
    EXPECT_EQ(d.fdList->ItemHeight(), 16);
    EXPECT_EQ(d.fdList->Font()->Height(), -13);
    EXPECT_EQ(d.fdList->Count(), 0);
    EXPECT_EQ(d.RadioGroup2->Caption(), "File Type");
    // Text() ends each item with a line break, the last one too. The first item is the chosen one,
    // which agrees with the *.XDB mask checked below.
    EXPECT_EQ(d.RadioGroup2->Items()->Text(), "Data File\nSchema File\n");
    EXPECT_EQ(d.RadioGroup2->Columns(), 2);
    EXPECT_EQ(d.RadioGroup2->ItemIndex(), 0);
    EXPECT_EQ(d.FileListBox1->Mask(), "*.XDB");
    EXPECT_EQ(d.FileListBox1->Height(), 124);
    EXPECT_EQ(d.RadioGroup1->Items()->Text(), "NULL\nNOT NULL\n");
    EXPECT_EQ(d.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(d.ComboBox1->Style(), csDropDownList);
    EXPECT_EQ(d.Edit1->MaxLength(), 20);
    EXPECT_EQ(d.UpDown1->Associate(), d.Edit2);
    // The range binds the arrows. Text typed into Edit2 is not held to it: the size test below
    // adds 0 and 4096.
    EXPECT_EQ(d.UpDown1->Min(), 1);
    EXPECT_EQ(d.UpDown1->Max(), 2048);
    EXPECT_EQ(d.UpDown1->Position(), 1);
    EXPECT_FALSE(d.CheckBox1->Checked());
    EXPECT_FALSE(d.CheckBox2->Checked());
    EXPECT_EQ(d.SpeedButton1->NumGlyphs(), 2);
    EXPECT_FALSE(d.SpeedButton1->Glyph()->Empty());
    EXPECT_FALSE(d.SpeedButton2->Glyph()->Empty());
}

// Enter clicks a form's default button and Escape its cancel button. The dialog must have neither,
// or a key pressed while typing a name would add a field or close the window.
TEST_F(FieldList, EscapeAndEnterDoNotCloseTheDialog) {
    TfFdEditor& d = Dialog();
    // Only a visible window can take the focus, and the keys go to the focused edit.
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    d.Edit1->SetFocus();
    uitest::PressKey(*d.Edit1, VK_ESCAPE);
    uitest::PressKey(*d.Edit1, VK_RETURN);
    EXPECT_TRUE(d.Visible());
    EXPECT_EQ(d.fdList->Count(), 0) << "no button was clicked";
    d.Button3->Click();
    EXPECT_FALSE(d.Visible()) << "Close closes it";
}

TEST_F(FieldList, TheDriveDirectoryAndFileListsStartInTheCurrentDirectoryAndFollowEachOther) {
    // The test builds its own dialog so that it sees the directories the constructor chose, before
    // anything has moved them.
    TfFdEditor dialog(nullptr);
    EXPECT_EQ(dialog.DirectoryListBox1->Directory(), CurrentDirectory());
    EXPECT_EQ(dialog.FileListBox1->Directory(), CurrentDirectory());
    EXPECT_EQ(dialog.DriveComboBox1->DirList(), dialog.DirectoryListBox1);

    MakeDataFile("students.XDB", kThreeFields);
    MakeSchemaFile("students.SFD", kThreeFields);
    // Only the directory list is moved; the file list has to follow it. The folder holds both
    // files, but the mask lets just the data file through.
    dialog.DirectoryListBox1->SetDirectory(folder_.string());
    EXPECT_EQ(dialog.FileListBox1->Items()->Text(), "students.XDB\n");
    dialog.RadioGroup2->SetItemIndex(1);
    // Setting the index from code is followed by the handler itself, which changes the mask and
    // with it the files shown.
    dialog.RadioGroup2Click(dialog.RadioGroup2);
    EXPECT_EQ(dialog.FileListBox1->Mask(), "*.SFD");
    EXPECT_EQ(dialog.FileListBox1->Items()->Text(), "students.SFD\n");
    EXPECT_EQ(dialog.fdList->Count(), 0) << "the field list is not touched";
}

struct TSizeCase {
    const char* Text;
    Integer Size;
};

// Blanks around the number are ignored, so " 7 " gives 7. "1,000" and "7x" are not numbers as a
// whole and give 5, as does 99999999999, which is beyond the 32-bit limit of 2147483647. Zero,
// negative and large values are stored without a range check.
TEST_F(FieldList, AddingTakesTheSizeBoxAsADecimalIntegerAndFiveForAnyOtherText) {
    const TSizeCase cases[] = {{"12", 12},     {"abc", 5}, {"", 5},      {"0", 0},  {"-3", -3},
                               {"4096", 4096}, {" 7 ", 7}, {"1,000", 5}, {"7x", 5}, {"99999999999", 5}};
    TfFdEditor& d = Dialog();
    // Each add appends one line, so the case at position n is found in table entry n.
    int line = 0;
    for (const TSizeCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // The same name goes in ten times, which adding allows; duplicates are refused only when a
        // data file is created.
        d.Edit1->SetText("Field");
        d.Edit2->SetText(c.Text);
        d.Button2->Click();
        EXPECT_EQ(FieldDefTable[line].Size, c.Size);
        EXPECT_EQ(d.Edit2->Text(), c.Text) << "the size box keeps its text";
        ++line;
    }
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 10");
}

TEST_F(FieldList, AKeyFieldIsNotNullAndTheBoxesResetAfterAdding) {
    TfFdEditor& d = Dialog();
    d.Edit1->SetText("StudentNo");
    d.Edit2->SetText("8");
    // Changing the check from code runs the box's click handler, and that is what moves
    // RadioGroup1.
    d.CheckBox1->SetChecked(true);
    EXPECT_EQ(d.RadioGroup1->ItemIndex(), 1) << "checking Key Field chose NOT NULL";
    d.Button2->Click();

    EXPECT_THAT(Lines(), ElementsAre("StudentNo"));
    // The flags are key, NULL allowed and Unicode, so this entry is a key that takes no NULL.
    EXPECT_EQ(FieldDefTable[0], (TFieldDefEntry{"StudentNo", "", 8, true, false, false}));
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 1");
    EXPECT_FALSE(d.CheckBox1->Checked());
    EXPECT_FALSE(d.CheckBox2->Checked());
    EXPECT_EQ(d.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(d.Edit1->Text(), "StudentNo") << "the name and size boxes keep their text";
    EXPECT_EQ(d.Edit2->Text(), "8");

    // The Unicode box resets the NULL option from the key box too.
    d.RadioGroup1->SetItemIndex(1);
    // NOT NULL was chosen by hand while Key Field is off. Clicking the Unicode box works the
    // option out again from the key box alone and so puts it back to NULL.
    d.CheckBox2->SetChecked(true);
    EXPECT_EQ(d.RadioGroup1->ItemIndex(), 0);
    d.CheckBox1->SetChecked(true);
    // Key Field is still checked here, so the same recalculation now ends at NOT NULL.
    d.CheckBox2->SetChecked(false);
    EXPECT_EQ(d.RadioGroup1->ItemIndex(), 1);

    d.Edit1->SetText("");
    d.Button2->Click();
    EXPECT_THAT(Lines(), ElementsAre("StudentNo", "")) << "an empty name is taken as it is";
}

TEST_F(FieldList, ClickingALineFillsTheBoxesWithItsEntryAndTheStoredNullOptionWins) {
    TfFdEditor& d = Dialog();
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    Add({"Name", 20, false, true, true});
    // Key without NOT NULL cannot come from the boxes; an entry loaded from a file may hold it.
    Add({"Odd", 3, false, true, false});
    // Written straight into the table, because checking the key box would have set NOT NULL. The
    // entry is now a key that still allows NULL.
    FieldDefTable[1].IsKey = true;
    // Turned off beforehand so that the first pass proves the click enables Remove.
    d.Button5->SetEnabled(false);

    for (int line : {0, 1}) {
        SCOPED_TRACE(line);
        const TRect r = d.fdList->ItemRect(line);
        // A real click, in the middle of the line's height and 5 pixels from its left edge,
        // selects the line and runs the list's handler.
        uitest::ClickMouse(*d.fdList, r.Left + 5, r.Top + r.Height() / 2);
        const TFieldDefEntry& entry = FieldDefTable[line];
        EXPECT_EQ(d.Edit1->Text(), entry.Name);
        // The hint keeps the name as it was when the line was clicked; Update searches for its
        // line by it after the edit has been changed.
        EXPECT_EQ(d.Edit1->Hint(), entry.Name);
        EXPECT_EQ(d.Edit2->Text(), std::to_string(entry.Size));
        EXPECT_EQ(d.CheckBox1->Checked(), entry.IsKey);
        EXPECT_EQ(d.CheckBox2->Checked(), entry.IsUnicode);
        EXPECT_EQ(d.RadioGroup1->ItemIndex(), entry.AllowNull ? 0 : 1);
        EXPECT_TRUE(d.Button5->Enabled());
    }
    d.SetVisible(false);
}

TEST_F(FieldList, UpdateRenamesTheClickedLineAndASecondUpdateNeedsANewClick) {
    TfFdEditor& d = Dialog();
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    Add({"First", 4});
    Add({"Second", 6});
    auto clickLine = [&](int line) {
        const TRect r = d.fdList->ItemRect(line);
        uitest::ClickMouse(*d.fdList, r.Left + 5, r.Top + r.Height() / 2);
    };
    clickLine(0);
    d.Edit1->SetText("Renamed");
    d.Edit2->SetText("9");
    d.CheckBox2->SetChecked(true);
    // The line is found by the hint, "First", and then takes all its values from the boxes.
    d.Button9->Click();
    EXPECT_THAT(Lines(), ElementsAre("Renamed", "Second"));
    EXPECT_EQ(FieldDefTable[0], (TFieldDefEntry{"Renamed", "", 9, false, true, true}));
    EXPECT_EQ(d.fdList->ItemIndex(), 0) << "the selection stays";
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 2");

    // The hint is still "First", a name no line carries any more, so this update finds nothing to
    // change.
    d.Edit1->SetText("Again");
    d.Button9->Click();
    EXPECT_THAT(Lines(), ElementsAre("Renamed", "Second")) << "the hint still names the old name";
    EXPECT_EQ(FieldDefTable[0].Name, "Renamed");

    clickLine(0); // the same line again: its name becomes the key
    d.Edit1->SetText("AGAIN");
    d.Button9->Click();
    EXPECT_THAT(Lines(), ElementsAre("AGAIN", "Second"));

    d.Edit1->SetText("   ");
    d.Button9->Click();
    EXPECT_THAT(Lines(), ElementsAre("AGAIN", "Second")) << "a blank name updates nothing";
    d.SetVisible(false);
}

TEST_F(FieldList, RemovingTheFirstOfThreeMovesTheOthersUpAndDisablesRemove) {
    TfFdEditor& d = Dialog();
    Add({"A", 1, true, false, false});
    Add({"B", 2, false, true, true});
    Add({"C", 3, false, false, false});
    // Copies are needed, because removing entry 0 shifts the others and a reference would then
    // show a neighbour's values.
    const TFieldDefEntry b = FieldDefTable[1];
    const TFieldDefEntry c = FieldDefTable[2];
    d.fdList->SetItemIndex(0);
    // Selecting from code does not count as a click; the handler is what enables Remove.
    d.fdListClick(d.fdList);
    d.Button5->Click();

    EXPECT_THAT(Lines(), ElementsAre("B", "C"));
    EXPECT_EQ(FieldDefTable[0], b);
    EXPECT_EQ(FieldDefTable[1], c);
    // The entry freed at the end is reset to its defaults, so nothing of "C" stays behind the last
    // line.
    EXPECT_EQ(FieldDefTable[2], TFieldDefEntry{});
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 2");
    EXPECT_EQ(d.fdList->ItemIndex(), -1);
    EXPECT_FALSE(d.Button5->Enabled());

    // The handler is called directly because the button is disabled by now.
    d.Button5Click(d.Button5); // no line selected: nothing
    EXPECT_THAT(Lines(), ElementsAre("B", "C"));
}

TEST_F(FieldList, MovingExchangesDefinitionsAndKeepsTheMovedOneSelectedButNotPastTheEnds) {
    TfFdEditor& d = Dialog();
    Add({"A", 1, false, true, false});
    Add({"B", 2, false, true, true});
    Add({"C", 3, true, false, false});
    const TFieldDefEntry a = FieldDefTable[0];
    const TFieldDefEntry b = FieldDefTable[1];
    const TFieldDefEntry c = FieldDefTable[2];

    // Four moves that must do nothing: the first line up, the last line down, and both directions
    // with no line selected.
    d.fdList->SetItemIndex(0);
    d.SpeedButton1->Click(); // the first line up
    d.fdList->SetItemIndex(2);
    d.SpeedButton2->Click(); // the last line down
    d.fdList->SetItemIndex(-1);
    d.SpeedButton1->Click();
    d.SpeedButton2->Click();
    EXPECT_THAT(Lines(), ElementsAre("A", "B", "C"));
    EXPECT_EQ(FieldDefTable[0], a);

    d.fdList->SetItemIndex(1);
    d.SpeedButton1->Click();
    EXPECT_THAT(Lines(), ElementsAre("B", "A", "C"));
    EXPECT_EQ(FieldDefTable[0], b);
    EXPECT_TRUE(FieldDefTable[0].IsUnicode);
    EXPECT_EQ(FieldDefTable[1], a);
    EXPECT_EQ(d.fdList->ItemIndex(), 0);

    // B goes down twice without being selected again: B, A, C becomes A, B, C and then A, C, B.
    // The second step works only because the selection moved with it.
    d.SpeedButton2->Click();
    d.SpeedButton2->Click();
    EXPECT_THAT(Lines(), ElementsAre("A", "C", "B"));
    EXPECT_EQ(FieldDefTable[1], c);
    EXPECT_EQ(FieldDefTable[2], b);
    EXPECT_EQ(d.fdList->ItemIndex(), 2);
}

TEST_F(FieldList, TheTwoHundredAndFirstDefinitionIsRefusedWithAMessage) {
    // Set up before the first add, so that a message shown too early would be recorded.
    uitest::TDialogRecorder dialogs;
    TfFdEditor& d = Dialog();
    // Fills the table to its last entry, F0 to F199, with no message so far.
    for (int i = 0; i < kFieldDefTableSize; ++i) {
        d.Edit1->SetText("F" + std::to_string(i));
        d.Button2->Click();
    }
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 200");

    d.Edit1->SetText("Overflow");
    d.Button2->Click();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Text, AnsiToWide(kFieldListFullMessage));
    EXPECT_EQ(dialogs.Requests()[0].Type, mtWarning);
    EXPECT_EQ(d.fdList->Count(), kFieldDefTableSize);
    // The refused definition did not overwrite the last entry.
    EXPECT_EQ(FieldDefTable.back().Name, "F199");
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 200");

    d.fdList->SetItemIndex(0);
    d.Button5->Click();
    // Removing F0 moved F199 to entry 198 and freed entry 199. Edit1 still reads "Overflow", so
    // this click adds it there.
    d.Button2->Click(); // room again
    EXPECT_EQ(d.fdList->Items()->Get(kFieldDefTableSize - 1), "Overflow");
    // The only request is still the warning from before; the add after the removal raised none.
    EXPECT_EQ(dialogs.Requests().size(), 1u);
}

TEST(FieldNames, AreCutToTwentyBytesWithoutSplittingACharacter) {
    // The cut counts bytes in the current ANSI code page, so the test fixes the page. In UTF-8
    // each of these Chinese characters takes three bytes, and six of them make 18.
    TAnsiCodePageScope utf8("UTF-8");
    EXPECT_EQ(CutFieldName("ShortName"), "ShortName");
    EXPECT_EQ(CutFieldName("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(CutFieldName("學生基本資料備註欄位"), "學生基本資料")
        << "a seventh character would need 21 bytes";
    // The two letters and six characters make exactly 2 + 18 = 20 bytes, so the limit itself is
    // allowed.
    EXPECT_EQ(CutFieldName("AB學生基本資料備註"), "AB學生基本資料");
    // Replaces the code page for the rest of the test. The scopes end in reverse order, so this
    // one is undone before the UTF-8 one.
    TAnsiCodePageScope big5("Big5");
    const String name = WideToAnsi(u"學生基本資料備註欄位甲乙"); // two bytes a character
    // Twelve characters are 24 bytes in Big5, and the cut keeps ten of them, which is 20 bytes.
    EXPECT_EQ(CutFieldName(name), WideToAnsi(u"學生基本資料備註欄位"));
}

} // namespace
} // namespace velmo::fdeditortest
