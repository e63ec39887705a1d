// The button-state rule the data source applies, when it applies it, and the navigator's link to its
// data source.
#include "navfixture.h"

#include "platform/core/paths.h"
#include "tests/support/readonlyfolder.h"

#include <filesystem>

namespace velmo::navigatortest {
namespace {

using States = NavigatorTest;

TEST_F(States, TheRuleSetsTheButtonsForEachEngineState) {
    struct Case {
        const char* what;
        std::vector<TStudent> records;
        bool readOnly;
        std::function<void(IFileDataSetPtr const&, TVelmoDataSet&)> reach;
        const char* enabled; // First Prior Next Last Insert Edit Delete Query Post Cancel
    };
    const auto none = [](const IFileDataSetPtr&, TVelmoDataSet&) {};
    const std::vector<Case> cases{
        {"closed", kThreeStudents, false, [](const IFileDataSetPtr&, TVelmoDataSet& d) { d.SetActive(false); },
         "0000000000"},
        {"read-only at the first record", kThreeStudents, true, none, "1111000100"},
        {"read-only at the last record", kThreeStudents, true,
         [](const IFileDataSetPtr& e, TVelmoDataSet&) { e.Last(); }, "1111000100"},
        {"first record", kThreeStudents, false, none, "0111111100"},
        {"middle record", kThreeStudents, false, [](const IFileDataSetPtr& e, TVelmoDataSet&) { e.Next(); },
         "1111111100"},
        {"last record", kThreeStudents, false, [](const IFileDataSetPtr& e, TVelmoDataSet&) { e.Last(); },
         "1110111100"},
        {"only record: first and last", {kThreeStudents[0]}, false, none, "0111111100"},
        {"inserting", kThreeStudents, false, [](const IFileDataSetPtr& e, TVelmoDataSet&) { e.Insert(); },
         "0000000011"},
        {"editing", kThreeStudents, false, [](const IFileDataSetPtr& e, TVelmoDataSet&) { e.Edit(); },
         "0000000011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delete source;
        delete dataSet;
        std::filesystem::remove_all(root_);
        OpenStudents(c.records, true, c.readOnly);
        nav->SetDataSource(source);
        c.reach(dataSet->Engine(), *dataSet);
        // Every button on first, so that each off is the rule's.
        nav->SetAllBtnEnabled(true, true, true, true, true, true, true, true, true, true);
        source->RefreshNavigators();
        EXPECT_EQ(Enabled(), c.enabled);
    }
}

// A file this process cannot write (here on read-only media) opens for reading only, as a register does
// for a role without the rights to write: the rule leaves Insert, Edit and Delete off at every record.
TEST_F(States, TheRuleLeavesInsertEditAndDeleteOffForAFileThatCannotBeWritten) {
    testsupport::TReadOnlyFolder sealed(root_ / "sealed", testsupport::TReadOnlyFolder::Media);
    if (!sealed.Unavailable().empty()) GTEST_SKIP() << sealed.Unavailable();
    std::filesystem::copy_file(MapDataPath(MakeStudentFile(kThreeStudents)),
                               sealed.Writable() / "students.XDB");
    if (!sealed.Seal()) GTEST_SKIP() << sealed.Unavailable();
    OpenDataSet((sealed.ReadOnly() / "students.XDB").string());
    ASSERT_EQ(State(), kStateBrowse);
    EXPECT_TRUE(dataSet->Engine().GetDataReadOnly().ToBoolean());
    nav->SetDataSource(source);
    EXPECT_EQ(Enabled(), "1111000100");
    Click(nbNext);
    EXPECT_EQ(Value(kId), "S002");
    EXPECT_EQ(Enabled(), "1111000100");
    Click(nbLast);
    EXPECT_EQ(Value(kId), "S003");
    EXPECT_EQ(Enabled(), "1111000100");
    dataSet->SetActive(false);
}

TEST_F(States, TheRuleFollowsEveryChangeOfRecordOrState) {
    OpenStudents(kThreeStudents);
    nav->SetAllBtnEnabled(false, false, false, false, false, false, false, false, false, false);
    // Linking applies it at once.
    nav->SetDataSource(source);
    EXPECT_EQ(Enabled(), "0111111100");
    nav->Button(nbNext)->Click();
    EXPECT_EQ(Enabled(), "1111111100");
    nav->Button(nbLast)->Click();
    EXPECT_EQ(Enabled(), "1110111100");
    // Insert, Edit, Post and Cancel leave it to the engine's notices.
    nav->Button(nbEdit)->Click();
    EXPECT_EQ(Enabled(), "0000000011");
    nav->Button(nbCancel)->Click();
    EXPECT_EQ(Enabled(), "1110111100");
    nav->Button(nbAdd)->Click();
    EXPECT_EQ(Enabled(), "0000000011");
    dataSet->Engine().SetFieldValue(Variant(kId), Variant(String("S000")));
    nav->Button(nbSave)->Click();
    EXPECT_EQ(Enabled(), "0111111100"); // the new record sorts first
    // Closing and opening the dataset.
    dataSet->SetActive(false);
    source->RefreshNavigators();
    EXPECT_EQ(Enabled(), "0000000000");
    dataSet->SetActive(true);
    EXPECT_EQ(Enabled(), "0111111100");
}

TEST_F(States, AnEnabledPropertySetsAButtonUntilTheRuleRunsAgain) {
    OpenStudents(kThreeStudents);
    nav->SetDataSource(source);
    nav->SetBtnFirstEnabled(true);
    nav->SetBtnSaveEnabled(true);
    EXPECT_TRUE(nav->BtnFirstEnabled());
    EXPECT_TRUE(nav->BtnSaveEnabled());
    source->RefreshNavigators();
    EXPECT_FALSE(nav->BtnFirstEnabled());
    EXPECT_FALSE(nav->BtnSaveEnabled());
}

TEST_F(States, LinkingRegistersTheNavigatorOnceAndLeavingUnregistersIt) {
    OpenStudents(kThreeStudents);
    auto* edit = Add<TVelmoDBEdit>("Edit1", kId);
    nav->SetDataSource(source);
    EXPECT_EQ(nav->DataSource(), source);
    EXPECT_EQ(Registry(), (std::vector<String>{"Edit1", "VelmoDBNavigator1"}));
    // Writing the same data source registers the navigator anew, at the end.
    edit->SetDataSource(nullptr);
    edit->SetDataSource(source);
    nav->SetDataSource(source);
    EXPECT_EQ(Registry(), (std::vector<String>{"Edit1", "VelmoDBNavigator1"}));

    // Moving to another data source: the old one applies the rule first and lets go.
    auto* other = new TVelmoDataSource(form.get());
    other->SetName("VelmoDataSource2");
    nav->SetBtnNextEnabled(false);
    nav->SetDataSource(other);
    EXPECT_TRUE(nav->BtnNextEnabled());
    EXPECT_EQ(Registry(), (std::vector<String>{"Edit1"}));
    ASSERT_EQ(other->Registry().Count(), 1);
    EXPECT_EQ(other->Registry()[0], "VelmoDBNavigator1");

    nav->SetDataSource(nullptr);
    EXPECT_EQ(nav->DataSource(), nullptr);
    EXPECT_EQ(other->Registry().Count(), 0);
}

TEST_F(States, NeitherTheNavigatorNorItsDataSourceOutlivesTheOther) {
    OpenStudents(kThreeStudents);
    nav->SetDataSource(source);
    // A destroyed navigator leaves the registry; the rule then reaches nothing freed.
    delete nav;
    nav = nullptr;
    EXPECT_TRUE(Registry().empty());
    source->RefreshNavigators();

    // A destroyed data source is never used again.
    nav = new TVelmoDBNavigator(form.get());
    nav->SetDataSource(source);
    delete source;
    source = nullptr;
    EXPECT_EQ(nav->DataSource(), nullptr);
    nav->SetDataSource(nullptr);
    nav->Button(nbNext)->Click();
    EXPECT_EQ(Value(kId), "S001");

    // Also when the data source lives on another form that goes first.
    auto other = std::make_unique<TForm>(nullptr);
    auto* remote = new TVelmoDataSource(other.get());
    remote->SetDataSet(dataSet);
    nav->SetDataSource(remote);
    other.reset();
    nav->Button(nbNext)->Click();
    EXPECT_EQ(Value(kId), "S001");
}

} // namespace
} // namespace velmo::navigatortest
