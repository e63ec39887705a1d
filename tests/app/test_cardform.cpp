// The record-card example's form, in process: it loads from its description with every component
// linked, shows the register's first record in its edits, and Tab and Enter walk the edits in field order.
#include "app/sampleregister.h"
#include "controls/dbansi.h"
#include "controls/dbwide.h"
#include "examples/recordcard/CardForm.h"
#include "platform/core/ansi.h"
#include "platform/core/paths.h"
#include "tests/support/templatefile.h"
#include "tests/ui/uitest.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmo {
namespace {

// The card's edits in field order, with their classes and fields.
struct TCardEdit {
    const char* Name;
    const char* Class;
    const char* Field; // UTF-8
};
const std::vector<TCardEdit> kCardEdits{
    {"IdEdit", "TVelmoDBEdit", "學號"},
    {"SexComboBox", "TVelmoDBComboBox", "性別"},
    {"GradeComboBox", "TVelmoDBComboBox", "年級"},
    {"ClassEdit", "TVelmoDBEdit", "班別"},
    {"NameEdit", "TVelmoDBWEdit", "姓名"},
    {"AddressEdit", "TVelmoDBWEdit", "地址"},
    {"RemarkEdit", "TVelmoDBEdit", "備註"},
};

// Offscreen, and no window left behind (uitest::UiTest); the register in a data root of its own.
class CardFormTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        root_ = std::filesystem::temp_directory_path() / ("velmo-card-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        SetDataRoot(root_);
        Application->Initialize();
        // The register's sixty durable posts are made once; each test opens a copy.
        const std::filesystem::path file = MapDataPath(kStudentRegisterFile);
        if (testsupport::CopyTemplate(kStudentRegisterFile, file)) return;
        ASSERT_TRUE(EnsureStudentRegister(kStudentRegisterFile));
        testsupport::KeepAsTemplate(kStudentRegisterFile, file);
    }
    void TearDown() override {
        SetDataRoot({});
        std::filesystem::remove_all(root_);
        UiTest::TearDown();
    }

    template <class T> static T* Find(const TCardForm& form, const char* name) {
        return dynamic_cast<T*>(form.FindComponent(name));
    }
    // The control's text, whichever kind of edit it is, as UTF-8.
    static std::string Shown(const TCardForm& form, const char* name) {
        TComponent* c = form.FindComponent(name);
        if (auto* e = dynamic_cast<TVelmoDBEdit*>(c)) return AnsiToUtf8(e->Text());
        if (auto* b = dynamic_cast<TVelmoDBComboBox*>(c)) return AnsiToUtf8(b->Text());
        if (auto* w = dynamic_cast<TVelmoDBWEdit*>(c)) return WideToUtf8(w->WideText());
        return "?";
    }

    // The sex box's item for a stored code.
    static std::string SexItem(const std::string& code) { return code == "0" ? "0 - 男" : "1 - 女"; }

    std::filesystem::path root_;
};

TEST_F(CardFormTest, TheFormLoadsFromItsDescriptionWithEveryComponentLinked) {
    TCardForm form(nullptr);

    EXPECT_EQ(form.Name(), "CardForm");
    EXPECT_EQ(form.Caption(), "Student Card");
    EXPECT_EQ(form.ClientWidth(), 630);
    ASSERT_NE(form.VelmoDataSet1, nullptr);
    ASSERT_NE(form.VelmoDataSource1, nullptr);
    ASSERT_NE(form.VelmoDBNavigator1, nullptr);
    EXPECT_EQ(form.VelmoDataSource1->DataSet(), form.VelmoDataSet1);
    EXPECT_EQ(form.VelmoDBNavigator1->DataSource(), form.VelmoDataSource1);
    EXPECT_TRUE(form.VelmoDataSet1->Active());
    EXPECT_EQ(form.VelmoDataSet1->AccessFile(), kStudentRegisterFile);
    EXPECT_EQ(form.VelmoDataSet1->AccessUser(), "Test");
    EXPECT_EQ(form.VelmoDataSet1->GetState(), "Browse");
    EXPECT_EQ(form.VelmoDataSet1->GetRecordCount(), 60);
    // The navigator spans the top of the form and its buttons already follow the first record in
    // "Browse": nothing before it, nothing to post or cancel.
    EXPECT_EQ(form.VelmoDBNavigator1->BoundsRect(), Bounds(0, 0, 630, 31));
    EXPECT_FALSE(form.VelmoDBNavigator1->BtnFirstEnabled());
    EXPECT_TRUE(form.VelmoDBNavigator1->BtnNextEnabled());
    EXPECT_TRUE(form.VelmoDBNavigator1->BtnAddEnabled());
    EXPECT_FALSE(form.VelmoDBNavigator1->BtnSaveEnabled());
    EXPECT_FALSE(form.VelmoDBNavigator1->BtnCancelEnabled());

    for (const TCardEdit& edit : kCardEdits) {
        SCOPED_TRACE(edit.Name);
        TComponent* control = form.FindComponent(edit.Name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->ClassInfo().Name(), edit.Class);
        EXPECT_EQ(control->ClassInfo().FindProperty("DataSource")->GetComponent(*control),
                  form.VelmoDataSource1);
        EXPECT_EQ(AnsiToUtf8(control->ClassInfo().FindProperty("DataField")->GetValue(*control).ToString()),
                  edit.Field);
    }
    auto* heading = Find<TVelmoDBWText>(form, "NameText");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->DataSource(), form.VelmoDataSource1);
    EXPECT_EQ(AnsiToUtf8(heading->DataField()), "姓名");
    // The registry holds the navigator, the seven edits and the heading, each once.
    EXPECT_EQ(form.VelmoDataSource1->Registry().Count(), 9);
}

TEST_F(CardFormTest, EachEditHasALabelNamingItsFieldBesideIt) {
    TCardForm form(nullptr);
    const char* labels[] = {"IdLabel",   "SexLabel",     "GradeLabel", "ClassLabel",
                            "NameLabel", "AddressLabel", "RemarkLabel"};
    int previousTop = -1;
    for (std::size_t i = 0; i < kCardEdits.size(); ++i) {
        SCOPED_TRACE(kCardEdits[i].Name);
        auto* label = Find<TLabel>(form, labels[i]);
        auto* edit = dynamic_cast<TWinControl*>(form.FindComponent(kCardEdits[i].Name));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(AnsiToUtf8(label->Caption()), kCardEdits[i].Field);
        // On the edit's row, left of it, in one column with the other labels; rows go down in field order.
        EXPECT_EQ(label->Parent(), edit->Parent());
        EXPECT_EQ(label->Top(), edit->Top());
        EXPECT_EQ(label->Height(), edit->Height());
        EXPECT_LT(label->Left() + label->Width(), edit->Left());
        EXPECT_EQ(label->Left(), Find<TLabel>(form, labels[0])->Left());
        EXPECT_EQ(edit->Left(), Find<TControl>(form, kCardEdits[0].Name)->Left());
        EXPECT_GT(edit->Top(), previousTop);
        previousTop = edit->Top() + edit->Height();
        // Nothing reaches past the card's right edge.
        EXPECT_LE(edit->Left() + edit->Width(), edit->Parent()->ClientWidth());
    }
}

TEST_F(CardFormTest, TheEditsShowTheFirstStudentInKeyOrder) {
    TCardForm form(nullptr);

    // What the register holds for its first student, read on its own.
    TVelmoDataSet reference(nullptr);
    reference.SetAccessUser("Test");
    reference.SetAccessFile(kStudentRegisterFile);
    reference.SetActive(true);
    ASSERT_EQ(reference.FieldByName(Utf8ToAnsi("學號"))->AsString(), "1110001");

    for (const TCardEdit& edit : kCardEdits) {
        SCOPED_TRACE(edit.Name);
        TWarpField* field = reference.FieldByName(Utf8ToAnsi(edit.Field));
        ASSERT_NE(field, nullptr);
        const std::string stored = std::string(edit.Class) == "TVelmoDBWEdit"
                                       ? WideToUtf8(field->AsUniCodeStr())
                                       : AnsiToUtf8(field->AsString());
        // The sex box shows the item of the stored code.
        if (std::string(edit.Name) == "SexComboBox")
            EXPECT_EQ(Shown(form, edit.Name), SexItem(stored));
        else
            EXPECT_EQ(Shown(form, edit.Name), stored);
    }
    EXPECT_EQ(Find<TVelmoDBWText>(form, "NameText")->WideText(),
              reference.FieldByName(Utf8ToAnsi("姓名"))->AsUniCodeStr());
    EXPECT_FALSE(Find<TVelmoDBWText>(form, "NameText")->WideText().empty());
}

TEST_F(CardFormTest, TabAndEnterWalkTheEditsInFieldOrder) {
    TCardForm form(nullptr);
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    auto* first = Find<TWinControl>(form, kCardEdits[0].Name);
    first->SetFocus();
    uitest::ProcessEvents();

    for (Word key : {VK_TAB, VK_RETURN}) {
        SCOPED_TRACE(key == VK_TAB ? "Tab" : "Enter");
        first->SetFocus();
        uitest::ProcessEvents();
        for (std::size_t i = 1; i <= kCardEdits.size(); ++i) {
            uitest::PressKeyInFocus(key);
            uitest::ProcessEvents();
            // After the last field the first one takes the focus again.
            const char* expected = kCardEdits[i % kCardEdits.size()].Name;
            ASSERT_EQ(uitest::FocusedControl(), form.FindComponent(expected)) << "after " << i << " keys";
        }
    }
    // Walking is not editing.
    EXPECT_EQ(form.VelmoDataSet1->GetState(), "Browse");
    form.Hide();
}

TEST_F(CardFormTest, TheNavigatorsNextShowsTheSecondStudentInEveryControl) {
    TCardForm form(nullptr);
    form.VelmoDBNavigator1->Button(nbNext)->Click();

    EXPECT_EQ(Shown(form, "IdEdit"), "1110002");
    TVelmoDataSet reference(nullptr);
    reference.SetAccessUser("Test");
    reference.SetAccessFile(kStudentRegisterFile);
    reference.SetActive(true);
    reference.NextRecord();
    EXPECT_EQ(Shown(form, "NameEdit"), WideToUtf8(reference.FieldByName(Utf8ToAnsi("姓名"))->AsUniCodeStr()));
    EXPECT_EQ(Find<TVelmoDBWText>(form, "NameText")->WideText(),
              reference.FieldByName(Utf8ToAnsi("姓名"))->AsUniCodeStr());
    EXPECT_EQ(Shown(form, "RemarkEdit"), AnsiToUtf8(reference.FieldByName(Utf8ToAnsi("備註"))->AsString()));
}

// The sex box lists what the codes mean and shows the item of the stored code; a post stores the code.
TEST_F(CardFormTest, TheSexBoxShowsWhatTheCodeMeansAndStoresTheCode) {
    TCardForm form(nullptr);
    auto* box = Find<TVelmoDBComboBox>(form, "SexComboBox");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->Items()->Count(), 2);
    EXPECT_EQ(AnsiToUtf8(box->Items()->Get(0)), "0 - 男");
    EXPECT_EQ(AnsiToUtf8(box->Items()->Get(1)), "1 - 女");
    const String sex = Utf8ToAnsi("性別");
    const IFileDataSetPtr& engine = form.VelmoDataSet1->Engine();
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i, form.VelmoDBNavigator1->Button(nbNext)->Click()) {
        const std::string code = engine.GetFieldValue(Variant(sex)).ToString();
        seen.push_back(code);
        EXPECT_EQ(Shown(form, "SexComboBox"), SexItem(code)) << "record " << i + 1;
    }
    // Both codes occur among the first records.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "0"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "1"), seen.end());

    // An edit posted as it is keeps the code; another item chosen stores its code.
    const std::string code = engine.GetFieldValue(Variant(sex)).ToString();
    form.VelmoDBNavigator1->Button(nbEdit)->Click();
    form.VelmoDBNavigator1->Button(nbSave)->Click();
    EXPECT_EQ(engine.GetFieldValue(Variant(sex)).ToString(), code);
    EXPECT_EQ(Shown(form, "SexComboBox"), SexItem(code));
    form.VelmoDBNavigator1->Button(nbEdit)->Click();
    box->SetItemIndex(code == "0" ? 1 : 0);
    form.VelmoDBNavigator1->Button(nbSave)->Click();
    const std::string other = code == "0" ? "1" : "0";
    EXPECT_EQ(engine.GetFieldValue(Variant(sex)).ToString(), other);
    EXPECT_EQ(Shown(form, "SexComboBox"), SexItem(other));
}

} // namespace
} // namespace velmo
