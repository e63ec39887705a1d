// The demo's main form (its grid and navigator as a user meets them) and its student register.
#include "app/Unit1.h"
#include "app/commandline.h"
#include "app/sampleregister.h"
#include "examples/recordcard/CardForm.h"
#include "platform/core/ansi.h"
#include "platform/core/paths.h"
#include "platform/ui/combo.h"
#include "platform/ui/mask.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/widectrls.h"
#include "tests/ui/uitest.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmo {
namespace {

// Offscreen, and no window left behind (uitest::UiTest).
class DemoTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root_ = std::filesystem::temp_directory_path() / ("velmo-demo-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        SetDataRoot(root_);
        Application->Initialize();
    }
    void TearDown() override {
        SetDataRoot({});
        std::filesystem::remove_all(root_);
        UiTest::TearDown();
    }
    std::filesystem::path root_;
};

TEST_F(DemoTest, TheMainFormOpensTheStudentRegisterWhileItLoads) {
    ASSERT_TRUE(EnsureStudentRegister(kStudentRegisterFile));
    EXPECT_TRUE(std::filesystem::exists(root_ / "C" / "Corbel" / "Brindle" / "學生基本資料.XDB"));

    TForm1 form(nullptr);

    EXPECT_EQ(form.Name(), "Form1");
    EXPECT_EQ(form.Caption(), "Form1");
    EXPECT_EQ(form.Left(), 120);
    EXPECT_EQ(form.Top(), 106);
    EXPECT_EQ(form.Width(), 881);
    EXPECT_EQ(form.Height(), 489);
    EXPECT_EQ(form.Color(), clBtnFace);
    EXPECT_EQ(form.Font()->Height(), -11);
    ASSERT_NE(form.VelmoDataSet1, nullptr);
    ASSERT_NE(form.VelmoDataSource1, nullptr);
    EXPECT_EQ(form.VelmoDataSource1->DataSet(), form.VelmoDataSet1);
    EXPECT_TRUE(form.VelmoDataSet1->Active());
    EXPECT_EQ(form.VelmoDataSet1->GetState(), "Browse");
    EXPECT_EQ(form.VelmoDataSet1->AccessUser(), "Test");
    EXPECT_EQ(form.VelmoDataSet1->GetRecordCount(), 60);
    // The open of a form being loaded builds no field accessors; an open in code does.
    EXPECT_EQ(form.VelmoDataSet1->FieldByName(Utf8ToAnsi("學號")), nullptr);
    form.VelmoDataSet1->SetActive(true);
    ASSERT_NE(form.VelmoDataSet1->FieldByName(Utf8ToAnsi("學號")), nullptr);
    EXPECT_EQ(form.VelmoDataSet1->FieldByName(Utf8ToAnsi("學號"))->AsString(), "1110001");
}

// The demo's grid and navigator as a user first sees them, and the 性別 list offered for a new and for
// an edited student.
class ShownDemoTest : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        ASSERT_TRUE(EnsureStudentRegister(kStudentRegisterFile));
        form = std::make_unique<TForm1>(nullptr);
        ASSERT_TRUE(uitest::ShowAndActivate(*form));
        grid = form->VelmoDBGrid1;
        nav = form->VelmoDBNavigator1;
    }
    void TearDown() override {
        form.reset();
        DemoTest::TearDown();
    }

    void Click(TNavBtnKind button) { uitest::ClickMouse(*nav->Button(button), 30, 14); }
    // Which of the ten buttons are enabled, First to Cancel, as "1" and "0".
    std::string EnabledButtons() const {
        std::string enabled;
        for (int i = nbFirst; i <= nbCancel; ++i)
            enabled += nav->Button(TNavBtnKind(i))->Enabled() ? '1' : '0';
        return enabled;
    }
    // The 學號 a row shows.
    String IdInRow(int row) const {
        return WideToAnsi(grid->Columns()->Items(0)->AnyDataCell(row)->WideCellText());
    }
    int CurrentRecNo() const {
        return static_cast<int>(form->VelmoDataSet1->Engine().GetRecordNo().ToInteger());
    }

    std::unique_ptr<TForm1> form;
    TVelmoDBGrid* grid = nullptr;
    TVelmoDBNavigator* nav = nullptr;
};

TEST_F(ShownDemoTest, TheNavigatorKeepsItsStoredButtonsUntilTheFirstMove) {
    //                          First Prior Next Last Insert Edit Delete Query Post Cancel
    EXPECT_EQ(EnabledButtons(), "0111111100");
    // On the first record the rule itself would give the same; on the second it enables First.
    Click(nbNext);
    EXPECT_EQ(CurrentRecNo(), 2);
    EXPECT_EQ(EnabledButtons(), "1111111100");
    Click(nbLast);
    EXPECT_EQ(EnabledButtons(), "1110111100");
    Click(nbFirst);
    EXPECT_EQ(EnabledButtons(), "0111111100");
    Click(nbAdd);
    EXPECT_EQ(EnabledButtons(), "0000000011");
}

TEST_F(ShownDemoTest, TheFirstPageHoldsTenStudentsInKeyOrderAllInSightAboveTheNavigator) {
    ASSERT_EQ(grid->RowCount(), 10);
    EXPECT_EQ(CurrentRecNo(), 1);
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(IdInRow(row), "111" + std::to_string(10001 + row).substr(1));
    // The tenth row lies whole inside the grid, and the grid ends above the navigator.
    const TCustomGridCell* last = grid->Columns()->Items(0)->AnyDataCell(9);
    EXPECT_LT(last->Top() + last->Height(), grid->Height());
    EXPECT_LT(grid->Top() + grid->Height(), nav->Top());
    EXPECT_EQ(grid->Width(), 855) << "the stored width; the last column runs past it";
}

TEST_F(ShownDemoTest, The性別CellOffersItsListInInsertAndInEdit) {
    struct TCase {
        const char* state;
        TNavBtnKind button;
    };
    for (const TCase& c : {TCase{"Insert", nbAdd}, TCase{"Edit", nbEdit}}) {
        SCOPED_TRACE(c.state);
        Click(c.button);
        ASSERT_EQ(form->VelmoDataSet1->GetState(), c.state);
        // Row 0 holds the record worked on: the new one, or the first student, edited.
        TCustomGridCell* cell = grid->Columns()->Items(1)->AnyDataCell(0);
        uitest::ClickMouse(*cell, 10, 10);
        TComboBox& box = *grid->CellComboBox();
        ASSERT_TRUE(uitest::WaitUntil([&] { return box.Visible() && box.Parent() == cell; }));
        // Its arrow drops the list down.
        uitest::ClickMouse(box, box.Width() - 6, box.Height() / 2);
        EXPECT_TRUE(uitest::WaitUntil([&] { return box.DroppedDown(); }));
        ASSERT_EQ(box.Items()->Count(), 2);
        EXPECT_EQ(AnsiToUtf8(box.Items()->Strings(0)), "0 - 男");
        EXPECT_EQ(AnsiToUtf8(box.Items()->Strings(1)), "1 - 女");
        box.SetDroppedDown(false);
        Click(nbCancel);
        ASSERT_EQ(form->VelmoDataSet1->GetState(), "Browse");
    }
}

// The navigator's Cancel and Delete change the current record, and the page is shown again around it:
// the focus stayed in its row, which then showed another student, and what was typed there after Edit
// went into the current record instead.
TEST_F(ShownDemoTest, AfterTheNavigatorsCancelOrDeleteTheFocusRowShowsTheCurrentRecord) {
    struct TCase {
        const char* what;
        std::function<void()> action;
    };
    uitest::TDialogRecorder dialogs;
    const std::vector<TCase> cases{
        {"Cancel of an insert",
         [&] {
             Click(nbAdd);
             Click(nbCancel);
         }},
        {"Cancel of an edit",
         [&] {
             Click(nbEdit);
             Click(nbCancel);
         }},
        {"Delete",
         [&] {
             dialogs.Answer(mrYes);
             Click(nbDelete);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A page further on (from the fourth student), the focus on its fifth row.
        Click(nbFirst);
        grid->Columns()->Items(0)->AnyDataCell(9)->EnterCell(false);
        for (int i = 0; i < 3; ++i)
            uitest::PressKey(*grid->CellEdit(), VK_DOWN);
        ASSERT_EQ(IdInRow(0), "1110004");
        uitest::ClickMouse(*grid->Columns()->Items(3)->AnyDataCell(4), 10, 10);
        ASSERT_EQ(CurrentRecNo(), 8);

        c.action();
        ASSERT_EQ(form->VelmoDataSet1->GetState(), "Browse");
        EXPECT_GE(grid->CurrentRow(), 0);
        EXPECT_EQ(grid->CurrentRow(), grid->FindCurrentRecordRow());
    }
    // What is typed after Edit goes into the student the focus row shows.
    Click(nbEdit);
    const int row = grid->CurrentRow();
    ASSERT_GE(row, 0);
    const String id = IdInRow(row);
    uitest::ClickMouse(*grid->Columns()->Items(3)->AnyDataCell(row), 10, 10);
    uitest::TypeText(*grid->CellEdit(), u"甲");
    Click(nbSave);
    TVelmoDataSet& students = *form->VelmoDataSet1;
    ASSERT_EQ(students.GetState(), "Browse");
    students.Engine().GoToRecord(Variant(Integer(grid->Columns()->Items(0)->AnyDataCell(row)->RecNo())));
    EXPECT_EQ(AnsiToUtf8(students.Engine().GetFieldValue(Variant(Utf8ToAnsi("學號"))).ToString()),
              AnsiToUtf8(id));
    EXPECT_NE(AnsiToUtf8(students.Engine().GetFieldValue(Variant(Utf8ToAnsi("班別"))).ToString()).find("甲"),
              std::string::npos);
}

// The editor holding the focus is hidden when the record changes; the focus went on to whichever cell
// came next, and a key typed there asked about a record "modified by anther user" (the cell's row showed
// another record than the current one) though nobody had changed one.
TEST_F(ShownDemoTest, AfterACancelTypingGoesToTheCurrentCell) {
    uitest::TDialogRecorder dialogs;
    uitest::ClickMouse(*grid->Columns()->Items(3)->AnyDataCell(4), 10, 10);
    Click(nbAdd);
    Click(nbCancel);
    ASSERT_EQ(grid->CurrentRow(), 4);
    TControl* focused = uitest::FocusedControl();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, grid->CurrentAnyCell());
    // The current cell is the student's key, which takes no typing; the next column takes it for the same
    // student.
    uitest::TypeText(*focused, u"甲");
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(form->VelmoDataSet1->GetState(), "Browse");
    uitest::PressKeyInFocus(VK_RETURN);
    ASSERT_NE(uitest::FocusedControl(), nullptr);
    uitest::TypeText(*uitest::FocusedControl(), u"甲");
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(form->VelmoDataSet1->GetState(), "Edit");
    EXPECT_EQ(CurrentRecNo(), 5);
}

// A page refresh moved the current cell to the current record's row, and the focus stayed on the editor
// of the cell left (the 性別 box): the next key went to that cell's row.
TEST_F(ShownDemoTest, AfterTheRecordBarsStepTheFocusIsOnTheCurrentCell) {
    uitest::TDialogRecorder dialogs;
    dialogs.Answer(mrYes);
    uitest::ClickMouse(*grid->Columns()->Items(1)->AnyDataCell(0), 10, 10);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellComboBox(); }));
    uitest::TypeText(*grid->CellComboBox(), u" ");
    uitest::TypeText(*grid->CellComboBox(), u" ");
    ASSERT_EQ(form->VelmoDataSet1->GetState(), "Edit");
    uitest::PressKey(*grid->ScrollBar(), VK_UP);
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(form->VelmoDataSet1->GetState(), "Browse");
    TControl* focused = uitest::FocusedControl();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused == grid->CurrentAnyCell() || focused->Parent() == grid->CurrentAnyCell())
        << focused->ClassName() << " in " << (focused->Parent() ? focused->Parent()->ClassName() : "-");
}

// The Enter key moves the engine to the record of the row it enters, and the navigator's buttons stayed
// as they were for the record left: First disabled on the second student, Last disabled after a new
// student was posted and the focus went on to another one.
TEST_F(ShownDemoTest, TheNavigatorFollowsTheRecordTheEnterKeyMovesTo) {
    uitest::TDialogRecorder dialogs;
    TColumnItem* remark = grid->Columns()->Items(6);
    ASSERT_EQ(EnabledButtons(), "0111111100");
    remark->AnyDataCell(0)->EnterCell(false);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellEdit(); }));
    uitest::PressKeyInFocus(VK_RETURN);
    ASSERT_EQ(CurrentRecNo(), 2);
    EXPECT_EQ(EnabledButtons(), "1111111100");

    Click(nbAdd);
    uitest::TypeText(*grid->CellEdit(), u"1159999");
    grid->Columns()->Items(4)->AnyDataCell(0)->EnterCell(false);
    uitest::TypeText(*grid->CellEditW(), u"林小華");
    remark->AnyDataCell(0)->EnterCell(false);
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == grid->CellEdit(); }));
    uitest::PressKeyInFocus(VK_RETURN);
    for (const TDialogRequest& request : dialogs.Requests())
        ADD_FAILURE() << AnsiToUtf8(WideToAnsi(request.Caption)) << ": "
                      << AnsiToUtf8(WideToAnsi(request.Text));
    ASSERT_EQ(form->VelmoDataSet1->GetState(), "Browse");
    ASSERT_LT(CurrentRecNo(), 61) << "the focus went on to a row after the new student's";
    EXPECT_EQ(EnabledButtons(), "1111111100");
}

TEST_F(DemoTest, TheRegisterHasSevenFieldsAndSeveralPagesOfStudents) {
    ASSERT_TRUE(EnsureStudentRegister(kStudentRegisterFile));
    TVelmoDataSet dataSet(nullptr);
    dataSet.SetAccessUser("Test");
    dataSet.SetAccessFile(kStudentRegisterFile);
    dataSet.SetActive(true);

    const char* names[] = {"學號", "性別", "年級", "班別", "姓名", "地址", "備註"};
    ASSERT_EQ(dataSet.FieldCount(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(dataSet.GetFieldName(i), Utf8ToAnsi(names[i]));
    EXPECT_TRUE(dataSet.IsKeyField(Utf8ToAnsi("學號")));
    EXPECT_GT(dataSet.GetRecordCount(), 30); // several pages of ten
    for (int i = 0; i < dataSet.GetRecordCount(); ++i) {
        const String sex = dataSet.FieldByName(Utf8ToAnsi("性別"))->AsString();
        const String grade = dataSet.FieldByName(Utf8ToAnsi("年級"))->AsString();
        EXPECT_TRUE(sex == "0" || sex == "1") << sex;
        EXPECT_TRUE(grade >= "1" && grade <= "5") << grade;
        EXPECT_FALSE(dataSet.FieldByName(Utf8ToAnsi("姓名"))->AsUniCodeStr().empty());
        dataSet.NextRecord();
    }
}

TEST_F(DemoTest, AnExistingRegisterIsNeverOverwritten) {
    ASSERT_TRUE(EnsureStudentRegister(kStudentRegisterFile));
    {
        TVelmoDataSet dataSet(nullptr);
        dataSet.SetAccessUser("Test");
        dataSet.SetAccessFile(kStudentRegisterFile);
        dataSet.SetActive(true);
        dataSet.Engine().Delete();
    }
    EXPECT_FALSE(EnsureStudentRegister(kStudentRegisterFile));
    TForm1 form(nullptr);
    EXPECT_EQ(form.VelmoDataSet1->GetRecordCount(), 59);
}

TEST_F(DemoTest, ABrokenRegisterStopsTheFormWithAnErrorNamingTheFile) {
    const auto file = MapDataPath(kStudentRegisterFile);
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << "not a record file"; }
    try {
        TForm1 form(nullptr);
        ADD_FAILURE() << "the form loaded";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("學生基本資料.XDB"), std::string::npos) << e.Message();
    }
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a record file");
}

TEST(CommandLine, NamesTheRegisterOrAsksForHelp) {
    using TAction = TCommandLine::TAction;
    struct TCase {
        std::vector<const char*> args;
        TAction action;
        String accessName;
        std::string says;
    };
    const std::vector<TCase> cases = {
        {{}, TAction::Run, kStudentRegisterFile, ""},
        {{"other.XDB"}, TAction::Run, "other.XDB", ""},
        {{"postgresql://db.office/velmo?register=students"}, TAction::Run,
         "postgresql://db.office/velmo?register=students", ""},
        {{"--help"}, TAction::Help, kStudentRegisterFile, ""},
        {{"-h"}, TAction::Help, kStudentRegisterFile, ""},
        {{"--frobnicate"}, TAction::Wrong, kStudentRegisterFile, "unknown option \"--frobnicate\""},
        {{""}, TAction::Wrong, kStudentRegisterFile, "empty"},
        {{"a.XDB", "b.XDB"}, TAction::Wrong, kStudentRegisterFile, "one register only"},
    };
    for (const TCase& c : cases) {
        std::vector<const char*> argv = {"velmodemo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const TCommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        EXPECT_EQ(line.Action, c.action);
        EXPECT_EQ(line.AccessName, c.accessName);
        EXPECT_NE(line.Message.find(c.says), std::string::npos) << line.Message;
    }
}

// A second register named on the command line is what the demo's grid and the record card show; the
// stored one is neither opened nor made.
TEST_F(DemoTest, TheRegisterNamedOnTheCommandLineIsTheOneTheFormsShow) {
    const String second = "C:\\Elsewhere\\second.XDB";
    ASSERT_TRUE(EnsureStudentRegister(second, 7));
    const char* argv[] = {"velmodemo", second.c_str()};
    const TCommandLine line = ReadCommandLine(2, argv);
    ASSERT_EQ(line.Action, TCommandLine::TAction::Run);

    TForm1 form(nullptr, line.AccessName);
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    EXPECT_EQ(form.VelmoDataSet1->AccessFile(), second);
    EXPECT_EQ(form.VelmoDataSet1->GetRecordCount(), 7);
    const char* ids[] = {"1110001", "1110002", "1120003", "1130004", "1130005", "1140006", "1150007", "", "", ""};
    for (int row = 0; row < 10; ++row) {
        const TCustomGridCell* cell = form.VelmoDBGrid1->Columns()->Items(0)->AnyDataCell(row);
        EXPECT_EQ(cell ? WideToAnsi(cell->WideCellText()) : String(), ids[row]) << "row " << row;
    }

    TCardForm card(nullptr, line.AccessName);
    EXPECT_EQ(card.VelmoDataSet1->AccessFile(), second);
    EXPECT_EQ(card.VelmoDataSet1->GetRecordCount(), 7);
    EXPECT_FALSE(std::filesystem::exists(MapDataPath(kStudentRegisterFile).parent_path()));
}

} // namespace
} // namespace velmo
