// The engine object and its files: creating a missing file, schema files, several engines on one file,
// code pages and field names, as a caller observes them through IFileDataSet.
#include "filedataset_fixture.h"
#include "platform/core/ansi.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace velmo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Code = TStatus::Code;
namespace fs = std::filesystem;

const std::vector<std::vector<String>> kThree = {
    {"S01", "Ann", "Oslo"}, {"S02", "Ben", "Rome"}, {"S03", "Cid", "Oslo"}};

std::vector<std::string> FieldNames(TEngine& e) {
    std::vector<std::string> names;
    const Integer count = e.Ok(&IFileDataSet::GetFieldCount).ToInteger();
    for (Integer i = 0; i < count; ++i)
        names.push_back(e.Ok(&IFileDataSet::GetFieldName, i).ToString());
    return names;
}

TEST_F(FileDataSetFileTest, AMissingFileIsCreatedFromTheAddedFieldsOrTheSchemaFile) {
    {
        TEngine writer; // a schema file, written while closed from collected definitions
        DefineStudents(writer);
        writer.Ok(&IFileDataSet::SaveSchema, "C:\\schemas\\students.SFD");
    }
    ASSERT_TRUE(fs::exists(Folder() / "root" / "C" / "schemas" / "students.SFD"));
    {
        TEngine existing;
        OpenStudents(existing, "C:\\data\\existing.XDB", kThree);
    }

    struct TCase {
        const char* What;
        String File;
        std::function<void(TEngine&)> Prepare;
        bool Opens;
        std::vector<std::string> Fields; // when it opens
        Integer Count;
        Code Refusal = Code::NotFound; // when it does not
    };
    const std::vector<TCase> cases = {
        {"from the fields added with AddField",
         "C:\\data\\added.XDB",
         [](TEngine& e) { DefineStudents(e); },
         true,
         {"No", "Name", "City"},
         0},
        {"from the schema file",
         "C:\\data\\fromschema.XDB",
         [](TEngine& e) { e.Ok(&IFileDataSet::SetSchemaFileName, "C:\\schemas\\students.SFD"); },
         true,
         {"No", "Name", "City"},
         0},
        {"added fields come before the schema file",
         "C:\\data\\both.XDB",
         [](TEngine& e) {
             e.Define("Only", 5, false, true, false);
             e.Ok(&IFileDataSet::SetSchemaFileName, "C:\\schemas\\students.SFD");
         },
         true,
         {"Only"},
         0},
        {"an existing file is never opened for fields added to create one",
         "C:\\data\\existing.XDB",
         [](TEngine& e) { e.Define("Other", 5, false, true, false); },
         false,
         {},
         0,
         Code::InvalidArgument},
        {"an existing file keeps its own fields after LoadSchema",
         "C:\\data\\existing.XDB",
         [](TEngine& e) {
             e.Define("Other", 5, false, true, false);
             e.Ok(&IFileDataSet::LoadSchema, "C:\\schemas\\students.SFD");
         },
         true,
         {"No", "Name", "City"},
         3},
        {"the file created from added fields opens again after a close",
         "C:\\data\\again.XDB",
         [](TEngine& e) {
             DefineStudents(e);
             e.Ok(&IFileDataSet::Open);
             e.Add({{"No", "S01"}});
             e.Ok(&IFileDataSet::Close);
         },
         true,
         {"No", "Name", "City"},
         1},
        {"start-up option B opens an existing file",
         "C:\\data\\existing.XDB",
         [](TEngine& e) { e.Ok(&IFileDataSet::SetStartupOptionB, true); },
         true,
         {"No", "Name", "City"},
         3},
        {"start-up option B does not create",
         "C:\\data\\forbidden.XDB",
         [](TEngine& e) {
             DefineStudents(e);
             e.Ok(&IFileDataSet::SetStartupOptionB, true);
         },
         false,
         {},
         0},
        {"nothing to create it from", "C:\\data\\nothing.XDB", [](TEngine&) {}, false, {}, 0},
        {"a schema file that is missing",
         "C:\\data\\noschema.XDB",
         [](TEngine& e) { e.Ok(&IFileDataSet::SetSchemaFileName, "C:\\schemas\\missing.SFD"); },
         false,
         {},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TEngine e;
        e.Ok(&IFileDataSet::SetAccessFile, c.File);
        c.Prepare(e);
        const fs::path mapped = MapDataPath(c.File);
        const bool existed = fs::exists(mapped);
        if (!c.Opens) {
            EXPECT_EQ(e.Fails(&IFileDataSet::Open).code(), c.Refusal);
            EXPECT_EQ(e.State(), "InActive");
            EXPECT_EQ(fs::exists(mapped), existed);
            continue;
        }
        e.Ok(&IFileDataSet::Open);
        EXPECT_TRUE(fs::exists(mapped));
        EXPECT_EQ(e.State(), "Browse");
        EXPECT_EQ(FieldNames(e), c.Fields);
        EXPECT_EQ(e.Count(), c.Count);
        EXPECT_EQ(e.RecordNo(), c.Count > 0 ? 1 : 0);
    }
}

TEST_F(FileDataSetFileTest, AClosedEngineAnswersFieldQuestionsFromItsCollectedDefinitions) {
    TEngine e;
    EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldCount), Integer{0});
    e.Define("Old", 3, false, true, false);
    EXPECT_EQ(FieldNames(e), (std::vector<std::string>{"Old"}));

    // Definitions the file could not take are refused at once, naming the operation.
    for (const auto& [name, size] :
         std::vector<std::pair<String, Integer>>{{"", 5}, {"Old", 5}, {"Zero", 0}, {"Huge", 70000}}) {
        SCOPED_TRACE(name + "/" + std::to_string(size));
        const TStatus refused =
            e.Fails(&IFileDataSet::AddField, name, size, false, true, false, false, nullptr, "", "", "");
        EXPECT_EQ(refused.code(), Code::InvalidArgument);
        EXPECT_THAT(refused.Message(), HasSubstr("AddField"));
    }
    EXPECT_EQ(e.Fails(&IFileDataSet::AddField, "Size", "big", false, true, false, false, nullptr, "", "", "")
                  .code(),
              Code::InvalidArgument);

    {
        TEngine writer;
        OpenStudents(writer, "C:\\data\\source.XDB", kThree);
        writer.Ok(&IFileDataSet::SaveSchema, "C:\\schemas\\source.SFD");
    }
    struct TCase {
        const char* What;
        String From;
    };
    for (const TCase& c :
         {TCase{"a schema file", "C:\\schemas\\source.SFD"}, TCase{"a data file", "C:\\data\\source.XDB"}}) {
        SCOPED_TRACE(c.What);
        TEngine reader;
        reader.Define("Old", 3, false, true, false);
        reader.Ok(&IFileDataSet::LoadSchema, c.From);
        EXPECT_EQ(FieldNames(reader), (std::vector<std::string>{"No", "Name", "City"}));
        EXPECT_EQ(reader.Ok(&IFileDataSet::FieldExists, "Old"), false);
        EXPECT_EQ(reader.Ok(&IFileDataSet::FieldExists, "Name"), true);
        EXPECT_EQ(reader.Ok(&IFileDataSet::GetFieldSize, "Name"), Integer{8});
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsKeyField, "No"), true);
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsKeyField, "Name"), false);
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsKeyField, ""), false); // a control without a field asks so
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsNotNullField, "No"), true);
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsNotNullField, "City"), false);
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsUnicodeField, "City"), true);
        EXPECT_EQ(reader.Ok(&IFileDataSet::IsUnicodeField, "Name"), false);
        EXPECT_EQ(reader.Fails(&IFileDataSet::IsKeyField, "Old").code(), Code::NotFound);
        EXPECT_EQ(reader.Fails(&IFileDataSet::GetFieldName, Integer{3}).code(), Code::InvalidArgument);
    }
    TEngine reader;
    EXPECT_EQ(reader.Fails(&IFileDataSet::LoadSchema, "C:\\schemas\\missing.SFD").code(), Code::NotFound);
}

TEST_F(FileDataSetFileTest, SaveSchemaToTheOpenFilesOwnPathKeepsItsRecords) {
    TEngine e;
    OpenStudents(e, "C:\\data\\keep.XDB", kThree);
    const std::vector<std::string> rows = ReadView(e);
    ASSERT_EQ(rows.size(), 3u);
    const String plain = MapDataPath("C:\\data\\keep.XDB").string();
    for (const String& same : {String("C:\\data\\keep.XDB"), String("c:/data/./keep.XDB"), plain}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(e.Ok(&IFileDataSet::SaveSchema, same), true);
        EXPECT_EQ(ReadView(e), rows);
    }

    // Closed, the same name with the same definitions is no change either.
    e.Ok(&IFileDataSet::Close);
    e.Ok(&IFileDataSet::SaveSchema, "C:\\data\\keep.XDB");
    e.Ok(&IFileDataSet::Open);
    EXPECT_EQ(ReadView(e), rows);

    // A schema file elsewhere carries the definitions, and no records.
    e.Ok(&IFileDataSet::SaveSchema, "C:\\schemas\\keep.SFD");
    TEngine reader;
    reader.Ok(&IFileDataSet::LoadSchema, "C:\\schemas\\keep.SFD");
    EXPECT_EQ(FieldNames(reader), (std::vector<std::string>{"No", "Name", "City"}));

    // Another data file is never overwritten by a schema.
    TEngine other;
    OpenStudents(other, "C:\\data\\other.XDB", {{"T01", "Tom", ""}});
    const TStatus refused = e.Fails(&IFileDataSet::SaveSchema, "C:\\data\\other.XDB");
    EXPECT_EQ(refused.code(), Code::InvalidArgument);
    EXPECT_EQ(ReadView(other), (std::vector<std::string>{"T01/Tom/"}));
    EXPECT_EQ(ReadView(e), rows);
}

TEST_P(FileDataSetTest, TwoEnginesOnOneFileSeeEachOthersChangesAndLoseNoUpdate) {
    const String file = AccessName("shared.XDB");
    TEngine a;
    OpenStudents(a, file, kThree);
    TEngine b;
    b.Ok(&IFileDataSet::SetAccessFile, file);
    b.Ok(&IFileDataSet::Open);
    EXPECT_EQ(b.Count(), 3);

    // b changes the record a shows; a hears of it when it asks.
    b.Ok(&IFileDataSet::Edit);
    b.Ok(&IFileDataSet::SetFieldValue, "Name", "Zed");
    b.Ok(&IFileDataSet::Post);
    EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), true);
    EXPECT_EQ(a.Value("Name"), "Ann");

    // a's edit starts from what b stored. b's change while a edits refuses a's post of the version it
    // read: no lost update. The edit goes on with a's values.
    a.Ok(&IFileDataSet::Edit);
    EXPECT_EQ(a.Value("Name"), "Zed");
    EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), false);
    b.Ok(&IFileDataSet::Edit);
    b.Ok(&IFileDataSet::SetFieldValue, "Name", "Zoe");
    b.Ok(&IFileDataSet::Post);
    EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), true);
    a.Ok(&IFileDataSet::SetFieldValue, "Name", "Amy");
    TStatus refused = a.Fails(&IFileDataSet::Post);
    EXPECT_EQ(refused.code(), Code::Conflict);
    EXPECT_EQ(refused.Message(), "The record was changed by another user");
    EXPECT_EQ(a.State(), "Edit");
    EXPECT_EQ(a.Value("Name"), "Amy");
    // Cancel shows the record as the file holds it.
    a.Ok(&IFileDataSet::Cancel);
    EXPECT_EQ(a.Value("Name"), "Zoe");

    // RefreshRecord shows b's values and reports the change once.
    b.Ok(&IFileDataSet::Edit);
    b.Ok(&IFileDataSet::SetFieldValue, "Name", "Zia");
    b.Ok(&IFileDataSet::Post);
    TCallbackLog log;
    log.Attach(a);
    EXPECT_EQ(a.Ok(&IFileDataSet::RefreshRecord, Integer{1}), true);
    EXPECT_THAT(log.Take(), ElementsAre("record:Browse:1:S01"));
    EXPECT_EQ(a.Value("Name"), "Zia");
    EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), false);
    EXPECT_EQ(a.Ok(&IFileDataSet::RefreshRecord, Integer{1}), false);
    EXPECT_THAT(log.Take(), ElementsAre());

    // Now a's edit is of the newest version and goes through; b sees it after a refresh.
    a.Ok(&IFileDataSet::Edit);
    a.Ok(&IFileDataSet::SetFieldValue, "Name", "Amy");
    a.Ok(&IFileDataSet::Post);
    EXPECT_EQ(b.Ok(&IFileDataSet::IsRecordChanged), true);
    EXPECT_EQ(b.Ok(&IFileDataSet::RefreshRecord, Integer{1}), true);
    EXPECT_EQ(b.Value("Name"), "Amy");

    // Counts and positions follow b's inserts at a's next move.
    a.Ok(&IFileDataSet::Next);
    EXPECT_EQ(a.RecordNo(), 2);
    b.Add({{"No", "S00"}, {"Name", "Abe"}});
    b.Add({{"No", "S09"}, {"Name", "Ida"}});
    a.Ok(&IFileDataSet::Next);
    EXPECT_EQ(a.Count(), 5);
    EXPECT_EQ(a.Value("No"), "S03");
    EXPECT_EQ(a.RecordNo(), 4);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{5}), true);
    EXPECT_EQ(a.Value("No"), "S09");

    // b deletes the record a edits: a's post is refused; Cancel moves on to the record after it.
    a.Ok(&IFileDataSet::GoToRecord, Integer{3});
    EXPECT_EQ(a.Value("No"), "S02");
    a.Ok(&IFileDataSet::Edit);
    b.Ok(&IFileDataSet::GoToRecord, Integer{3});
    b.Ok(&IFileDataSet::Delete);
    EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), true);
    refused = a.Fails(&IFileDataSet::Post);
    EXPECT_EQ(refused.code(), Code::Conflict);
    EXPECT_EQ(refused.Message(), "The record was deleted by another user");
    log.Take();
    a.Ok(&IFileDataSet::Cancel);
    EXPECT_THAT(log.Take(), ElementsAre("state:Cancel", "state:Browse", "record:Browse:3:S03"));
    EXPECT_EQ(a.Count(), 4);

    // Deleted again: a refresh moves on to the record after it and reports it.
    b.Ok(&IFileDataSet::GoToRecord, Integer{3});
    b.Ok(&IFileDataSet::Delete);
    EXPECT_EQ(a.Ok(&IFileDataSet::RefreshRecord, Integer{3}), true);
    EXPECT_THAT(log.Take(), ElementsAre("record:Browse:3:S09"));
    EXPECT_EQ(a.Count(), 3);

    // A delete of a record changed meanwhile is refused as well; once refreshed it goes through.
    b.Ok(&IFileDataSet::GoToRecord, Integer{3});
    b.Ok(&IFileDataSet::Edit);
    b.Ok(&IFileDataSet::SetFieldValue, "Name", "Cy");
    b.Ok(&IFileDataSet::Post);
    EXPECT_EQ(a.Fails(&IFileDataSet::Delete).Message(), "The record was changed by another user");
    EXPECT_EQ(a.Value("Name"), "Ida");
    EXPECT_EQ(a.RecordNo(), 3);
    EXPECT_EQ(a.Ok(&IFileDataSet::RefreshRecord, Integer{3}), true);
    EXPECT_EQ(a.Value("Name"), "Cy");
    a.Ok(&IFileDataSet::Delete);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Value("No"), "S01");
    EXPECT_EQ(a.RecordNo(), 2);
    b.Ok(&IFileDataSet::First);
    EXPECT_EQ(ReadView(b), (std::vector<std::string>{"S00/Abe/", "S01/Amy/Oslo"}));
}

// An edit of a record that another engine changed while it was edited is refused (no lost update). What
// follows must show the record as the file holds it: Cancel, moves away and back, and the next Edit, whose
// Post then goes through. Once directly, once after a grid read the record again while the edit waited.
TEST_P(FileDataSetTest, AfterAnEditRefusedForAnotherUsersChangeCancelShowsTheStoredRecord) {
    for (const bool gridRefresh : {false, true}) {
        SCOPED_TRACE(gridRefresh ? "the record refreshed while the edit waited" : "cancelled at once");
        const String file = AccessName(gridRefresh ? "conflict-grid.XDB" : "conflict.XDB");
        TEngine a;
        OpenStudents(a, file, kThree);
        TEngine b;
        b.Ok(&IFileDataSet::SetAccessFile, file);
        b.Ok(&IFileDataSet::Open);
        a.Ok(&IFileDataSet::Edit);
        b.Ok(&IFileDataSet::Edit);
        b.Ok(&IFileDataSet::SetFieldValue, "Name", "Bea");
        b.Ok(&IFileDataSet::Post);

        a.Ok(&IFileDataSet::SetFieldValue, "Name", "Cat");
        const TStatus refused = a.Fails(&IFileDataSet::Post);
        EXPECT_EQ(refused.code(), Code::Conflict);
        EXPECT_EQ(refused.Message(), "The record was changed by another user");
        if (gridRefresh) {
            a.Ok(&IFileDataSet::GoToRecord, Integer{1});
            EXPECT_EQ(a.Ok(&IFileDataSet::RefreshRecord, Integer{1}), true);
            EXPECT_EQ(a.Value("Name"), "Bea");
            a.Ok(&IFileDataSet::ResumeInsert);
            EXPECT_EQ(a.Value("Name"), "Cat");
        }

        // What the controls are shown when Cancel calls back, and afterwards.
        std::vector<std::string> shown;
        IFileDataSet* ds = a.get();
        ds->SetOnRecordChange([&shown, ds] {
            Variant value;
            shown.push_back(ds->GetFieldValue(Variant("Name"), value).ok() ? value.ToString() : "failed");
        });
        a.Ok(&IFileDataSet::Cancel);
        EXPECT_THAT(shown, ElementsAre("Bea"));
        EXPECT_EQ(a.State(), "Browse");
        EXPECT_EQ(a.RecordNo(), 1);
        EXPECT_EQ(a.Value("Name"), "Bea");
        EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), false);

        a.Ok(&IFileDataSet::Next);
        a.Ok(&IFileDataSet::Prior);
        EXPECT_EQ(a.Value("No"), "S01");
        EXPECT_EQ(a.Value("Name"), "Bea");

        // The next edit starts from the stored record and goes through.
        a.Ok(&IFileDataSet::Edit);
        EXPECT_EQ(a.Value("Name"), "Bea");
        a.Ok(&IFileDataSet::SetFieldValue, "Name", "Dan");
        a.Ok(&IFileDataSet::Post);
        EXPECT_EQ(b.Ok(&IFileDataSet::RefreshRecord, Integer{1}), true);
        EXPECT_EQ(b.Value("Name"), "Dan");
    }
}

// Edit starts from the record as the file holds it now, not as it was read: after another engine changed
// it, a record change before "Edit" shows the stored values (at the record's new place when its key
// changed), and the Post puts the user's change on top of them. A change of another record, or one that
// stored the same values again, shows nothing.
TEST_P(FileDataSetTest, EditStartsFromTheStoredRecordAndItsPostGoesThrough) {
    struct TCase {
        const char* name;
        Integer changedNo; // the record number of b's edit
        std::vector<std::pair<String, String>> change;
        std::vector<std::string> callbacks; // a's, during its Edit
        Integer recordNo;                   // a's, in "Edit"
        String city;                        // what a's edit starts from
        std::vector<std::string> stored;    // after a's Post of Name "Amy"
    };
    const std::vector<TCase> cases = {
        {"a value changed", 1, {{"City", "Rome"}}, {"record:Browse:1:S01", "state:Edit"}, 1, "Rome",
         {"S01/Amy/Rome", "S02/Ben/Rome", "S03/Cid/Oslo"}},
        {"the key changed", 1, {{"No", "S05"}, {"City", "Pisa"}}, {"record:Browse:3:S05", "state:Edit"}, 3, "Pisa",
         {"S02/Ben/Rome", "S03/Cid/Oslo", "S05/Amy/Pisa"}},
        {"the same values stored again", 1, {{"City", "Oslo"}}, {"state:Edit"}, 1, "Oslo",
         {"S01/Amy/Oslo", "S02/Ben/Rome", "S03/Cid/Oslo"}},
        {"another record changed", 2, {{"City", "Pisa"}}, {"state:Edit"}, 1, "Oslo",
         {"S01/Amy/Oslo", "S02/Ben/Pisa", "S03/Cid/Oslo"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const String file = AccessName(std::string("stored ") + c.name);
        TEngine a;
        OpenStudents(a, file, kThree);
        TEngine b;
        b.Ok(&IFileDataSet::SetAccessFile, file);
        b.Ok(&IFileDataSet::Open);
        b.Ok(&IFileDataSet::GoToRecord, c.changedNo);
        b.Ok(&IFileDataSet::Edit);
        for (const auto& [field, value] : c.change)
            b.Ok(&IFileDataSet::SetFieldValue, Variant(field), Variant(value));
        b.Ok(&IFileDataSet::Post);

        TCallbackLog log;
        log.Attach(a);
        a.Ok(&IFileDataSet::Edit);
        EXPECT_EQ(log.Take(), c.callbacks);
        EXPECT_EQ(a.State(), "Edit");
        EXPECT_EQ(a.RecordNo(), c.recordNo);
        EXPECT_EQ(a.Value("Name"), "Ann");
        EXPECT_EQ(a.Value("City"), c.city);
        EXPECT_EQ(a.Ok(&IFileDataSet::IsRecordChanged), false);

        a.Ok(&IFileDataSet::SetFieldValue, "Name", "Amy");
        a.Ok(&IFileDataSet::Post);
        EXPECT_EQ(a.State(), "Browse");
        EXPECT_EQ(ReadView(a), c.stored);
        b.Ok(&IFileDataSet::First);
        EXPECT_EQ(ReadView(b), c.stored);
    }
}

// Edit of a record that is gone from the view since it was read is refused and the state stays "Browse";
// nothing is written. A record another engine deleted stays shown as read (the next reporting move shows
// the view without it); one whose new key is out of the filtered view gives way to the record after it.
TEST_P(FileDataSetTest, EditOfARecordAnotherEngineDeletedOrMovedOutOfTheViewIsRefused) {
    struct TCase {
        const char* name;
        bool filtered; // a's view: City = 'Oslo'
        std::function<void(TEngine&)> other;
        std::string message;
        std::vector<std::string> callbacks; // a's, during its Edit
        String shown;                       // a's current record after the refusal
        String first;                       // a's first record at the next reporting move
        std::vector<std::string> stored;
    };
    const std::vector<TCase> cases = {
        {"deleted", false, [](TEngine& b) { b.Ok(&IFileDataSet::Delete); }, "The record was deleted by another user",
         {}, "S01", "S02", {"S02/Ben/Rome", "S03/Cid/Oslo"}},
        {"a new key out of the filtered view", true,
         [](TEngine& b) {
             b.Ok(&IFileDataSet::Edit);
             b.Ok(&IFileDataSet::SetFieldValue, "No", "S00");
             b.Ok(&IFileDataSet::SetFieldValue, "City", "Rome");
             b.Ok(&IFileDataSet::Post);
         },
         "The record was changed by another user", {"record:Browse:1:S03"}, "S03", "S03",
         {"S00/Ann/Rome", "S02/Ben/Rome", "S03/Cid/Oslo"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const String file = AccessName(std::string("gone ") + c.name);
        TEngine a;
        OpenStudents(a, file, kThree);
        if (c.filtered) {
            a.Ok(&IFileDataSet::AddFilterLine, "City = 'Oslo'");
            a.Ok(&IFileDataSet::SetFilterActive, true);
        }
        TEngine b;
        b.Ok(&IFileDataSet::SetAccessFile, file);
        b.Ok(&IFileDataSet::Open);
        c.other(b);

        TCallbackLog log;
        log.Attach(a);
        const TStatus refused = a.Fails(&IFileDataSet::Edit);
        EXPECT_EQ(refused.code(), Code::Conflict);
        EXPECT_EQ(refused.Message(), c.message);
        EXPECT_EQ(log.Take(), c.callbacks);
        EXPECT_EQ(a.State(), "Browse");
        EXPECT_EQ(a.Value("No"), c.shown);
        EXPECT_EQ(a.RecordNo(), 1);
        EXPECT_EQ(a.Fails(&IFileDataSet::SetFieldValue, "Name", "Amy").code(), Code::InvalidState);
        b.Ok(&IFileDataSet::First);
        EXPECT_EQ(ReadView(b), c.stored);

        // The next reporting move shows what is stored, and an edit of it goes through.
        a.Ok(&IFileDataSet::First);
        a.Ok(&IFileDataSet::Edit);
        EXPECT_EQ(a.Value("No"), c.first);
        a.Ok(&IFileDataSet::Post);
    }
}

TEST_P(FileDataSetTest, GoToRecordKeepsTheNumberingOfTheLastReportingMove) {
    const String file = AccessName("numbering.XDB");
    TEngine a;
    OpenStudents(a, file, kThree);
    TEngine b;
    b.Ok(&IFileDataSet::SetAccessFile, file);
    b.Ok(&IFileDataSet::Open);
    a.Ok(&IFileDataSet::Next);
    EXPECT_EQ(a.RecordNo(), 2);

    // b inserts before a's record. Until a's next reporting move a grid's jumps and steps keep the
    // numbering a showed, so that one page never mixes two numberings.
    b.Add({{"No", "S00"}, {"Name", "Abe"}});
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{1}), true);
    EXPECT_EQ(a.Value("No"), "S01");
    a.Ok(&IFileDataSet::StepNext);
    EXPECT_EQ(a.Value("No"), "S02");
    EXPECT_EQ(a.RecordNo(), 2);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{4}), false);
    EXPECT_EQ(a.RecordNo(), 2);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{3}), true);
    EXPECT_EQ(a.Value("No"), "S03");
    a.Ok(&IFileDataSet::GoToRecord, Integer{2});

    // The next reporting move follows b's insert, and the jumps after it take the new numbers.
    a.Ok(&IFileDataSet::Next);
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a.Value("No"), "S03");
    EXPECT_EQ(a.RecordNo(), 4);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{1}), true);
    EXPECT_EQ(a.Value("No"), "S00");
    EXPECT_EQ(ReadView(a),
              (std::vector<std::string>{"S00/Abe/", "S01/Ann/Oslo", "S02/Ben/Rome", "S03/Cid/Oslo"}));

    // So do Prior and RefreshRecord.
    a.Ok(&IFileDataSet::GoToRecord, Integer{3});
    b.Ok(&IFileDataSet::First);
    b.Ok(&IFileDataSet::Delete); // S00
    a.Ok(&IFileDataSet::Prior);
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a.Value("No"), "S01");
    EXPECT_EQ(a.RecordNo(), 1);
    b.Add({{"No", "S000"}, {"Name", "Bo"}});
    EXPECT_EQ(a.RecordNo(), 1);
    EXPECT_EQ(a.Ok(&IFileDataSet::RefreshRecord, Integer{1}), false); // the record itself did not change
    EXPECT_EQ(a.Count(), 4);
    EXPECT_EQ(a.RecordNo(), 2);
    EXPECT_EQ(a.Value("No"), "S01");
}

// Next and Prior past the records read around the current one read the next ones with their check for
// others' commits: a commit found there still renumbers the view before the record is shown.
TEST_P(FileDataSetTest, NextAndPriorPastTheRecordsReadFollowAnotherEnginesWrites) {
    const String file = AccessName("renumbered.XDB");
    TEngine a;
    OpenStudents(a, file, NumberedStudents("S", 40));
    TEngine b;
    b.Ok(&IFileDataSet::SetAccessFile, file);
    b.Ok(&IFileDataSet::Open);

    // The last record of the window First read: the next one was not read with it.
    a.Ok(&IFileDataSet::GoToRecord, Integer{16});
    b.Add({{"No", "S00"}, {"Name", "Abe"}});
    a.Ok(&IFileDataSet::Next);
    EXPECT_EQ(a.Value("No"), "S17");
    EXPECT_EQ(a.RecordNo(), 18);
    EXPECT_EQ(a.Count(), 41);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{1}), true);
    EXPECT_EQ(a.Value("No"), "S00");

    // The first record of the window Last read.
    a.Ok(&IFileDataSet::Last);
    a.Ok(&IFileDataSet::GoToRecord, Integer{26});
    EXPECT_EQ(a.Value("No"), "S25");
    b.Ok(&IFileDataSet::First);
    b.Ok(&IFileDataSet::Delete); // S00
    b.Ok(&IFileDataSet::Delete); // S01
    a.Ok(&IFileDataSet::Prior);
    EXPECT_EQ(a.Value("No"), "S24");
    EXPECT_EQ(a.RecordNo(), 23);
    EXPECT_EQ(a.Count(), 39);
    EXPECT_EQ(a.Ok(&IFileDataSet::GoToRecord, Integer{1}), true);
    EXPECT_EQ(a.Value("No"), "S02");
}

TEST_F(FileDataSetFileTest, BytesInTheFileThatAreNoTextAreNeverPassedOnAsText) {
    TAnsiCodePageScope utf8("UTF-8");
    const String file = PathOf("bytes.XDB");
    {
        TEngine e;
        OpenStudents(e, file, kThree);
    }
    // Another program wrote bytes that are not UTF-8 into a non-Unicode field of the second record.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE records SET c1 = CAST(x'42FF6E' AS TEXT) WHERE c0 = 'S02'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    TEngine e;
    e.Ok(&IFileDataSet::SetAccessFile, file);
    e.Ok(&IFileDataSet::Open);
    EXPECT_EQ(e.Value("Name"), "Ann");
    e.Ok(&IFileDataSet::Next);
    for (int read = 0; read < 2; ++read) { // the second read must not pass what the first refused
        const TStatus refused = e.Fails(&IFileDataSet::GetFieldValue, "Name");
        EXPECT_EQ(refused.code(), Code::InvalidArgument);
        EXPECT_THAT(refused.Message(), HasSubstr("GetFieldValueW"));
        EXPECT_EQ(e.Fails(&IFileDataSet::GetFieldValueW, "Name").code(), Code::InvalidArgument);
    }
    EXPECT_EQ(e.Value("No"), "S02");
    e.Ok(&IFileDataSet::Next);
    EXPECT_EQ(e.Value("Name"), "Cid");
}

TEST_P(FileDataSetTest, NonUnicodeFieldsCrossInTheAnsiCodePageAndUnicodeFieldsAsUtf8) {
    const String file = AccessName("big5.XDB");
    const String kStudentBig5 = "\xBE\xC7\xA5\xCD"; // 學生 in Big5
    {
        TAnsiCodePageScope big5("Big5");
        const String no = Utf8ToAnsi("學號"), name = Utf8ToAnsi("姓名"), city = Utf8ToAnsi("城市");
        TEngine e;
        e.Ok(&IFileDataSet::SetAccessFile, file);
        e.Define(name, 8, false, true, false);
        e.Define(no, 4, true, false, false);
        e.Define(city, 6, false, true, true);
        e.Ok(&IFileDataSet::Open);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldName, Integer{0}), Variant(name));
        EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, u"姓名"), true);

        e.Ok(&IFileDataSet::Insert);
        e.Ok(&IFileDataSet::SetFieldValue, no, "S01");
        e.Ok(&IFileDataSet::SetFieldValue, name, kStudentBig5);
        e.Ok(&IFileDataSet::SetFieldValue, city, String("東京")); // UTF-8 bytes, whatever the code page
        e.Ok(&IFileDataSet::Post);
        const Variant ansi = e.Ok(&IFileDataSet::GetFieldValue, name);
        EXPECT_EQ(ansi.Type(), TVarType::String);
        EXPECT_EQ(ansi.ToString(), kStudentBig5);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, name), Variant(u"學生"));
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValue, city).ToString(), String("東京"));
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, city), Variant(u"東京"));

        // The W pair takes UTF-16 for both kinds of field.
        e.Ok(&IFileDataSet::Insert);
        e.Ok(&IFileDataSet::SetFieldValueW, u"學號", u"S02");
        e.Ok(&IFileDataSet::SetFieldValueW, u"姓名", u"中文");
        e.Ok(&IFileDataSet::SetFieldValueW, u"城市", u"台北");
        // Bytes that are no text in their code page are refused, naming the operation: a Big5 lead byte
        // without its trail byte, and Big5 bytes given as the UTF-8 of a Unicode field.
        EXPECT_THAT(e.Fails(&IFileDataSet::SetFieldValue, name, "\xA4").Message(),
                    HasSubstr("SetFieldValue"));
        EXPECT_EQ(e.Fails(&IFileDataSet::SetFieldValue, city, kStudentBig5).code(), Code::InvalidArgument);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, u"姓名"), Variant(u"中文"));
        e.Ok(&IFileDataSet::Post);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValue, name).ToString(), Utf8ToAnsi("中文"));
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValue, city).ToString(), String("台北"));
    }
    {
        TAnsiCodePageScope utf8("UTF-8");
        TEngine e;
        e.Ok(&IFileDataSet::SetAccessFile, file);
        e.Ok(&IFileDataSet::Open);
        EXPECT_EQ(FieldNames(e), (std::vector<std::string>{"姓名", "學號", "城市"}));
        EXPECT_EQ(e.Value("姓名"), "學生");
        EXPECT_EQ(e.Value("城市"), "東京");
        e.Ok(&IFileDataSet::Next);
        EXPECT_EQ(e.Value("姓名"), "中文");
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, "城市"), Variant(u"台北"));
    }
    {
        // A code page that cannot hold the text: the ANSI read is refused and points at the W pair.
        TAnsiCodePageScope latin("windows-1252");
        TEngine e;
        e.Ok(&IFileDataSet::SetAccessFile, file);
        e.Ok(&IFileDataSet::Open);
        const TStatus refused = e.Fails(&IFileDataSet::GetFieldValue, u"姓名");
        EXPECT_EQ(refused.code(), Code::InvalidArgument);
        EXPECT_THAT(refused.Message(), HasSubstr("GetFieldValueW"));
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, u"姓名"), Variant(u"學生"));
        const Variant fieldName = e.Ok(&IFileDataSet::GetFieldName, Integer{0});
        EXPECT_EQ(fieldName.Type(), TVarType::WideString);
        EXPECT_EQ(fieldName, Variant(u"姓名"));
    }
}

TEST_P(FileDataSetTest, ValuesOfOtherKindsCrossAsTheirText) {
    TAnsiCodePageScope utf8("UTF-8");
    TEngine e;
    OpenStudents(e, AccessName("kinds.XDB"), {});
    struct TCase {
        Variant Given;
        String Stored;
    };
    const std::vector<TCase> cases = {
        {Variant(Integer{42}), "42"}, {Variant(-7), "-7"}, {Variant(true), "True"},  {Variant(2.5), "2.5"},
        {Variant::Null(), ""},        {Variant(), ""},     {Variant(u"Åsa"), "Åsa"}, {Variant("Åsa"), "Åsa"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        e.Ok(&IFileDataSet::Insert);
        e.Ok(&IFileDataSet::SetFieldValue, "No", "K" + std::to_string(++n));
        e.Ok(&IFileDataSet::SetFieldValue, "Name", c.Given);
        e.Ok(&IFileDataSet::SetFieldValueW, "City", c.Given);
        e.Ok(&IFileDataSet::Post);
        const Variant name = e.Ok(&IFileDataSet::GetFieldValue, "Name");
        EXPECT_EQ(name.Type(), TVarType::String); // never Null
        EXPECT_EQ(name.ToString(), c.Stored);
        EXPECT_EQ(e.Value("City"), c.Stored);
    }
}

TEST_F(FileDataSetFileTest, CjkAndBlankFieldNamesWorkEverywhereANameIsUsed) {
    TAnsiCodePageScope utf8("UTF-8");
    const std::vector<String> names = {"學 號", " ", "地 址", "say \"hi\""};
    TEngine e;
    e.Ok(&IFileDataSet::SetAccessFile, "C:\\資料\\名 冊.XDB");
    e.Define(names[0], 4, true, false, false);
    e.Define(names[1], 8, false, true, false);
    e.Define(names[2], 10, false, true, true);
    e.Define(names[3], 3, false, true, false);
    e.Ok(&IFileDataSet::Open);
    EXPECT_TRUE(fs::exists(Folder() / "root" / "C" / "資料" / "名 冊.XDB"));
    EXPECT_EQ(FieldNames(e), names);
    for (const String& name : names) {
        SCOPED_TRACE("[" + name + "]");
        EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, name), true);
        EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, Utf8ToWide(name)), true);
    }
    EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, ""), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, "  "), false);
    EXPECT_EQ(e.Fails(&IFileDataSet::GetFieldValue, "").code(), Code::InvalidArgument);

    const std::vector<std::vector<String>> records = {
        {"A1", "x y", "台北", "yes"}, {"A2", "  ", "高雄", "no"}, {"A3", "z", "台北", "yes"}};
    for (const auto& r : records)
        e.Add({{names[0], r[0]}, {names[1], r[1]}, {names[2], r[2]}, {names[3], r[3]}});
    e.Ok(&IFileDataSet::GoToRecord, Integer{2});
    EXPECT_EQ(e.Value(" "), "  ");
    EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, u"地 址"), Variant(u"高雄"));

    e.Ok(&IFileDataSet::AddFilterLine, "\"地 址\" = '台北'");
    e.Ok(&IFileDataSet::AddFilterLine, "[學 號] >= 'A2'");
    e.Ok(&IFileDataSet::AddFilterLine, "\"say \"\"hi\"\"\" = yes");
    e.Ok(&IFileDataSet::SetFilterActive, true);
    EXPECT_EQ(e.Count(), 1);
    EXPECT_EQ(e.Value("學 號"), "A3");
    EXPECT_EQ(e.Ok(&IFileDataSet::GetSourceRecordNo), Integer{3});
}

} // namespace
} // namespace velmo::testing
