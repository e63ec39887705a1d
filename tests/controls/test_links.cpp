// The DataSource and DataField setters, the data source's removal notice, and lifetimes: no control uses
// a destroyed data source and no registry keeps a destroyed control (run under ASan).
#include "shown.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace velmo::controlstest {
namespace {

using Links = AllControlsTest;

TEST_F(Links, DataFieldFillsTheEditableControlsFromAnActiveDataSetWithoutGetEvents) {
    OpenStudents(kTwoStudents);
    auto* edit = Add<TVelmoDBEdit>("DBEdit1", "");
    auto* combo = Add<TVelmoDBComboBox>("DBComboBox1", "");
    auto* wedit = Add<TVelmoDBWEdit>("DBWEdit1", "");
    auto* webEdit = Add<TVelmoDBWebEdit>("DBWebEdit1", "");
    int events = 0;
    edit->OnBeforeGetData = combo->OnBeforeGetData =
        webEdit->OnBeforeGetData = [&](TComponent*, String) { ++events; };
    edit->OnAfterGetData = combo->OnAfterGetData =
        webEdit->OnAfterGetData = [&](TComponent*, String) { ++events; };
    wedit->OnBeforeGetData = wedit->OnAfterGetData = [&](TComponent*, WideString) { ++events; };
    combo->Items()->Add("1 - 女");

    edit->SetDataField(kId);
    combo->SetDataField(kSex);
    wedit->SetDataField(kName);
    webEdit->SetDataField(kNote);

    EXPECT_EQ(edit->Text(), "S001");
    EXPECT_EQ(combo->Text(), "1"); // the value itself, not the item it begins
    EXPECT_EQ(wedit->WideText(), u"王小明");
    EXPECT_EQ(webEdit->Text(), "first");
    EXPECT_EQ(edit->DataField(), kId);
    EXPECT_EQ(events, 0);
}

TEST_F(Links, DataFieldOfALabelOnlyStoresTheName) {
    OpenStudents(kTwoStudents);
    auto* text = Add<TVelmoDBText>("DBText1", "");
    auto* wtext = Add<TVelmoDBWText>("DBWText1", "");
    auto* webText = Add<TVelmoDBWebText>("DBWebText1", "");
    text->SetCaption("keep");
    wtext->SetWideText(u"keep");
    webText->SetCaption("keep");
    text->SetDataField(kNote);
    wtext->SetDataField(kName);
    webText->SetDataField(kNote);
    EXPECT_EQ(text->Caption(), "keep");
    EXPECT_EQ(wtext->WideText(), u"keep");
    EXPECT_EQ(webText->Caption(), "keep");
    EXPECT_EQ(text->DataField(), kNote);
    EXPECT_EQ(wtext->DataField(), kName);
    EXPECT_EQ(webText->DataField(), kNote);
}

// A field name of blanks is stored as it is and the engine is not asked (it would refuse such a name).
TEST_F(Links, DataFieldOfBlanksIsStoredAndChangesNothing) {
    OpenStudents(kTwoStudents);
    AddAll();
    MarkAll();
    for (const String& blanks : {String("   "), String(" \t")}) {
        edit->SetDataField(blanks);
        combo->SetDataField(blanks);
        text->SetDataField(blanks);
        wedit->SetDataField(blanks);
        wtext->SetDataField(blanks);
        webEdit->SetDataField(blanks);
        webText->SetDataField(blanks);
        EXPECT_EQ(edit->DataField(), blanks);
        EXPECT_EQ(combo->DataField(), blanks);
        EXPECT_EQ(text->DataField(), blanks);
        EXPECT_EQ(wedit->DataField(), blanks);
        EXPECT_EQ(wtext->DataField(), blanks);
        EXPECT_EQ(webEdit->DataField(), blanks);
        EXPECT_EQ(webText->DataField(), blanks);
        EXPECT_EQ(Shown(), (std::vector<std::string>{"DBEdit1=stale", "DBComboBox1=stale", "DBText1=stale",
                                                     "DBWEdit1=stale", "DBWText1=stale", "DBWebEdit1=stale",
                                                     "DBWebText1=stale"}));
    }
}

TEST_F(Links, DataFieldWithAnInactiveDataSetOrNoDataSetOnlyStores) {
    OpenStudents(kTwoStudents, false);
    AddAll();
    MarkAll();
    edit->SetDataField(kNote);
    combo->SetDataField(kNote);
    wedit->SetDataField(kNote);
    webEdit->SetDataField(kNote);
    EXPECT_EQ(edit->Text(), "stale");
    EXPECT_EQ(combo->Text(), "stale");
    EXPECT_EQ(wedit->WideText(), u"stale");
    EXPECT_EQ(webEdit->Text(), "stale");

    dataSet->SetActive(true);
    source->SetDataSet(nullptr);
    MarkAll();
    edit->SetDataField(kId);
    wedit->SetDataField(kName);
    webEdit->SetDataField(kId);
    EXPECT_EQ(edit->Text(), "stale");
    EXPECT_EQ(wedit->WideText(), u"stale");
    EXPECT_EQ(webEdit->Text(), "stale");
    EXPECT_EQ(edit->DataField(), kId);
}

// The Unicode edit reads the field as UTF-16 only, so a value the ANSI code page cannot hold fills it.
TEST_F(Links, DataFieldFillsTheUnicodeEditWithTextOutsideTheAnsiCodePage) {
    OpenStudents({{"S001", "王小明", "1", "😀 smile"}}); // 備註 is an ANSI field, stored as UTF-8
    TAnsiCodePageScope big5("Big5");
    auto* wedit = Add<TVelmoDBWEdit>("DBWEdit1", WideToAnsi(u"備註"));
    EXPECT_EQ(wedit->WideText(), u"😀 smile");
}

// Writing the data source a control already has: the web edit keeps its place in the registry, the others
// register anew at its end.
struct TRelinkCase {
    const char* name;
    std::function<TComponent*(Links&)> add;
    bool keepsPlace;
};

void PrintTo(const TRelinkCase& c, std::ostream* os) {
    *os << c.name;
}

class Relink : public Links, public ::testing::WithParamInterface<TRelinkCase> {
public:
    template <class C> static std::function<TComponent*(Links&)> Adder() {
        return [](Links& t) { return static_cast<Relink&>(t).Add<C>("Linked1", kNote); };
    }
};

TEST_P(Relink, TheSameDataSourceAgain) {
    OpenStudents(kTwoStudents);
    TComponent* linked = GetParam().add(*this);
    Add<TVelmoDBText>("Other1", kNote);
    Add<TVelmoDBText>("Other2", kNote);
    ASSERT_EQ(Registry(), (std::vector<String>{"Linked1", "Other1", "Other2"}));

    linked->ClassInfo().FindProperty("DataSource")->SetComponent(*linked, source);

    if (GetParam().keepsPlace)
        EXPECT_EQ(Registry(), (std::vector<String>{"Linked1", "Other1", "Other2"}));
    else
        EXPECT_EQ(Registry(), (std::vector<String>{"Other1", "Other2", "Linked1"}));
}

TEST_P(Relink, AnotherDataSourceAndNone) {
    OpenStudents(kTwoStudents);
    TComponent* linked = GetParam().add(*this);
    const TPropInfo* prop = linked->ClassInfo().FindProperty("DataSource");
    auto* other = new TVelmoDataSource(form.get());
    prop->SetComponent(*linked, other);
    EXPECT_EQ(prop->GetComponent(*linked), other);
    EXPECT_EQ(source->Registry().Count(), 0);
    ASSERT_EQ(other->Registry().Count(), 1);
    EXPECT_EQ(other->Registry().Objects(0), linked);

    prop->SetComponent(*linked, nullptr);
    EXPECT_EQ(prop->GetComponent(*linked), nullptr);
    EXPECT_EQ(other->Registry().Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Classes, Relink,
                         ::testing::Values(TRelinkCase{"WebEdit", Relink::Adder<TVelmoDBWebEdit>(), true},
                                           TRelinkCase{"Edit", Relink::Adder<TVelmoDBEdit>(), false},
                                           TRelinkCase{"ComboBox", Relink::Adder<TVelmoDBComboBox>(), false},
                                           TRelinkCase{"Label", Relink::Adder<TVelmoDBText>(), false},
                                           TRelinkCase{"UnicodeEdit", Relink::Adder<TVelmoDBWEdit>(), false},
                                           TRelinkCase{"UnicodeLabel", Relink::Adder<TVelmoDBWText>(), false},
                                           TRelinkCase{"WebLabel", Relink::Adder<TVelmoDBWebText>(), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The data source's end: every control forgets it; the edit and the combo box also clear DataField.
TEST_F(Links, DestroyingTheDataSourceUnlinksEveryControl) {
    OpenStudents(kTwoStudents);
    AddAll();
    MarkAll();
    delete source;
    source = nullptr;

    EXPECT_EQ(edit->DataSource(), nullptr);
    EXPECT_EQ(combo->DataSource(), nullptr);
    EXPECT_EQ(text->DataSource(), nullptr);
    EXPECT_EQ(wedit->DataSource(), nullptr);
    EXPECT_EQ(wtext->DataSource(), nullptr);
    EXPECT_EQ(webEdit->DataSource(), nullptr);
    EXPECT_EQ(webText->DataSource(), nullptr);
    EXPECT_EQ(edit->DataField(), "");
    EXPECT_EQ(combo->DataField(), "");
    EXPECT_EQ(text->DataField(), kNote);
    EXPECT_EQ(wedit->DataField(), kName);
    EXPECT_EQ(wtext->DataField(), kName);
    EXPECT_EQ(webEdit->DataField(), kId);
    EXPECT_EQ(webText->DataField(), kNote);

    // The dataset moves on without anyone to show it; the controls keep what they showed.
    dataSet->NextRecord();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"DBEdit1=stale", "DBComboBox1=stale", "DBText1=stale",
                                                 "DBWEdit1=stale", "DBWText1=stale", "DBWebEdit1=stale",
                                                 "DBWebText1=stale"}));
}

// Taken out of its owner without being destroyed, the data source is forgotten all the same, and it no
// longer serves the controls that forgot it.
TEST_F(Links, ADataSourceLeavingItsOwnerIsForgottenOnBothSides) {
    OpenStudents(kTwoStudents);
    AddAll();
    form->RemoveComponent(source);
    std::unique_ptr<TVelmoDataSource> owned(source);

    EXPECT_EQ(edit->DataSource(), nullptr);
    EXPECT_EQ(wedit->DataSource(), nullptr);
    EXPECT_EQ(edit->DataField(), "");
    EXPECT_EQ(wedit->DataField(), kName);
    EXPECT_EQ(source->Registry().Count(), 0);

    MarkAll();
    source->RefreshControls();
    source->RefreshFieldControls();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"DBEdit1=stale", "DBComboBox1=stale", "DBText1=stale",
                                                 "DBWEdit1=stale", "DBWText1=stale", "DBWebEdit1=stale",
                                                 "DBWebText1=stale"}));

    // Freed later, the controls must not hear of it as of something they still use.
    owned.reset();
    source = nullptr;
    EXPECT_EQ(wedit->DataField(), kName);
}

TEST_F(Links, AControlDestroyedWhileRegisteredLeavesTheRegistry) {
    OpenStudents(kTwoStudents);
    AddAll();
    delete combo;
    combo = nullptr;
    delete wtext;
    wtext = nullptr;
    EXPECT_EQ(Registry(),
              (std::vector<String>{"DBEdit1", "DBText1", "DBWEdit1", "DBWebEdit1", "DBWebText1"}));

    dataSet->NextRecord();
    EXPECT_EQ(edit->Text(), "S002");
    dataSet->InsertRecord();
    edit->SetText("S003");
    ASSERT_TRUE(dataSet->PostRecord());
    source->RefreshFieldControls();
    EXPECT_EQ(edit->Text(), "S003");
}

// A data source on another form freed before the controls that use it.
class OtherOwner : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        module = std::make_unique<TForm>(nullptr);
        module->SetName("DataForm");
        OpenStudents(kTwoStudents, true, false, module.get());
        edit = Add<TVelmoDBEdit>("DBEdit1", kNote);
        combo = Add<TVelmoDBComboBox>("DBComboBox1", kNote);
        wedit = Add<TVelmoDBWEdit>("DBWEdit1", kNote);
        text = Add<TVelmoDBText>("DBText1", kNote);
        webEdit = Add<TVelmoDBWebEdit>("DBWebEdit1", kNote);
    }
    void TearDown() override {
        form.reset();
        module.reset();
        ControlsTest::TearDown();
    }

    void ExpectUnlinked() {
        EXPECT_EQ(edit->DataSource(), nullptr);
        EXPECT_EQ(combo->DataSource(), nullptr);
        EXPECT_EQ(wedit->DataSource(), nullptr);
        EXPECT_EQ(text->DataSource(), nullptr);
        EXPECT_EQ(webEdit->DataSource(), nullptr);
    }

    // A key press and the refresh rules run directly are harmless and change no record.
    void ExerciseControls() {
        ASSERT_TRUE(uitest::ShowAndActivate(*form));
        uitest::TDialogRecorder dialogs;
        for (TWinControl* c : std::vector<TWinControl*>{edit, combo, wedit}) {
            c->SetFocus();
            uitest::TypeText(*c, u"k");
        }
        edit->RefreshForControls();
        edit->RefreshForFieldControls();
        combo->RefreshForControls();
        combo->RefreshForFieldControls();
        wedit->RefreshForControls();
        wedit->RefreshForFieldControls();
        text->RefreshForControls();
        text->RefreshForFieldControls();
        webEdit->RefreshForControls();
        edit->Collect(TCollectPass::Edit);
        wedit->Collect(TCollectPass::Insert);
        webEdit->Collect(TCollectPass::Edit);
        EXPECT_TRUE(dialogs.Requests().empty());
        EXPECT_NE(wedit->WideText().find(u'k'), WideString::npos);
    }

    std::unique_ptr<TForm> module;
    TVelmoDBEdit* edit = nullptr;
    TVelmoDBComboBox* combo = nullptr;
    TVelmoDBWEdit* wedit = nullptr;
    TVelmoDBText* text = nullptr;
    TVelmoDBWebEdit* webEdit = nullptr;
};

TEST_F(OtherOwner, TheDataSourceFreedFirstIsForgotten) {
    TComponentPtr<TVelmoDataSet> keptDataSet(dataSet);
    delete source;
    source = nullptr;
    ExpectUnlinked();
    EXPECT_EQ(edit->DataField(), "");
    EXPECT_EQ(wedit->DataField(), kNote);
    ASSERT_NO_FATAL_FAILURE(ExerciseControls());
    keptDataSet->NextRecord();
    EXPECT_EQ(keptDataSet->GetState(), "Browse");
}

TEST_F(OtherOwner, TheControlsFreedWithTheirFormLeaveTheRegistry) {
    form.reset();
    EXPECT_EQ(source->Registry().Count(), 0);
    source->RefreshControls();
    source->RefreshFieldControls();
    dataSet->NextRecord();
    dataSet->InsertRecord();
    // Nothing was collected into the new record, so the engine refuses it for its empty key field.
    EXPECT_THROW(dataSet->PostRecord(), EEngineError);
    EXPECT_EQ(dataSet->GetState(), "Insert");
}

TEST_F(OtherOwner, TheWholeDataFormFreedFirstIsForgotten) {
    module.reset();
    dataSet = nullptr;
    source = nullptr;
    ExpectUnlinked();
    ASSERT_NO_FATAL_FAILURE(ExerciseControls());
}

// A control that moves to another owner is still linked, and its data source's end still reaches it.
TEST_F(OtherOwner, AControlMovedToAnotherOwnerStillForgetsTheFreedDataSource) {
    TComponent holder(nullptr);
    holder.InsertComponent(wedit);
    module->InsertComponent(edit); // now beside its data source, then away again
    holder.InsertComponent(edit);
    EXPECT_EQ(wedit->DataSource(), source);
    delete source;
    source = nullptr;
    EXPECT_EQ(wedit->DataSource(), nullptr);
    EXPECT_EQ(edit->DataSource(), nullptr);
    ASSERT_NO_FATAL_FAILURE(ExerciseControls());
    form->InsertComponent(wedit);
    form->InsertComponent(edit);
}

// A control that moved beside its data source and away again, then freed, leaves the registry.
TEST_F(OtherOwner, AControlMovedAwayAndFreedLeavesTheRegistry) {
    module->InsertComponent(edit);
    form->InsertComponent(edit);
    delete edit;
    edit = nullptr;
    std::vector<String> names;
    for (int i = 0; i < source->Registry().Count(); ++i)
        names.push_back(source->Registry()[i]);
    EXPECT_EQ(names, (std::vector<String>{"DBComboBox1", "DBWEdit1", "DBText1", "DBWebEdit1"}));
    source->RefreshControls();
    dataSet->NextRecord();
    EXPECT_EQ(text->Caption(), "second");
}

} // namespace
} // namespace velmo::controlstest
