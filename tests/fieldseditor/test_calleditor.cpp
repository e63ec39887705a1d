// A dataset's DefineFields and CallEditor open the fields editor (ShowFieldsEditor): the dialog shows the
// dataset's own fields, disables six controls when the dataset names both files, shows "Field Count : 0"
// for an open dataset, and hands the chosen file back. The tests drive the modal dialog from inside its
// loop.
#include "data/warpfield.h"
#include "fixture.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmo::fdeditortest {
namespace {

using ::testing::ElementsAre;

// What the shown dialog looked like.
struct TSeen {
    // Stays false, with the other members empty, when no visible dialog was found, so tests check
    // it before the rest.
    bool Shown = false;
    std::vector<String> Lines;
    String Strip;
    std::vector<bool> SixEnabled; // Load Data File, Add, Load Schema File, Remove, up, down
};

// Setting the property blocks while the dialog is modal, so everything a test wants to see or do
// there has to be queued beforehand. Open does that, then returns a snapshot that outlives the
// dialog.
class CallEditorTest : public FdEditorTest {
protected:
    // Sets `property` of `dataSet` to True (DefineFields or CallEditor) while `act` waits to run inside the
    // dialog's loop; `act` ends the dialog (Close, unless it says otherwise). Answers what was seen.
    TSeen Open(TVelmoDataSet& dataSet, const std::function<void(TfFdEditor&)>& act = {},
               bool viaCallEditor = false) {
        TSeen seen;
        // The action holds references to seen and act, both gone once Open returns, so it must
        // have run by then; the ProcessEvents call below sees to that when no dialog came up.
        uitest::RunWhenEventsRun([&] {
            TfFdEditor* d = FieldsEditorShown();
            // Reached without a dialog when the action runs late, from ProcessEvents; seen then
            // keeps its defaults.
            if (!d || !d->Visible()) return;
            // The snapshot is taken before act runs, because act may change the dialog or end it.
            seen.Shown = true;
            for (int i = 0; i < d->fdList->Count(); ++i)
                seen.Lines.push_back(d->fdList->Items()->Get(i));
            seen.Strip = d->Panel2->Caption();
            for (TControl* c : std::initializer_list<TControl*>{d->Button1, d->Button2, d->Button4,
                                                                d->Button5, d->SpeedButton1, d->SpeedButton2})
                seen.SixEnabled.push_back(c->Enabled());
            // One of the two branches has to end the modal loop, or the setter below would not
            // return.
            if (act)
                act(*d);
            else
                d->Button3->Click();
        });
        if (viaCallEditor)
            dataSet.SetCallEditor(true);
        else
            dataSet.SetDefineFields(true);
        uitest::ProcessEvents(); // a dialog that did not show leaves the action waiting: run it now
        EXPECT_EQ(FieldsEditorShown(), nullptr) << "the dialog is freed";
        return seen;
    }
};

// One combination of file names a closed dataset can carry, with the state expected of the six
// controls.
struct TNamesCase {
    const char* What;
    bool DataFile;
    bool SchemaFile;
    bool SixEnabled;
};

TEST_F(CallEditorTest, TheDialogShowsTheDatasetsFieldsAndDisablesSixControlsOnlyWhenBothFilesAreNamed) {
    const String data = MakeDataFile("students.XDB", kThreeFields, 1);
    // The schema's fields differ from the data file's, so the lines shown tell which of the two
    // was read.
    const String schema = MakeSchemaFile("other.SFD", {{"Code", 4, true, false, false}, {"Title", 30}});
    const TNamesCase cases[] = {
        {"data file only", true, false, true},
        {"schema file only", false, true, true},
        {"both", true, true, false},
    };
    for (const TNamesCase& c : cases) {
        SCOPED_TRACE(c.What);
        TVelmoDataSet dataSet(nullptr);
        if (c.DataFile) dataSet.SetAccessFile(data);
        if (c.SchemaFile) dataSet.SetSchemaFileName(schema);
        const TSeen seen = Open(dataSet);
        ASSERT_TRUE(seen.Shown);
        if (c.DataFile) {
            EXPECT_THAT(seen.Lines, ElementsAre("StudentNo", "Name", "Remark"))
                << "an existing data file wins";
            EXPECT_EQ(seen.Strip, "Field Count : 3");
            // Entry 1 is Name: size 20, nullable, Unicode. Checking it shows that the table was
            // filled along with the list.
            EXPECT_EQ(FieldDefTable[1], LoadedEntry(kThreeFields[1]));
        } else {
            EXPECT_THAT(seen.Lines, ElementsAre("Code", "Title"));
            EXPECT_EQ(seen.Strip, "Field Count : 2");
            EXPECT_EQ(FieldDefTable[0], LoadedEntry({"Code", 4, true, false, false}));
        }
        // Compares the length as well as the values, so a control missing from the snapshot also
        // fails.
        EXPECT_EQ(seen.SixEnabled, std::vector<bool>(6, c.SixEnabled));
        EXPECT_FALSE(dataSet.Active()) << "the dataset is closed again";
        EXPECT_EQ(dataSet.AccessFile(), c.DataFile ? data : "") << "Close hands nothing back";
        EXPECT_EQ(dataSet.SchemaFileName(), c.SchemaFile ? schema : "");
    }
    // The single record made above is still there after the file was opened for two of the cases.
    EXPECT_EQ(RecordsOf(data).size(), 1u);
}

// Opening a dataset on a path with no file can create one, as MakeDataFile relies on. Here the
// fields have to come from the schema file, and the data file must still be absent afterwards.
TEST_F(CallEditorTest, ADatasetNamingAMissingDataFileGetsNoFileByShowingTheDialog) {
    const String schema = MakeSchemaFile("students.SFD", kThreeFields);
    TVelmoDataSet dataSet(nullptr);
    dataSet.SetAccessFile(PathOf("notyet.XDB"));
    dataSet.SetSchemaFileName(schema);
    const TSeen seen = Open(dataSet, {}, true);
    ASSERT_TRUE(seen.Shown);
    EXPECT_THAT(seen.Lines, ElementsAre("StudentNo", "Name", "Remark"));
    EXPECT_FALSE(std::filesystem::exists(PathOf("notyet.XDB")));
}

TEST_F(CallEditorTest, AFreshDatasetShowsAnEmptyListAndAnOpenOneIsNotRead) {
    TVelmoDataSet fresh(nullptr);
    TSeen seen = Open(fresh);
    ASSERT_TRUE(seen.Shown);
    EXPECT_TRUE(seen.Lines.empty());
    EXPECT_EQ(seen.Strip, "Field Count : 0");
    EXPECT_EQ(seen.SixEnabled, std::vector<bool>(6, true));

    const String data = MakeDataFile("students.XDB", kThreeFields, 2);
    TVelmoDataSet open(nullptr);
    // Both files are named, which disables the six controls for a closed dataset; the open one
    // below keeps them enabled.
    open.SetAccessFile(data);
    open.SetSchemaFileName(MakeSchemaFile("students.SFD", kThreeFields));
    open.SetActive(true);
    // Moves off the first record, so that a rewind or a reopening by the editor would show as "r1"
    // instead of "r2" at the end.
    open.NextRecord();
    seen = Open(open, {}, true);
    ASSERT_TRUE(seen.Shown);
    EXPECT_TRUE(seen.Lines.empty());
    EXPECT_EQ(seen.Strip, "Field Count : 0");
    EXPECT_EQ(seen.SixEnabled, std::vector<bool>(6, true));
    EXPECT_TRUE(open.Active());
    EXPECT_EQ(open.GetState(), "Browse");
    EXPECT_EQ(open.FieldByName("StudentNo")->AsString(), "r2") << "the record stays current";
}

TEST_F(CallEditorTest, UseSelectedFileHandsAFileBackByItsKind) {
    const String data = MakeDataFile("students.XDB", kThreeFields);
    const String schema = MakeSchemaFile("students.SFD", kThreeFields);
    auto choose = [&](bool schemaFile) {
        // schemaFile is captured by value because the parameter of choose is gone by the time the
        // returned action runs in the dialog's loop.
        return [this, schemaFile](TfFdEditor& d) {
            d.DirectoryListBox1->SetDirectory(folder_.string());
            if (schemaFile) {
                d.RadioGroup2->SetItemIndex(1);
                // The handler is called directly so that the switch to schema files is done before
                // the name is looked up below.
                d.RadioGroup2Click(d.RadioGroup2);
            }
            d.FileListBox1->SetItemIndex(
                d.FileListBox1->Items()->IndexOf(schemaFile ? "students.SFD" : "students.XDB"));
            d.Button8->Click();
        };
    };
    TVelmoDataSet dataSet(nullptr);
    // The path only has to be non-empty: the first round must clear it when a schema file is
    // chosen. The second round starts from that schema name and must clear it in turn.
    dataSet.SetAccessFile("C:\\old\\file.XDB");
    ASSERT_TRUE(Open(dataSet, choose(true)).Shown);
    EXPECT_EQ(dataSet.AccessFile(), "");
    EXPECT_EQ(dataSet.SchemaFileName(), schema);

    ASSERT_TRUE(Open(dataSet, choose(false)).Shown);
    EXPECT_EQ(dataSet.AccessFile(), data);
    EXPECT_EQ(dataSet.SchemaFileName(), "");
    dataSet.SetActive(true);
    EXPECT_EQ(dataSet.FieldCount(), 3) << "the dataset opens the file handed back";
}

TEST_F(CallEditorTest, AnErrorReadingAClosedDatasetIsDroppedAndTheDialogDoesNotShow) {
    const String data = MakeDataFile("students.XDB", kThreeFields);
    TVelmoDataSet dataSet(nullptr);
    // The file holds StudentNo, Name and Remark but no Other, so the definitions and the file
    // disagree.
    dataSet.AddFieldDef("Other", 3, false, true, false, false, nullptr, "", "",
                        ""); // the engine refuses the open
    dataSet.SetAccessFile(data);
    // In place before Open, so that a message raised while the dataset is being read would be
    // recorded.
    uitest::TDialogRecorder dialogs;
    const TSeen seen = Open(dataSet);
    EXPECT_FALSE(seen.Shown);
    EXPECT_TRUE(dialogs.Requests().empty()) << "nothing is reported";
    EXPECT_EQ(dataSet.AccessFile(), data);
}

// The inner call is made from within the outer dialog's loop and has to return at once; a second
// modal dialog would have no queued action to close it.
TEST_F(CallEditorTest, ACallWhileTheDialogShowsDoesNothing) {
    TVelmoDataSet outer(nullptr);
    TVelmoDataSet inner(nullptr);
    TfFdEditor* innerSaw = nullptr;
    const TSeen seen = Open(outer, [&](TfFdEditor& d) {
        inner.SetDefineFields(true);
        // Kept only for the null check below; the dialog is freed by then, so the pointer must not
        // be followed.
        innerSaw = FieldsEditorShown();
        d.Button3->Click();
    });
    ASSERT_TRUE(seen.Shown);
    EXPECT_NE(innerSaw, nullptr) << "the outer dialog is still there";
}

// Setting either property to True acts as a trigger and the value does not stick, so both read
// False after the dialog has closed.
TEST_F(CallEditorTest, DefineFieldsAndCallEditorStillReadFalse) {
    TVelmoDataSet dataSet(nullptr);
    ASSERT_TRUE(Open(dataSet).Shown);
    ASSERT_TRUE(Open(dataSet, {}, true).Shown);
    EXPECT_FALSE(dataSet.DefineFields());
    EXPECT_FALSE(dataSet.CallEditor());
    // Called without Open, because no modal loop is expected here and so nothing has to be queued
    // to end one.
    dataSet.SetDefineFields(false); // opens nothing
    dataSet.SetCallEditor(false);
    EXPECT_EQ(FieldsEditorShown(), nullptr);
}

} // namespace
} // namespace velmo::fdeditortest
