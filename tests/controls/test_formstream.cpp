// A form holding the seven field controls linked to a data source, read from its description and written
// back: the links, the field names and a Set handler survive the round trip.
#include "fixture.h"
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace velmo::controlstest {
namespace {

// The dataset is active in the description, so the file must exist under the current data root
// before a form is read from it. AccessFile has to equal the name MakeStudentFile stores by
// default, and the event holds the name of a handler registered for the form class, not code.
const char* const kFieldFormDescription = R"({
  "class": "TFieldForm", "name": "FieldForm",
  "properties": { "Caption": "學生", "ClientWidth": 320, "ClientHeight": 240 },
  "components": [
    { "class": "TVelmoDataSet", "name": "VelmoDataSet1",
      "properties": { "Active": true, "AccessFile": "C:\\data\\students.XDB", "AccessUser": "Test" } },
    { "class": "TVelmoDataSource", "name": "VelmoDataSource1", "properties": { "DataSet": "VelmoDataSet1" } },
    { "class": "TVelmoDBEdit", "name": "DBEdit1",
      "properties": { "Left": 8, "Top": 8, "Width": 120, "Height": 24, "TabOrder": 0,
                      "DataSource": "VelmoDataSource1", "DataField": "學號",
                      "OnBeforeSetData": "IdBeforeSet" } },
    { "class": "TVelmoDBComboBox", "name": "DBComboBox1",
      "properties": { "Left": 8, "Top": 36, "Width": 120, "Height": 24, "TabOrder": 1,
                      "Items": ["0 - 男", "1 - 女"], "DataSource": "VelmoDataSource1", "DataField": "性別" } },
    { "class": "TVelmoDBText", "name": "DBText1",
      "properties": { "Left": 8, "Top": 64, "DataSource": "VelmoDataSource1", "DataField": "備註" } },
    { "class": "TVelmoDBWEdit", "name": "DBWEdit1",
      "properties": { "Left": 8, "Top": 92, "Width": 120, "Height": 24, "TabOrder": 2,
                      "DataSource": "VelmoDataSource1", "DataField": "姓名" } },
    { "class": "TVelmoDBWText", "name": "DBWText1",
      "properties": { "Left": 8, "Top": 120, "DataSource": "VelmoDataSource1", "DataField": "姓名" } },
    { "class": "TVelmoDBWebEdit", "name": "DBWebEdit1",
      "properties": { "AutoCreateLabel": true, "DataSource": "VelmoDataSource1", "DataField": "學號" } },
    { "class": "TVelmoDBWebText", "name": "DBWebText1",
      "properties": { "DataSource": "VelmoDataSource1", "DataField": "備註" } }
  ] })";

class TFieldForm : public TForm {
    VELMO_CLASS(TFieldForm, TForm)

public:
    explicit TFieldForm(TComponent* owner, const std::string& description) : TForm(owner) {
        ReadForm(*this, description);
    }

    // Gives nullptr both for an unknown name and for a component of another class.
    template <class T> T* Find(const char* name) const { return dynamic_cast<T*>(FindComponent(name)); }

    // Marks the key values this form writes.
    void IdBeforeSet(TComponent*, String, String& value) { value += "!"; }
};

// Ties the name used in descriptions to the method. Reading looks the handler up by it and writing
// puts the same name back, so the string must match the one in kFieldFormDescription.
VELMO_DEFINE_CLASS(TFieldForm, TForm) {
    c.Handler("IdBeforeSet", &TFieldForm::IdBeforeSet);
}

class FormStream : public ControlsTest {
protected:
    // Every field control of `f`, with its class, data source and field: "Name Class -> Source.Field".
    static std::vector<std::string> Links(const TFieldForm& f) {
        std::vector<std::string> links;
        for (int i = 0; i < f.ComponentCount(); ++i) {
            TComponent* c = f.Components(i);
            // Goes by published properties instead of a list of classes, so the dataset and the
            // data source drop out for having no DataField. A class that has one must publish
            // DataSource as well, since that lookup is used without a check.
            const TPropInfo* field = c->ClassInfo().FindProperty("DataField");
            if (!field) continue;
            TComponent* s = c->ClassInfo().FindProperty("DataSource")->GetComponent(*c);
            links.push_back(c->Name() + " " + c->ClassInfo().Name() + " -> " + (s ? s->Name() : "nil") + "." +
                            AnsiToUtf8(field->GetValue(*c).ToString()));
        }
        return links;
    }
};

TEST_F(FormStream, AFormWithTheSevenControlsRoundTripsThroughItsDescription) {
    // Comes before the first form, whose constructor already opens the dataset on this file.
    MakeStudentFile(kTwoStudents);
    TFieldForm original(nullptr, kFieldFormDescription);
    const std::string written = WriteForm(original);
    // Read while the original is still alive, so both forms have the same student file open and
    // hold components of equal names. Each link has to resolve within its own form.
    TFieldForm copy(nullptr, written);

    const std::vector<std::string> expected{
        "DBEdit1 TVelmoDBEdit -> VelmoDataSource1.學號",
        "DBComboBox1 TVelmoDBComboBox -> VelmoDataSource1.性別",
        "DBText1 TVelmoDBText -> VelmoDataSource1.備註",
        "DBWEdit1 TVelmoDBWEdit -> VelmoDataSource1.姓名",
        "DBWText1 TVelmoDBWText -> VelmoDataSource1.姓名",
        "DBWebEdit1 TVelmoDBWebEdit -> VelmoDataSource1.學號",
        "DBWebText1 TVelmoDBWebText -> VelmoDataSource1.備註",
    };
    EXPECT_EQ(Links(original), expected);
    EXPECT_EQ(Links(copy), expected);
    // Compares the complete text, which also covers what Links does not look at, such as
    // positions, tab order and combo box items.
    EXPECT_EQ(WriteForm(copy), written);

    auto* copySource = copy.Find<TVelmoDataSource>("VelmoDataSource1");
    auto* copyDataSet = copy.Find<TVelmoDataSet>("VelmoDataSet1");
    ASSERT_NE(copySource, nullptr);
    ASSERT_NE(copyDataSet, nullptr);
    // Links compares only names. This checks that the copy's edit points to the copy's own data
    // source and not to the original's.
    EXPECT_EQ(copy.Find<TVelmoDBEdit>("DBEdit1")->DataSource(), copySource);
    // One entry for each of the seven controls, so none registered twice while the link was being
    // restored.
    EXPECT_EQ(copySource->Registry().Count(), 7);
    EXPECT_EQ(copy.Find<TVelmoDBWebEdit>("DBWebEdit1")->AutoCreateLabel(), true);
    EXPECT_EQ(copy.Find<TVelmoDBComboBox>("DBComboBox1")->Items()->Count(), 2);
    EXPECT_EQ(copy.Find<TVelmoDBEdit>("DBEdit1")->OnBeforeSetData.MethodName(), "IdBeforeSet");

    // The loaded controls are served: a move shows the record in each, a post runs the form's handler.
    ASSERT_TRUE(copyDataSet->Active());
    // Moves from S001 to S002, whose 性別 is "0". The combo box shows that value as its matching
    // item, "0 - 男", not as the bare digit.
    copyDataSet->NextRecord();
    EXPECT_EQ(copy.Find<TVelmoDBEdit>("DBEdit1")->Text(), "S002");
    EXPECT_EQ(copy.Find<TVelmoDBComboBox>("DBComboBox1")->Text(), "0 - 男");
    EXPECT_EQ(copy.Find<TVelmoDBText>("DBText1")->Caption(), "second");
    EXPECT_EQ(copy.Find<TVelmoDBWEdit>("DBWEdit1")->WideText(), u"李美麗");
    EXPECT_EQ(copy.Find<TVelmoDBWText>("DBWText1")->WideText(), u"李美麗");
    EXPECT_EQ(copy.Find<TVelmoDBWebEdit>("DBWebEdit1")->Text(), "S002");
    EXPECT_EQ(copy.Find<TVelmoDBWebText>("DBWebText1")->Caption(), "second");

    copyDataSet->InsertRecord();
    copy.Find<TVelmoDBEdit>("DBEdit1")->SetText("S003");
    ASSERT_TRUE(copyDataSet->PostRecord());
    // The handler found by name has run during the post: "S003" from the control plus "!" gives
    // "S003!". The mark goes into the record's value and is not added to the control's text, so
    // collecting again would not double it.
    EXPECT_EQ(copyDataSet->Engine().GetFieldValue(Variant(kId)).ToString(), "S003!");
}

// A form that counts what loading shows: the Get events of its controls and the scroll triggers.
class TCountingForm : public TForm {
    VELMO_CLASS(TCountingForm, TForm)

public:
    explicit TCountingForm(TComponent* owner, const std::string& description) : TForm(owner) {
        ReadForm(*this, description);
    }

    // The shown value is part of the key, as in "before DBEdit1 S001". A control shown a wrong or
    // blank value therefore adds an entry of its own instead of raising the expected count.
    void GetBefore(TComponent* sender, String value) {
        Count("before " + sender->Name() + " " + AnsiToUtf8(value));
    }
    void GetAfter(TComponent* sender, String value) {
        Count("after " + sender->Name() + " " + AnsiToUtf8(value));
    }
    // The wide edit's events pass a WideString, so they need handlers of their own. The keys have
    // the same form as the ANSI ones.
    void GetBeforeW(TComponent* sender, WideString value) {
        Count("before " + sender->Name() + " " + WideToUtf8(value));
    }
    void GetAfterW(TComponent* sender, WideString value) {
        Count("after " + sender->Name() + " " + WideToUtf8(value));
    }
    // Whatever is not trgBeforeScroll is counted as after scroll, which is enough for the two
    // trigger times the descriptions use.
    void TriggerRan(TDbProcItem* item, String, bool&) {
        Count(item->TriggerTime() == trgBeforeScroll ? "trigger before scroll" : "trigger after scroll");
    }

    // Filled while the constructor is still reading the description, so the test finds the loading
    // events here as soon as the form exists.
    std::map<std::string, int> counts;

private:
    void Count(const std::string& what) { ++counts[what]; }
};

// All five names occur in the component descriptions of the test below, and a handler renamed here
// must be renamed there too.
VELMO_DEFINE_CLASS(TCountingForm, TForm) {
    c.Handler("GetBefore", &TCountingForm::GetBefore);
    c.Handler("GetAfter", &TCountingForm::GetAfter);
    c.Handler("GetBeforeW", &TCountingForm::GetBeforeW);
    c.Handler("GetAfterW", &TCountingForm::GetAfterW);
    c.Handler("TriggerRan", &TCountingForm::TriggerRan);
}

// The data source shows the record when it is linked to its dataset; controls stored after it register
// later and are shown when loading ends. Each control is shown once, and the triggers run once.
TEST_F(FormStream, LoadingShowsEveryControlItsRecordOnceWhateverTheOrderOfTheComponents) {
    MakeStudentFile(kTwoStudents);
    // The pieces are kept by short names so that one set of components can be joined in different
    // orders. Links between them are by component name, so a piece may refer to one that comes
    // later in the list.
    const std::map<std::string, std::string> components{
        {"dataset", R"({ "class": "TVelmoDataSet", "name": "VelmoDataSet1",
            "properties": { "Active": true, "AccessFile": "C:\\data\\students.XDB", "AccessUser": "Test",
              "DBMethods": [
                { "BeATrigger": true, "TriggerTime": "trgBeforeScroll", "OnExecuteProc": "TriggerRan" },
                { "BeATrigger": true, "TriggerTime": "trgAfterScroll", "OnExecuteProc": "TriggerRan" } ] } })"},
        {"source", R"({ "class": "TVelmoDataSource", "name": "VelmoDataSource1",
            "properties": { "DataSet": "VelmoDataSet1" } })"},
        {"edit", R"({ "class": "TVelmoDBEdit", "name": "DBEdit1",
            "properties": { "DataSource": "VelmoDataSource1", "DataField": "學號",
                            "OnBeforeGetData": "GetBefore", "OnAfterGetData": "GetAfter" } })"},
        {"wedit", R"({ "class": "TVelmoDBWEdit", "name": "DBWEdit1",
            "properties": { "DataSource": "VelmoDataSource1", "DataField": "姓名",
                            "OnBeforeGetData": "GetBeforeW", "OnAfterGetData": "GetAfterW" } })"},
        {"webedit", R"({ "class": "TVelmoDBWebEdit", "name": "DBWebEdit1",
            "properties": { "DataSource": "VelmoDataSource1", "DataField": "備註",
                            "OnBeforeGetData": "GetBefore", "OnAfterGetData": "GetAfter" } })"},
    };
    const std::vector<std::vector<std::string>> orders{
        {"edit", "wedit", "webedit", "dataset", "source"}, // the controls first, as the demo stores them
        {"dataset", "source", "edit", "wedit", "webedit"}, // the controls after the data source
        {"edit", "dataset", "source", "wedit", "webedit"}, // some before, some after
        {"source", "edit", "wedit", "webedit", "dataset"}, // the dataset last: it opens when loading ends
    };
    // Eight entries: two triggers, and a before and an after event for each of three controls, all
    // with the values of the first record.
    const std::map<std::string, int> once{
        {"trigger before scroll", 1},   {"trigger after scroll", 1},   {"before DBEdit1 S001", 1},
        {"after DBEdit1 S001", 1},      {"before DBWEdit1 王小明", 1}, {"after DBWEdit1 王小明", 1},
        {"before DBWebEdit1 first", 1}, {"after DBWebEdit1 first", 1},
    };
    for (const auto& order : orders) {
        std::string list;
        for (const std::string& name : order)
            list += (list.empty() ? "" : ", ") + components.at(name);
        SCOPED_TRACE(list);
        TCountingForm loaded(
            nullptr, R"({ "class": "TCountingForm", "name": "CountingForm", "components": [)" + list + "] }");
        // Comparing whole maps catches both kinds of error: a control shown twice has a count of
        // 2, and one shown before the record was there leaves an extra key.
        EXPECT_EQ(loaded.counts, once);
        EXPECT_EQ(static_cast<TVelmoDBEdit*>(loaded.FindComponent("DBEdit1"))->Text(), "S001");
        EXPECT_EQ(static_cast<TVelmoDBWebEdit*>(loaded.FindComponent("DBWebEdit1"))->Text(), "first");

        // From then on every move shows the record to every control, once.
        loaded.counts.clear();
        static_cast<TVelmoDataSet*>(loaded.FindComponent("VelmoDataSet1"))->NextRecord();
        // The keys now carry the values of S002, so only their number is compared: again two
        // triggers and six control events.
        EXPECT_EQ(loaded.counts.size(), once.size());
        // Looked up after the size check because operator[] adds a missing key with 0, which would
        // change the size.
        EXPECT_EQ(loaded.counts["before DBWEdit1 李美麗"], 1);
    }
}

} // namespace
} // namespace velmo::controlstest
