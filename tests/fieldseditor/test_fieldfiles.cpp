// The fields editor's file operations, with the dialog seam answering the file dialogs and questions:
// loading definitions from a data file, a schema file and a clicked file, saving a schema file, creating a
// data file with its one "*" record, and what the engine refuses.
#include "fixture.h"
#include "tests/support/faultvfs.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmo::fdeditortest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using FieldFiles = FdEditorTest;
namespace fs = std::filesystem;

// The loading and saving tests compare these with the recorded filter character for character, so
// the wording the dialogs are given has to change here at the same time.
const char* const kDataFilter = "Data File(*.XDB)|*.XDB";
const char* const kSchemaFilter = "Schema Data File(*.SFD)|*.SFD";

// The three ways of loading definitions into the list.
struct TLoadCase {
    const char* What;
    const char* File;
    // Gets the full path of the case's file. The two button cases hand it to the file dialog; the
    // two list cases leave it alone and pick the file by its bare name in the list box.
    std::function<void(FdEditorTest&, TfFdEditor&, uitest::TDialogRecorder&, const String&)> Load;
    TDialogKind Asks; // dkMessage: no file dialog
    // Compared only when a file dialog is expected, so the cases with dkMessage leave it empty.
    const char* Filter;
};

// The last case sets RadioGroup2 to schema files and does not set it back, so a case that needs
// data files in the list box belongs before it.
const TLoadCase kLoads[] = {
    {"Load Data File", "students.XDB",
     [](FdEditorTest&, TfFdEditor& d, uitest::TDialogRecorder& dialogs, const String& path) {
         // The answer has to be queued before the click, since the file dialog is asked for and
         // answered while the click is still being handled.
         dialogs.AnswerFile(path);
         d.Button1->Click();
     },
     dkOpenFile, kDataFilter},
    {"Load Schema File", "students.SFD",
     [](FdEditorTest&, TfFdEditor& d, uitest::TDialogRecorder& dialogs, const String& path) {
         dialogs.AnswerFile(path);
         d.Button4->Click();
     },
     dkOpenFile, kSchemaFilter},
    {"a data file clicked in the file list", "students.XDB",
     [](FdEditorTest&, TfFdEditor& d, uitest::TDialogRecorder&, const String&) {
         // Refreshing comes first so that a file written since the list was last filled can be
         // found. For a name not in the list IndexOf gives -1, and then nothing would be selected.
         d.FileListBox1->Update();
         d.FileListBox1->SetItemIndex(d.FileListBox1->Items()->IndexOf("students.XDB"));
         // Selecting a line from code is not a user's click, so the handler is called by hand.
         d.FileListBox1Click(d.FileListBox1);
     },
     dkMessage, ""},
    {"a schema file clicked in the file list", "students.SFD",
     [](FdEditorTest&, TfFdEditor& d, uitest::TDialogRecorder&, const String&) {
         // The list box shows one kind of file at a time. Its mask has to become *.SFD through the
         // handler before students.SFD can be looked up.
         d.RadioGroup2->SetItemIndex(1);
         d.RadioGroup2Click(d.RadioGroup2);
         d.FileListBox1->SetItemIndex(d.FileListBox1->Items()->IndexOf("students.SFD"));
         d.FileListBox1Click(d.FileListBox1);
     },
     dkMessage, ""},
};

TEST_F(FieldFiles, LoadingAFileFillsTheListAndTheTableInFieldOrder) {
    MakeDataFile("students.XDB", kThreeFields, 2);
    MakeSchemaFile("students.SFD", kThreeFields);
    for (const TLoadCase& c : kLoads) {
        SCOPED_TRACE(c.What);
        TfFdEditor& d = Dialog();
        // Each pass starts from a list that already holds one line, "Old". A load that added to
        // the list instead of replacing it would show four lines and fail below.
        d.fdList->Clear();
        d.Edit1->SetText("Old");
        d.Button2->Click();
        // Entry 1 lies past the single line just added. The load has to overwrite it with "Name",
        // not only the entry that was in use.
        FieldDefTable[1].Name = "stale";
        uitest::TDialogRecorder dialogs;
        c.Load(*this, d, dialogs, PathOf(c.File));

        EXPECT_THAT(Lines(), ElementsAre("StudentNo", "Name", "Remark"));
        for (std::size_t i = 0; i < kThreeFields.size(); ++i)
            EXPECT_EQ(FieldDefTable[i], LoadedEntry(kThreeFields[i])) << "entry " << i;
        EXPECT_TRUE(FieldDefTable[1].IsUnicode) << "the Unicode flag is kept";
        EXPECT_EQ(d.Panel2->Caption(), " Field Count : 3");
        if (c.Asks == dkMessage) {
            // This also rules out an error message, since the recorder takes messages as well as
            // file dialogs.
            EXPECT_TRUE(dialogs.Requests().empty());
        } else {
            // Exactly one request means the file dialog and no message after it. The check is an
            // ASSERT because the next lines read element 0.
            ASSERT_EQ(dialogs.Requests().size(), 1u);
            EXPECT_EQ(dialogs.Requests()[0].Kind, c.Asks);
            EXPECT_EQ(dialogs.Requests()[0].Filter, c.Filter);
        }
    }
    // MakeDataFile wrote two records, with "r1" in each field of the first and "r2" in each field
    // of the second. They are read after all four loads, two of which opened this file.
    EXPECT_THAT(RecordsOf(PathOf("students.XDB")),
                ElementsAre(ElementsAre("r1", "r1", "r1"), ElementsAre("r2", "r2", "r2")))
        << "loading changed no record";
}

// The name has 31 characters of one byte each. The list shows all 31, while the table entry keeps
// the first 20, "AVeryLongFieldNameOf".
TEST_F(FieldFiles, ALoadedNameLongerThanTwentyBytesShowsWholeAndIsStoredCut) {
    const String longName = "AVeryLongFieldNameOfThirtyOne!!";
    MakeSchemaFile("long.SFD", {{longName, 5}});
    uitest::TDialogRecorder dialogs;
    dialogs.AnswerFile(PathOf("long.SFD"));
    Dialog().Button4->Click();
    EXPECT_THAT(Lines(), ElementsAre(longName));
    EXPECT_EQ(FieldDefTable[0].Name, longName.substr(0, 20));
}

TEST_F(FieldFiles, ACancelledDialogOrAFileTheEngineRefusesLeavesTheListAsItWas) {
    // A file without fields is no record file to the engine: the load fails and nothing changes.
    const String empty = MakeSchemaFile("nofields.SFD", {{"Only", 1}});
    // The schema file is made with one field, which SQL then deletes. A non-zero result covers
    // both a client that is not installed and a statement that failed, and either one skips the
    // test. The path stands in single quotes for the shell, so a folder name with an apostrophe
    // would break the command.
    if (std::system(("sqlite3 '" + empty + "' 'DELETE FROM fields' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the sqlite3 client is needed to make a file without fields";

    TfFdEditor& d = Dialog();
    Add({"Kept", 7, false, true, true});
    // A copy, not a reference, so that it still holds the old values if a load changes the table.
    const TFieldDefEntry kept = FieldDefTable[0];
    // The test uses mouse clicks, which need a visible window. An engine error raised during such
    // a click arrives at the recorder as an mtError message instead of leaving the test as an
    // exception.
    ASSERT_TRUE(uitest::ShowAndActivate(d));

    uitest::TDialogRecorder dialogs;
    // No answer is queued yet, and the recorder treats an unanswered file dialog as cancelled.
    uitest::ClickMouse(*d.Button1, 5, 5); // cancelled
    dialogs.AnswerFile(empty);
    uitest::ClickMouse(*d.Button4, 5, 5);
    dialogs.AnswerFile(PathOf("missing.XDB"));
    uitest::ClickMouse(*d.Button1, 5, 5);

    // The cancelled click leaves one request, at index 0. The two refused loads leave two each,
    // the file dialog and then the error: 1 and 2 for nofields.SFD, 3 and 4 for missing.XDB.
    ASSERT_EQ(dialogs.Requests().size(), 5u);
    EXPECT_EQ(dialogs.Requests()[2].Type, mtError);
    EXPECT_THAT(WideToAnsi(dialogs.Requests()[2].Text), HasSubstr("at least one field"));
    EXPECT_EQ(dialogs.Requests()[4].Type, mtError);
    EXPECT_THAT(WideToAnsi(dialogs.Requests()[4].Text), HasSubstr("does not exist"));
    // SQLite's plain open creates a file that is not there, so a load has to ask for an existing
    // one.
    EXPECT_FALSE(fs::exists(PathOf("missing.XDB"))) << "loading creates no file";
    EXPECT_THAT(Lines(), ElementsAre("Kept"));
    EXPECT_EQ(FieldDefTable[0], kept);
    EXPECT_EQ(d.Panel2->Caption(), " Field Count : 1");
    EXPECT_TRUE(d.Visible()) << "the dialog stays";
    d.SetVisible(false);
}

TEST_F(FieldFiles, AFileOfMoreFieldsThanTheTableHoldsIsRefusedBeforeTheListChanges) {
    // The loop includes its upper bound, so there is one definition more than the table can hold:
    // with 200 entries, F0 to F200.
    std::vector<TDef> many;
    for (int i = 0; i <= kFieldDefTableSize; ++i)
        many.push_back({"F" + std::to_string(i), 1});
    MakeSchemaFile("many.SFD", many);
    TfFdEditor& d = Dialog();
    Add({"Kept", 7});
    uitest::TDialogRecorder dialogs;
    dialogs.AnswerFile(PathOf("many.SFD"));
    // The handler is called directly so that the exception reaches EXPECT_THROW. Through a mouse
    // click it would be turned into a message.
    EXPECT_THROW(d.Button4Click(d.Button4), ETooManyFields);
    EXPECT_THAT(Lines(), ElementsAre("Kept"));
    // Entry 1 is the first one past the kept line. It would hold "F1" if the load had filled the
    // table before noticing that there are too many fields.
    EXPECT_EQ(FieldDefTable[1], TFieldDefEntry{});
}

TEST_F(FieldFiles, SaveSchemaWritesTheTablesDefinitionsAndAnEmptyListShowsNoDialog) {
    TfFdEditor& d = Dialog();
    uitest::TDialogRecorder dialogs;
    d.Button7->Click();
    EXPECT_TRUE(dialogs.Requests().empty()) << "nothing to save: no dialog";

    // After the name and size, the three flags are key, NULL allowed and Unicode, in that order.
    // The two definitions differ in all three, so a flag lost or swapped in saving can show.
    Add({"StudentNo", 8, true, false, false});
    Add({"Name", 20, false, true, true});
    d.fdList->Items()->Put(1, "shown only"); // the table's values are saved, not the line's text
    dialogs.AnswerFile(PathOf("saved.SFD"));
    d.Button7->Click();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Kind, dkSaveFile);
    EXPECT_EQ(dialogs.Requests()[0].Filter, kSchemaFilter);
    // With no default extension the dialog adds nothing to the name, so the extension comes from
    // the answered path.
    EXPECT_EQ(dialogs.Requests()[0].DefaultExt, "");
    const std::vector<TDef> saved = FieldsOf(PathOf("saved.SFD"));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].Name, "StudentNo");
    EXPECT_TRUE(saved[0].IsKey);
    EXPECT_FALSE(saved[0].AllowNull);
    // "Name" comes from the table entry; had the list's text been saved, this would read "shown
    // only".
    EXPECT_EQ(saved[1].Name, "Name");
    EXPECT_EQ(saved[1].Size, 20);
    EXPECT_TRUE(saved[1].IsUnicode);
    EXPECT_EQ(dialogs.Requests().size(), 1u) << "nothing is reported on success";
}

TEST_F(FieldFiles, CreatingADataFileWritesOneRecordOfStarsAndSaysSo) {
    TfFdEditor& d = Dialog();
    Add({"StudentNo", 8, true, false, false});
    // A name outside ASCII checks that the file keeps the text itself and not only the Unicode
    // flag.
    Add({"姓名", 20, false, true, true});
    uitest::TDialogRecorder dialogs;
    dialogs.AnswerFile(PathOf("new.XDB"));
    // Answers are used in the order they are queued: the path goes to the save dialog, mrOk to the
    // success message.
    dialogs.Answer(mrOk);
    d.Button6->Click();

    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_EQ(dialogs.Requests()[0].Kind, dkSaveFile);
    EXPECT_EQ(dialogs.Requests()[0].Filter, kDataFilter);
    EXPECT_EQ(dialogs.Requests()[1].Kind, dkMessage);
    EXPECT_EQ(dialogs.Requests()[1].Text, u"Creating '*.XDB' file is success!!");
    EXPECT_EQ(dialogs.Requests()[1].Buttons, TMsgDlgButtons{mbOK});
    EXPECT_THAT(RecordsOf(PathOf("new.XDB")), ElementsAre(ElementsAre("*", "*")));
    const std::vector<TDef> fields = FieldsOf(PathOf("new.XDB"));
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].Name, "姓名");
    EXPECT_TRUE(fields[1].IsUnicode);

    d.fdList->Clear();
    d.Button6->Click();
    // The recorder keeps what it has already seen, so the count stays at the two requests of the
    // first create.
    EXPECT_EQ(dialogs.Requests().size(), 2u) << "an empty list creates nothing and shows no dialog";
}

TEST_F(FieldFiles, CreatingOverAnExistingFileIsRefusedAndLeavesItsRecords) {
    const String existing = MakeDataFile("existing.XDB", kThreeFields, 2);
    // Read before the create, so that the comparison at the end shows the two records were neither
    // replaced nor joined by a "*" record.
    const auto before = RecordsOf(existing);
    TfFdEditor& d = Dialog();
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    for (const TDef& def : kThreeFields)
        Add(def); // the very fields the file holds
    uitest::TDialogRecorder dialogs;
    dialogs.AnswerFile(existing);
    uitest::ClickMouse(*d.Button6, 5, 5);

    ASSERT_EQ(dialogs.Requests().size(), 2u) << "the save dialog, then the error";
    EXPECT_EQ(dialogs.Requests()[1].Type, mtError);
    EXPECT_THAT(WideToAnsi(dialogs.Requests()[1].Text), HasSubstr("already exists"));
    EXPECT_EQ(RecordsOf(existing), before);
    EXPECT_TRUE(d.Visible());
    d.SetVisible(false);
}

// A full disk at any write of a create: the error says so, and either there is no file or the whole one
// (a fault where nothing is lost, at the closing copy of a finished file's log, refuses nothing). The
// name is free again for the next create, which succeeds.
TEST_F(FieldFiles, CreatingOnAFullDiskLeavesNoFileOrTheWholeOne) {
    using namespace testsupport;
    // Has to come before the first create, because an SQLite connection keeps the file layer it
    // was opened with.
    ASSERT_TRUE(InstallFaultVfs());
    TfFdEditor& d = Dialog();
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    Add({"StudentNo", 8, true, false, false});
    const String file = PathOf("full.XDB");
    // One create, from click to closing message. mrOk answers whichever message comes, success or
    // error, so the same steps serve the counting run and the failing ones.
    const auto create = [&](uitest::TDialogRecorder& dialogs) {
        dialogs.AnswerFile(file);
        dialogs.Answer(mrOk);
        uitest::ClickMouse(*d.Button6, 5, 5);
    };
    int writes = 0;
    {
        uitest::TDialogRecorder dialogs;
        // A first create without a fault finds out how many writes there are to fail. The number
        // is measured, not fixed, so the loop below follows the engine if it comes to write more
        // or less.
        StartCountingFaultCalls("full.XDB");
        create(dialogs);
        writes = FaultCalls(TFaultCall::Write);
        ASSERT_EQ(dialogs.Requests().size(), 2u);
        ASSERT_EQ(dialogs.Requests()[1].Text, u"Creating '*.XDB' file is success!!");
        // Create refuses a file that exists, so the name has to be freed before the loop starts.
        fs::remove(file);
    }
    // With two writes or fewer the loop would hardly reach the middle of a create.
    ASSERT_GT(writes, 2);
    int refused = 0;
    // Pass n lets the first n - 1 writes through and makes the nth find the disk full. If a create
    // takes 8 writes, there are 8 creates, each broken at another place.
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " finds the disk full");
        uitest::TDialogRecorder dialogs;
        ArmFault({TFaultCall::Write, TFaultErrno::NoSpace, n, true, "full.XDB"});
        create(dialogs);
        // Disarmed before anything is checked, so that reading the file back does not meet the
        // fault.
        DisarmFaults();
        ASSERT_EQ(dialogs.Requests().size(), 2u) << "the save dialog, then one message";
        const std::string said = WideToAnsi(dialogs.Requests()[1].Text);
        if (said == "Creating '*.XDB' file is success!!") {
            // The table holds one field here, so the whole file is one record with one star.
            EXPECT_THAT(RecordsOf(file), ElementsAre(ElementsAre("*")));
        } else {
            ++refused;
            EXPECT_EQ(dialogs.Requests()[1].Type, mtError);
            EXPECT_THAT(said, HasSubstr("the disk is full"));
            EXPECT_FALSE(fs::exists(file)) << "a refused create leaves no file";
        }
        // Collects every name in the folder that contains full.XDB except the file itself, which
        // catches SQLite's companions such as full.XDB-journal and full.XDB-wal.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
            if (entry.path().filename().string().find("full.XDB") != std::string::npos && entry.path() != fs::path(file))
                left.push_back(entry.path().filename().string());
        EXPECT_THAT(left, ::testing::IsEmpty()) << "no temporary or log left beside it";
        // Frees the name after a pass that succeeded. After a refused one there is no file, and
        // remove then returns false without throwing.
        fs::remove(file);
    }
    // Without this the test would also pass if no fault ever reached the engine and every create
    // succeeded.
    EXPECT_GT(refused, 0);
    d.SetVisible(false);
}

TEST_F(FieldFiles, DefinitionsTheEngineRefusesAreReportedAndCreateNothing) {
    TfFdEditor& d = Dialog();
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    // The first and third names are equal to the letter, so the list holds a duplicate whether or
    // not the engine tells "Twice" from "twice". Adding accepts all three; only the create
    // objects.
    Add({"Twice", 3});
    Add({"twice", 3});
    Add({"Twice", 3});
    uitest::TDialogRecorder dialogs;
    // This answer stays unused. It is queued so that a save dialog opened by mistake would lead to
    // a file, which the last check would find.
    dialogs.AnswerFile(PathOf("bad.XDB"));
    uitest::ClickMouse(*d.Button6, 5, 5);
    ASSERT_EQ(dialogs.Requests().size(), 1u) << "refused before the save dialog";
    EXPECT_EQ(dialogs.Requests()[0].Type, mtError);
    EXPECT_THAT(WideToAnsi(dialogs.Requests()[0].Text), HasSubstr("defined twice"));
    EXPECT_FALSE(fs::exists(PathOf("bad.XDB")));
    d.SetVisible(false);
}

TEST_F(FieldFiles, UseSelectedFileChoosesTheSelectedFileAndItsKindAndClosesTheDialog) {
    MakeDataFile("students.XDB", kThreeFields);
    MakeSchemaFile("students.SFD", kThreeFields);
    TfFdEditor& d = Dialog();
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    // -1 is the list box's value for no selection.
    d.FileListBox1->SetItemIndex(-1);
    d.Button8->Click();
    EXPECT_TRUE(d.SelectedFile.empty()) << "no file selected: nothing";
    EXPECT_TRUE(d.Visible());

    SelectFile("students.XDB");
    d.Button8->Click();
    EXPECT_EQ(d.SelectedFile, PathOf("students.XDB"));
    EXPECT_TRUE(d.UseDataFile);
    EXPECT_FALSE(d.UseSchemaFile);
    EXPECT_FALSE(d.Visible()) << "Close was clicked";

    // The same dialog is shown again after closing. The second choice has to clear UseDataFile,
    // which the first one set, so that just one of the two flags is true.
    ASSERT_TRUE(uitest::ShowAndActivate(d));
    d.RadioGroup2->SetItemIndex(1);
    d.RadioGroup2Click(d.RadioGroup2);
    SelectFile("students.SFD");
    d.Button8->Click();
    EXPECT_EQ(d.SelectedFile, PathOf("students.SFD"));
    EXPECT_FALSE(d.UseDataFile);
    EXPECT_TRUE(d.UseSchemaFile);
    EXPECT_FALSE(d.Visible());
}

} // namespace
} // namespace velmo::fdeditortest
