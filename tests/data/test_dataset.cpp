// The dataset: opening from a form description and in code, accessors, the "Explorer" user, properties.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/core/exception.h"
#include "platform/streaming/formstream.h"

namespace velmo::testing {
namespace {

// A bare root component, so the tests can read a form description without a real form.
class TDataForm : public TComponent {
    VELMO_CLASS(TDataForm, TComponent)

public:
    using TComponent::TComponent;
};

}
VELMO_DEFINE_CLASS(TDataForm, TComponent) {}
namespace {

// The keys ascend together with the grades 1 to 3. The filter and order test counts on this, so
// changing a row changes its expected results.
const std::vector<std::vector<String>> kThreeStudents{
    {"S001", "王小明", "1", "first"},
    {"S002", "李美麗", "2", "second"},
    {"S003", "陳大同", "3", "third"},
};

// The argument is only tested for being empty; otherwise the path is always students.XDB, the
// default name of MakeStudentFile. The four backslashes in the source become two in the text,
// which JSON reads as one.
String FormDescription(const String& accessFile) {
    return R"({ "class": "TDataForm", "name": "Form1",
  "components": [
    { "class": "TVelmoDataSet", "name": "VelmoDataSet1",
      "properties": { "Active": true, "AccessFile": ")" +
           std::string(accessFile == "" ? "" : "C:\\\\data\\\\students.XDB") + R"(", "AccessUser": "Test",
                      "CallEditor": false, "DataReadOnly": false, "OrderByDesc": false, "DefineFields": false } },
    { "class": "TVelmoDataSource", "name": "VelmoDataSource1", "properties": { "DataSet": "VelmoDataSet1" } } ] })";
}

class DataSetTest : public DataTest {};

// An open that comes from a form description leaves the dataset active but without field
// accessors. Code that needs them has to call SetActive(true) itself.
TEST_F(DataSetTest, AFormOpensItsDataSetWhenTheNextComponentIsInsertedWithoutBuildingAccessors) {
    const String file = MakeStudentFile(kThreeStudents);
    RegisterClass(TDataForm::StaticClass());
    TDataForm form(nullptr);

    ReadForm(form, FormDescription(file));

    auto* dataSet = static_cast<TVelmoDataSet*>(form.FindComponent("VelmoDataSet1"));
    auto* source = static_cast<TVelmoDataSource*>(form.FindComponent("VelmoDataSource1"));
    ASSERT_NE(dataSet, nullptr);
    EXPECT_TRUE(dataSet->Active());
    EXPECT_EQ(dataSet->GetState(), "Browse");
    EXPECT_EQ(dataSet->GetRecordCount(), 3);
    // The link must be set on both sides, although the description names it only on the data
    // source.
    EXPECT_EQ(source->DataSet(), dataSet);
    EXPECT_EQ(dataSet->DataSource(), source);
    EXPECT_EQ(dataSet->FieldByName("學號"), nullptr); // the deferred open builds no accessors
    EXPECT_FALSE(dataSet->IsLoading());

    // The dataset is already active here, so this also shows that a repeated call isn't simply
    // ignored.
    dataSet->SetActive(true); // an open in code builds them
    ASSERT_NE(dataSet->FieldByName("學號"), nullptr);
    EXPECT_EQ(dataSet->FieldByName("學號")->AsString(), "S001");
}

TEST_F(DataSetTest, ClosingFreesTheAccessorsAndFieldByNameFindsAnyLetterCase) {
    const String file = MakeStudentFile(kThreeStudents);
    TVelmoDataSet dataSet(nullptr);
    dataSet.SetAccessUser("Test");
    dataSet.SetAccessFile(file);
    dataSet.SetActive(true);

    TWarpField* field = dataSet.FieldByName("學號");
    ASSERT_NE(field, nullptr);
    // Watches the field without owning it. The raw pointer would dangle after the close and
    // couldn't be tested.
    TComponentPtr<TWarpField> watched(field);
    EXPECT_EQ(field->DataSet(), &dataSet);
    EXPECT_EQ(dataSet.FieldByName("missing"), nullptr);

    // The student file's field names have no upper or lower case, so the letter-case check needs a
    // second dataset with a Latin name.
    TVelmoDataSet latin(nullptr);
    latin.SetAccessUser("Test");
    latin.SetAccessFile("C:\\data\\latin.XDB");
    latin.AddFieldDef("StudentNo", 10, true, false, false, false, nullptr, "", "", "");
    latin.SetActive(true);
    EXPECT_NE(latin.FieldByName("studentno"), nullptr);
    EXPECT_NE(latin.FieldByName("STUDENTNO"), nullptr);

    dataSet.SetActive(false);
    EXPECT_FALSE(dataSet.Active());
    EXPECT_EQ(dataSet.FieldByName("學號"), nullptr);
    EXPECT_FALSE(watched); // freed by the close
    EXPECT_EQ(dataSet.GetState(), "InActive");
}

// Opens and closes the file as "Explorer", then reads it with a new dataset under another user, so
// the result comes from the file and not from the first object's memory.
TEST_F(DataSetTest, TheExplorerUserSavesTheSchemaToTheDataFileAndKeepsItsRecords) {
    const String file = MakeStudentFile(kThreeStudents);
    TVelmoDataSet dataSet(nullptr);
    dataSet.SetAccessUser("Explorer");
    dataSet.SetAccessFile(file);
    dataSet.SetActive(true);
    EXPECT_TRUE(dataSet.Active());
    EXPECT_EQ(dataSet.GetRecordCount(), 3);
    dataSet.SetActive(false);

    TVelmoDataSet again(nullptr);
    again.SetAccessUser("Test");
    again.SetAccessFile(file);
    again.SetActive(true);
    EXPECT_EQ(again.GetRecordCount(), 3);
    // The four fields MakeStudentFile defines. This dataset adds none itself, so they must come
    // from the file.
    EXPECT_EQ(again.FieldCount(), 4);
}

TEST_F(DataSetTest, ReadOnlyIsIgnoredWhileActiveAndTheEditorPropertiesAlwaysReadFalse) {
    const String file = MakeStudentFile(kThreeStudents);
    TVelmoDataSet dataSet(nullptr);
    int editorCalls = 0;
    // The hook is static and thus shared by all datasets, and it captures locals by reference. It
    // has to be cleared at the end of the test, before those locals go away.
    TVelmoDataSet::SetFieldsEditorHook([&](TVelmoDataSet& d) {
        EXPECT_EQ(&d, &dataSet);
        ++editorCalls;
    });
    dataSet.SetDataReadOnly(true);
    dataSet.SetAccessUser("Test");
    dataSet.SetAccessFile(file);
    dataSet.SetActive(true);
    // Has no effect until the dataset is closed, so the insert below is still refused and the
    // state stays Browse.
    dataSet.SetDataReadOnly(false); // ignored while active
    EXPECT_TRUE(dataSet.DataReadOnly());
    EXPECT_THROW(dataSet.InsertRecord(), EEngineError);
    EXPECT_EQ(dataSet.GetState(), "Browse");

    dataSet.SetDefineFields(false);
    dataSet.SetCallEditor(false);
    // Setting false must not call the editor; setting true calls it once for each property, which
    // gives 2.
    EXPECT_EQ(editorCalls, 0);
    dataSet.SetDefineFields(true);
    dataSet.SetCallEditor(true);
    EXPECT_EQ(editorCalls, 2);
    EXPECT_FALSE(dataSet.DefineFields());
    EXPECT_FALSE(dataSet.CallEditor());
    TVelmoDataSet::SetFieldsEditorHook(nullptr);
}

// Filter and order are set while the dataset is closed and take effect when it opens. Grades 2 and
// 3 pass the filter, so two of the three records remain.
TEST_F(DataSetTest, FilterLinesAndOrderReachTheEngineAtTheNextOpen) {
    const String file = MakeStudentFile(kThreeStudents);
    TVelmoDataSet dataSet(nullptr);
    dataSet.SetAccessUser("Test");
    dataSet.SetAccessFile(file);
    TStringList lines{"年級 >= 2"};
    dataSet.SetFilterCommand(lines);
    EXPECT_TRUE(dataSet.FilterCommand()->Equals(lines));
    dataSet.SetOrderByDesc(true);
    EXPECT_TRUE(dataSet.OrderByDesc());

    dataSet.SetActive(true);
    EXPECT_EQ(dataSet.GetRecordCount(), 2);
    EXPECT_EQ(dataSet.FieldByName("學號")->AsString(), "S003"); // descending: the highest key first
    dataSet.SetActive(false);
    // Closing switches the filter off in the engine.
    EXPECT_EQ(dataSet.Engine().GetFilterActive(), Variant(false));
}

// Writes a form, reads the text into a second form and writes that again. Equal texts alone would
// miss a property that is never written at all, so the copy's trigger is checked value by value
// afterwards.
TEST_F(DataSetTest, AFormWithTheDataSetRoundTripsThroughItsDescription) {
    const String file = MakeStudentFile(kThreeStudents);
    RegisterClass(TDataForm::StaticClass());
    TDataForm form(nullptr);
    ReadForm(form, FormDescription(file));
    auto* dataSet = static_cast<TVelmoDataSet*>(form.FindComponent("VelmoDataSet1"));
    TDbProcItem* trigger = dataSet->DBMethods()->Add();
    trigger->SetBeATrigger(true);
    trigger->SetTriggerTime(trgAfterScroll);
    trigger->SetProcDescrip("Log");
    trigger->ProcParams()->Add()->SetDescrip("Total");

    const std::string written = WriteForm(form);
    TDataForm copy(nullptr);
    ReadForm(copy, written);
    EXPECT_EQ(WriteForm(copy), written);
    auto* copied = static_cast<TVelmoDataSet*>(copy.FindComponent("VelmoDataSet1"));
    ASSERT_EQ(copied->DBMethods()->Count(), 1);
    // The parameter "Total" doesn't show up in this name; the brackets after Log stay blank.
    EXPECT_EQ(copied->DBMethods()->Items(0)->DisplayName(), "DB Trigger - [ AfterScroll  ] : Log( )");
    EXPECT_EQ(copied->DBMethods()->Items(0)->ProcParams()->Items(0)->Descrip(), "Total");
}

} // namespace
} // namespace velmo::testing

namespace velmo::testing {
namespace {

// Covers two failures: a post the engine rejects, and a constructor that can't create its engine.
TEST_F(DataSetTest, TheWrapperRaisesTheEnginesMessageAndAMissingEngineClassFailsTheConstructor) {
    const String file = MakeStudentFile({{"S001", "王小明", "1", ""}});
    TVelmoDataSet dataSet(nullptr);
    dataSet.SetAccessUser("Test");
    dataSet.SetAccessFile(file);
    dataSet.SetActive(true);
    dataSet.InsertRecord();
    // S001 is already in the file. The assignment itself is accepted, and the duplicate is only
    // reported by the post.
    dataSet.FieldByName("學號")->SetAsString("S001"); // a duplicate key
    try {
        dataSet.PostRecord();
        ADD_FAILURE() << "posted";
    } catch (const EEngineError& e) {
        // Only the name of the key field is required, so the wording of the message may change.
        EXPECT_NE(e.Message().find("學號"), std::string::npos) << e.Message();
    }
    // The rejected record stays in Insert, so a caller can correct the key and post again.
    EXPECT_EQ(dataSet.GetState(), "Insert");

    UnregisterClassObject(CLSID_FileDataSet);
    EXPECT_THROW(TVelmoDataSet orphan(nullptr), ERuntimeError);
    // The registration outlives this test, so it must be restored, or datasets built later in the
    // same process would fail too.
    RegisterFileDataSetClass();
    EXPECT_NO_THROW(TVelmoDataSet again(nullptr));
}

} // namespace
} // namespace velmo::testing
