// A navigator read from a form description: its link, per-button properties and event handlers, set in
// published order, and written back with only what differs from a new navigator.
#include "navfixture.h"

#include "platform/streaming/formstream.h"

#include <map>
#include <nlohmann/json.hpp>

namespace velmo::navigatortest {
namespace {

const char* const kNavigatorForm = R"({
  "class": "TNavForm", "name": "NavForm",
  "properties": { "ClientWidth": 640, "ClientHeight": 120 },
  "components": [
    { "class": "TVelmoDataSet", "name": "VelmoDataSet1",
      "properties": { "Active": true, "AccessFile": "C:\\data\\students.XDB", "AccessUser": "Test" } },
    { "class": "TVelmoDataSource", "name": "VelmoDataSource1", "properties": { "DataSet": "VelmoDataSet1" } },
    { "class": "TVelmoDBNavigator", "name": "VelmoDBNavigator1",
      "properties": { "Left": 4, "Top": 4, "ConfirmDelete": false, "DataSource": "VelmoDataSource1",
                      "BtnAddCaption": "新增", "BtnQueryIsCustomBtn": true, "BtnQueryCaption": "Find",
                      "BtnSaveEnabled": true, "BtnCancelVisible": false,
                      "OnAfterNavBtnClick": "NavClicked", "AfterCustomBtnClick": "NavClicked" } }
  ] })";

class TNavForm : public TForm {
    VELMO_CLASS(TNavForm, TForm)

public:
    explicit TNavForm(TComponent* owner, const std::string& description) : TForm(owner) {
        ReadForm(*this, description);
    }
    TVelmoDBNavigator* Navigator() const {
        return dynamic_cast<TVelmoDBNavigator*>(FindComponent("VelmoDBNavigator1"));
    }

    void NavClicked(TComponent*, String btnName) { clicked.push_back(btnName); }
    std::vector<String> clicked;
};

VELMO_DEFINE_CLASS(TNavForm, TForm) {
    c.Handler("NavClicked", &TNavForm::NavClicked);
}

using FormStream = NavigatorTest;

// The ten buttons' enabled states, First to Cancel, as "1" and "0".
std::string ButtonStates(const TVelmoDBNavigator& n) {
    std::string states;
    for (TNavBtnKind kind : kAllButtons) states += n.Button(kind)->Enabled() ? '1' : '0';
    return states;
}

TEST_F(FormStream, AStoredNavigatorComesBackLinkedWithItsButtonsAndHandlers) {
    MakeStudentFile(kThreeStudents);
    TNavForm loaded(nullptr, kNavigatorForm);
    TVelmoDBNavigator* n = loaded.Navigator();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->DataSource(), loaded.FindComponent("VelmoDataSource1"));
    EXPECT_FALSE(n->ConfirmDelete());
    EXPECT_EQ(n->BtnAddCaption(), "新增");
    EXPECT_FALSE(n->BtnCancelVisible());
    // The stored enabled state holds only until the data source applies the rule on linking.
    EXPECT_FALSE(n->BtnSaveEnabled());
    EXPECT_FALSE(n->BtnFirstEnabled());

    n->Button(nbNext)->Click();
    n->Button(nbQuery)->Click();
    n->Button(nbDelete)->Click(); // no question asked: the record goes
    EXPECT_EQ(loaded.clicked, (std::vector<String>{"Next", "Find", "Delete"}));
    auto* dataSet = static_cast<TVelmoDataSet*>(loaded.FindComponent("VelmoDataSet1"));
    EXPECT_EQ(dataSet->Engine().GetRecordCount().ToInteger(), 2);

    // Written back: what differs from a new navigator, the handlers by name.
    const auto written = nlohmann::json::parse(WriteForm(loaded));
    const auto& properties = written["components"][2]["properties"];
    EXPECT_EQ(properties["DataSource"], "VelmoDataSource1");
    EXPECT_EQ(properties["ConfirmDelete"], false);
    EXPECT_EQ(properties["BtnAddCaption"], "新增");
    EXPECT_EQ(properties["BtnQueryIsCustomBtn"], true);
    EXPECT_EQ(properties["BtnCancelVisible"], false);
    EXPECT_EQ(properties["AfterCustomBtnClick"], "NavClicked");
    for (const char* unchanged :
         {"AllBtnHeight", "BtnFirstCaption", "BtnFirstIsCustomBtn", "BtnFirstVisible", "ShortCuts"})
        EXPECT_FALSE(properties.contains(unchanged)) << unchanged;

    TNavForm copy(nullptr, written.dump());
    EXPECT_EQ(copy.Navigator()->BtnAddCaption(), "新增");
    EXPECT_TRUE(copy.Navigator()->BtnQueryIsCustomBtn());
    EXPECT_FALSE(copy.Navigator()->BtnCancelVisible());
}

TEST_F(FormStream, ShortCutsAreStoredOnlyWhenOff) {
    MakeStudentFile(kThreeStudents);
    TNavForm loaded(nullptr, kNavigatorForm);
    loaded.Navigator()->SetShortCuts(false);
    const auto written = nlohmann::json::parse(WriteForm(loaded));
    EXPECT_EQ(written["components"][2]["properties"]["ShortCuts"], false);
    TNavForm copy(nullptr, written.dump());
    EXPECT_FALSE(copy.Navigator()->ShortCuts());
    EXPECT_EQ(copy.Navigator()->Button(nbNext)->Hint(), "");
}

TEST_F(FormStream, ALoadedFormShowsTheFirstRecordWhateverTheOrderOfItsComponents) {
    MakeStudentFile(kThreeStudents);
    const std::map<std::string, std::string> components{
        {"dataset", R"({ "class": "TVelmoDataSet", "name": "VelmoDataSet1",
            "properties": { "Active": true, "AccessFile": "C:\\data\\students.XDB", "AccessUser": "Test" } })"},
        {"source", R"({ "class": "TVelmoDataSource", "name": "VelmoDataSource1",
            "properties": { "DataSet": "VelmoDataSet1" } })"},
        {"edit", R"({ "class": "TVelmoDBEdit", "name": "DBEdit1",
            "properties": { "Top": 40, "DataSource": "VelmoDataSource1", "DataField": "學號" } })"},
        {"label", R"({ "class": "TVelmoDBWText", "name": "DBWText1",
            "properties": { "Top": 70, "DataSource": "VelmoDataSource1", "DataField": "姓名" } })"},
        {"navigator", R"({ "class": "TVelmoDBNavigator", "name": "VelmoDBNavigator1",
            "properties": { "DataSource": "VelmoDataSource1" } })"},
    };
    // A navigator linked once the data source has its open dataset gets the button-state rule at once; one
    // linked before keeps its stored states (here a new navigator's) until the first change or move; a
    // dataset stored last applies the rule when it opens at the end of loading.
    struct Order {
        std::vector<std::string> components;
        const char* enabled;
    };
    const std::vector<Order> orders{
        {{"dataset", "source", "edit", "label", "navigator"}, "0111111100"},
        {{"edit", "label", "navigator", "source", "dataset"}, "0111111100"},
        {{"navigator", "dataset", "source", "edit", "label"}, "1111111111"},
        {{"source", "edit", "navigator", "label", "dataset"}, "0111111100"}, // nothing follows to open it
    };
    for (const auto& [order, expectedEnabled] : orders) {
        std::string list;
        for (const std::string& name : order) list += (list.empty() ? "" : ", ") + components.at(name);
        SCOPED_TRACE(list);
        TNavForm loaded(nullptr, R"({ "class": "TNavForm", "name": "NavForm", "components": [)" + list + "] }");
        auto* dataSet = static_cast<TVelmoDataSet*>(loaded.FindComponent("VelmoDataSet1"));
        EXPECT_TRUE(dataSet->Active());
        EXPECT_EQ(dataSet->GetState(), "Browse");
        EXPECT_EQ(static_cast<TVelmoDBEdit*>(loaded.FindComponent("DBEdit1"))->Text(), "S001");
        EXPECT_EQ(static_cast<TVelmoDBWText*>(loaded.FindComponent("DBWText1"))->WideCaption(), u"王小明");
        EXPECT_EQ(ButtonStates(*loaded.Navigator()), expectedEnabled);
    }
}

// The demo's navigator is stored before the dataset and the data source, with First, Post and Cancel
// disabled: when the form is first shown those states hold (Prior enabled), until the first move.
TEST_F(FormStream, ANavigatorStoredBeforeItsDataSourceKeepsItsStoredStatesUntilTheFirstMove) {
    MakeStudentFile(kThreeStudents);
    // The navigator's description up to the end of its stored states.
    const std::string navigator = R"({ "class": "TVelmoDBNavigator", "name": "VelmoDBNavigator1",
        "properties": { "DataSource": "VelmoDataSource1", "BtnFirstEnabled": false, "BtnSaveEnabled": false,
                        "BtnCancelEnabled": false)";
    const std::string rest = R"( } }, { "class": "TVelmoDataSet", "name": "VelmoDataSet1",
        "properties": { "Active": true, "AccessFile": "C:\\data\\students.XDB", "AccessUser": "Test" } },
      { "class": "TVelmoDataSource", "name": "VelmoDataSource1", "properties": { "DataSet": "VelmoDataSet1" } })";
    struct Case {
        const char* what;
        const char* more; // further stored states
        const char* enabled;
    };
    const std::vector<Case> cases{
        {"the demo's states", "", "0111111100"},
        {"Query disabled too, which the rule would enable", R"(, "BtnQueryEnabled": false)", "0111111000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TNavForm loaded(nullptr, R"({ "class": "TNavForm", "name": "NavForm", "components": [)" + navigator +
                                     c.more + rest + "] }");
        EXPECT_EQ(ButtonStates(*loaded.Navigator()), c.enabled);

        loaded.Navigator()->Button(nbNext)->Click();
        EXPECT_EQ(ButtonStates(*loaded.Navigator()), "1111111100");
    }
}

} // namespace
} // namespace velmo::navigatortest
