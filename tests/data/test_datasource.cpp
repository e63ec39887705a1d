// The data source: registry, dispatch by exact class, refreshes, collect passes.
#include <gtest/gtest.h>

#include "fixture.h"

namespace velmo::testing {
namespace {

const std::vector<std::vector<String>> kTwoStudents{
    {"S001", "王小明", "1", "first"},
    {"S002", "李美麗", "2", "second"},
};

// A navigator as the data source sees it: it records the ten states it was last given.
struct TFakeNavigator : TComponent {
    using TComponent::TComponent;
    TNavigatorButtonStates states{};
    int applied = 0;
};
TClassInfo navigatorClass("TFakeNavigatorForRule", &TComponent::StaticClass());
struct TNav : TFakeNavigator {
    using TFakeNavigator::TFakeNavigator;
    const TClassInfo& ClassInfo() const override { return navigatorClass; }
};

class DataSourceTest : public DataTest {
protected:
    // A fake navigator on the form, registered with the data source.
    TNav* AddNavigator() {
        TDispatchRules rules;
        rules.SetButtonStates = [](TComponent& c, const TNavigatorButtonStates& s) {
            static_cast<TNav&>(c).states = s;
            ++static_cast<TNav&>(c).applied;
        };
        RegisterDispatchRules(navigatorClass, rules);
        auto* nav = new TNav(&form);
        source->RegisterControl(nav);
        return nav;
    }
    void Open(const std::vector<std::vector<String>>& records) {
        const String file = MakeStudentFile(records);
        dataSet = new TVelmoDataSet(&form);
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(file);
        dataSet->SetActive(true);
        source = new TVelmoDataSource(&form);
        source->SetName("VelmoDataSource1");
    }
    TFakeEdit* AddEdit(const char* name, const char* field) {
        auto* edit = new TFakeEdit(&form);
        edit->SetName(name);
        edit->dataField = field;
        edit->log = &log;
        edit->SetDataSource(source);
        return edit;
    }

    std::vector<std::string> log; // outlives the form, whose controls log until they are freed
    TComponent form{nullptr};
    TVelmoDataSet* dataSet = nullptr;
    TVelmoDataSource* source = nullptr;
};

TEST_F(DataSourceTest, RegistryKeepsEachControlOnceInOrderUnderItsName) {
    Open(kTwoStudents);
    TFakeEdit* a = AddEdit("EditA", "學號");
    TFakeEdit* b = AddEdit("EditB", "年級");
    source->RegisterControl(a); // again: nothing changes
    source->UnregisterControl(nullptr);
    TComponent stranger(nullptr);
    source->UnregisterControl(&stranger);

    ASSERT_EQ(source->Registry().Count(), 2);
    EXPECT_EQ(source->Registry()[0], "EditA");
    EXPECT_EQ(source->Registry().Objects(1), b);

    a->SetDataSource(source); // a control's setter re-registers: it moves to the end
    EXPECT_EQ(source->Registry()[1], "EditA");
}

TEST_F(DataSourceTest, LinkingAnActiveDataSetRefreshesTheControlsAndOnlyExactClassesAreServed) {
    Open(kTwoStudents);
    TFakeEdit* exact = AddEdit("Edit1", "學號");
    auto* derived = new TFakeEditDerived(&form);
    derived->SetName("Derived1");
    derived->dataField = "學號";
    derived->log = &log;
    derived->SetDataSource(source);

    source->SetDataSet(dataSet);

    EXPECT_EQ(log, std::vector<std::string>{"refresh Edit1"});
    EXPECT_EQ(exact->text, "S001");
    EXPECT_EQ(derived->text, "");
    EXPECT_EQ(dataSet->DataSource(), source);
}

TEST_F(DataSourceTest, NothingIsRefreshedWhileARecordIsBeingEdited) {
    Open(kTwoStudents);
    TFakeEdit* edit = AddEdit("Edit1", "年級");
    source->SetDataSet(dataSet);
    int triggers = 0;
    TDbProcItem* trigger = dataSet->DBMethods()->Add();
    trigger->SetBeATrigger(true);
    trigger->SetTriggerTime(trgBeforeScroll);
    trigger->OnExecuteProc = [&](TDbProcItem*, String, bool&) { ++triggers; };

    dataSet->Engine().Edit();
    edit->text = "typed";
    log.clear();
    source->RefreshControls();
    source->RefreshFieldControls();

    EXPECT_TRUE(log.empty());
    EXPECT_EQ(edit->text, "typed");
    EXPECT_EQ(triggers, 0);

    dataSet->Engine().Cancel(); // back in "Browse": the record change refreshes and fires the trigger
    EXPECT_EQ(edit->text, "1");
    EXPECT_EQ(triggers, 1);
}

// Edit starts from the record as stored: after another engine changed it, the engine's record change
// before "Edit" shows the controls (and the field accessors) the stored values, and the post writes the
// user's change on top of them rather than the values read before.
TEST_F(DataSourceTest, EditShowsTheControlsTheValuesAnotherEngineStored) {
    Open(kTwoStudents);
    TFakeEdit* grade = AddEdit("Grade", "年級");
    TFakeEdit* remark = AddEdit("Remark", "備註");
    source->SetDataSet(dataSet);
    const IFileDataSetPtr other = CoFileDataSet::Create();
    other.SetAccessFile(Variant(dataSet->AccessFile()));
    other.Open();
    other.Edit();
    other.SetFieldValue(Variant("年級"), Variant(String("9")));
    other.Post();
    ASSERT_EQ(grade->text, "1");

    log.clear();
    dataSet->Engine().Edit();
    EXPECT_EQ(log, (std::vector<std::string>{"refresh Grade", "refresh Remark"}));
    EXPECT_EQ(dataSet->GetState(), "Edit");
    EXPECT_EQ(grade->text, "9");
    EXPECT_EQ(dataSet->FieldByName("年級")->AsString(), "9");

    remark->text = "typed";
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_TRUE(other.RefreshRecord(Variant(Integer{1})).ToBoolean());
    EXPECT_EQ(other.GetFieldValue(Variant("年級")).ToString(), "9");
    EXPECT_EQ(other.GetFieldValue(Variant("備註")).ToString(), "typed");
}

// An unchanged record starts its edit as before: no refresh, the controls keep what they show.
TEST_F(DataSourceTest, EditOfAnUnchangedRecordRefreshesNothing) {
    Open(kTwoStudents);
    TFakeEdit* remark = AddEdit("Remark", "備註");
    source->SetDataSet(dataSet);
    remark->text = "typed";
    log.clear();
    dataSet->Engine().Edit();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(remark->text, "typed");
    EXPECT_EQ(dataSet->GetState(), "Edit");
}

TEST_F(DataSourceTest, MovesRefreshTheControlsThroughTheEngineCallbacks) {
    Open(kTwoStudents);
    TFakeEdit* edit = AddEdit("Edit1", "姓名");
    source->SetDataSet(dataSet);

    dataSet->NextRecord();
    EXPECT_EQ(edit->text, "李美麗");
    dataSet->PriorRecord();
    EXPECT_EQ(edit->text, "王小明");
    dataSet->InsertRecord();
    EXPECT_EQ(edit->text, ""); // the new record's blank values
}

TEST_F(DataSourceTest, InsertPassWritesOnlyFilledControlsAndEditPassWritesBlanksButNeverKeys) {
    Open(kTwoStudents);
    TFakeEdit* key = AddEdit("Key", "學號");
    TFakeEdit* grade = AddEdit("Grade", "年級");
    TFakeEdit* remark = AddEdit("Remark", "備註");
    source->SetDataSet(dataSet);

    dataSet->InsertRecord();
    key->text = "S003";
    grade->text = "3";
    remark->text = "  "; // blank: the insert pass leaves the field alone
    log.clear();
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(log, (std::vector<std::string>{"clear blanks pass Key", "clear blanks pass Grade",
                                             "clear blanks pass Remark", "insert pass Key", "insert pass Grade",
                                             "insert pass Remark", "refresh Key", "refresh Grade",
                                             "refresh Remark"}));
    EXPECT_EQ(dataSet->GetRecordCount(), 3);
    EXPECT_EQ(dataSet->Engine().GetFieldValue(Variant("學號")).ToString(), "S003");
    EXPECT_EQ(dataSet->Engine().GetFieldValue(Variant("備註")).ToString(), "");

    dataSet->Engine().Edit();
    key->text = "S999"; // a key field is never written by the edit pass
    remark->text = "";
    grade->text = "4";
    EXPECT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(dataSet->Engine().GetFieldValue(Variant("學號")).ToString(), "S003");
    EXPECT_EQ(dataSet->Engine().GetFieldValue(Variant("年級")).ToString(), "4");
    EXPECT_EQ(dataSet->Engine().GetFieldValue(Variant("備註")).ToString(), "");
}

TEST_F(DataSourceTest, NavigatorRuleFollowsTheEngineStateForEveryRow) {
    Open(kTwoStudents);
    auto* nav = AddNavigator();
    source->SetDataSet(dataSet);
    using S = TNavigatorButtonStates;

    source->RefreshNavigators(); // first record
    EXPECT_EQ(nav->states, (S{false, true, true, true, true, true, true, true, false, false}));
    dataSet->NextRecord(); // the last record
    EXPECT_EQ(nav->states, (S{true, true, true, false, true, true, true, true, false, false}));
    dataSet->InsertRecord();
    EXPECT_EQ(nav->states, (S{false, false, false, false, false, false, false, false, true, true}));
    dataSet->Engine().Cancel();
    dataSet->SetActive(false);
    source->RefreshNavigators();
    EXPECT_EQ(nav->states, (S{false, false, false, false, false, false, false, false, false, false}));

    dataSet->SetDataReadOnly(true);
    dataSet->SetActive(true);
    EXPECT_EQ(nav->states, (S{true, true, true, true, false, false, false, true, false, false}));
}

TEST_F(DataSourceTest, ClosingTheDataSetSwitchesEveryNavigatorButtonOff) {
    Open(kTwoStudents);
    auto* nav = AddNavigator();
    source->SetDataSet(dataSet);
    source->RefreshNavigators();
    ASSERT_EQ(nav->states, (TNavigatorButtonStates{false, true, true, true, true, true, true, true, false, false}));

    dataSet->SetActive(false);
    EXPECT_EQ(nav->states, TNavigatorButtonStates{});
}

} // namespace
} // namespace velmo::testing
