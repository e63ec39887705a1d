// The engine object's record states, reading position, edit buffer, callbacks, filter and order, as a
// caller observes them through IFileDataSet.
#include "filedataset_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Code = TStatus::Code;

// Ascending key order puts S0n at record number n, so the tests write positions as plain numbers.
// Cities alternate, which gives a filter on City three records for Oslo and two for Rome.
const std::vector<std::vector<String>> kFive = {
    {"S01", "Ann", "Oslo"}, {"S02", "Ben", "Rome"}, {"S03", "Cid", "Oslo"},
    {"S04", "Dan", "Rome"}, {"S05", "Eve", "Oslo"},
};

// One engine runs through all the steps, so each step starts from the record, state and stored
// data that the step before it left. Moving, adding or dropping a step changes what the later ones
// must expect.
TEST_P(FileDataSetTest, EachReportingOperationCallsBackInProtocolOrder) {
    TEngine e;
    OpenStudents(e, AccessName("students.XDB"), kFive);
    TCallbackLog log;
    log.Attach(e);

    // Expected is compared with the whole log of the step, order included, so an empty list
    // asserts that no callback came at all.
    struct TStep {
        const char* What;
        std::function<void(TEngine&)> Act;
        std::vector<std::string> Expected;
    };
    // A record entry reads record:state:record number:No value. The file grows to six records with
    // S06 and to seven with S00, then the two Delete steps bring it back to S01..S05. The filter
    // on Name keeps Cid, Dan and Eve, so record 1 is S03 ascending and S05 descending. A change of
    // filter or order reports page first and record second, and makes the first record of the new
    // view current.
    const std::vector<TStep> steps = {
        {"First", [](TEngine& x) { x.Ok(&IFileDataSet::First); }, {"record:Browse:1:S01"}},
        {"Next", [](TEngine& x) { x.Ok(&IFileDataSet::Next); }, {"record:Browse:2:S02"}},
        {"Last", [](TEngine& x) { x.Ok(&IFileDataSet::Last); }, {"record:Browse:5:S05"}},
        {"Next at the last record stays on it",
         [](TEngine& x) { EXPECT_EQ(x.Ok(&IFileDataSet::Next), false); },
         {"record:Browse:5:S05"}},
        {"Prior", [](TEngine& x) { x.Ok(&IFileDataSet::Prior); }, {"record:Browse:4:S04"}},
        {"Prior at the first record stays on it",
         [](TEngine& x) {
             // First and the refused Prior both report the current record, which is why the same
             // entry is expected twice.
             x.Ok(&IFileDataSet::First);
             EXPECT_EQ(x.Ok(&IFileDataSet::Prior), false);
         },
         {"record:Browse:1:S01", "record:Browse:1:S01"}},
        {"Insert", [](TEngine& x) { x.Ok(&IFileDataSet::Insert); }, {"state:Insert", "record:Insert:0:"}},
        {"SetFieldValue calls nothing",
         [](TEngine& x) {
             // These values go into the edit buffer of the running insert; Post in the next step
             // is what stores them.
             x.Ok(&IFileDataSet::SetFieldValue, "No", "S06");
             x.Ok(&IFileDataSet::SetFieldValue, "Name", "Fay");
         },
         {}},
        {"Post of an insert",
         [](TEngine& x) { x.Ok(&IFileDataSet::Post); },
         {"collect:Insert", "state:Browse", "record:Browse:6:S06"}},
        {"Edit", [](TEngine& x) { x.Ok(&IFileDataSet::Edit); }, {"state:Edit"}},
        {"Cancel of an edit",
         [](TEngine& x) {
             // The edit goes on from the previous step. Its new name lives in the buffer alone, so
             // after Cancel the stored Fay is read again.
             x.Ok(&IFileDataSet::SetFieldValue, "Name", "Fey");
             x.Ok(&IFileDataSet::Cancel);
             EXPECT_EQ(x.Value("Name"), "Fay");
         },
         {"state:Cancel", "state:Browse", "record:Browse:6:S06"}},
        {"Insert then Cancel returns to the record before",
         [](TEngine& x) {
             // During the insert the record number is 0, since the new record has no place in the
             // view yet. Cancel goes back to number 6, where the insert was started.
             x.Ok(&IFileDataSet::Insert);
             x.Ok(&IFileDataSet::SetFieldValue, "No", "S00");
             x.Ok(&IFileDataSet::Cancel);
         },
         {"state:Insert", "record:Insert:0:", "state:Cancel", "state:Browse", "record:Browse:6:S06"}},
        {"Edit and Post",
         [](TEngine& x) {
             // The key stays S06, so the record keeps position 6 and just its name changes.
             x.Ok(&IFileDataSet::Edit);
             x.Ok(&IFileDataSet::SetFieldValue, "Name", "Fey");
             x.Ok(&IFileDataSet::Post);
             EXPECT_EQ(x.Value("Name"), "Fey");
         },
         {"state:Edit", "collect:Edit", "state:Browse", "record:Browse:6:S06"}},
        {"Post makes the posted record current at its position in key order",
         [](TEngine& x) {
             // S00 sorts before S01, so the posted record becomes number 1 although the insert was
             // started from number 6.
             x.Ok(&IFileDataSet::Insert);
             x.Ok(&IFileDataSet::SetFieldValue, "No", "S00");
             x.Ok(&IFileDataSet::Post);
         },
         {"state:Insert", "record:Insert:0:", "collect:Insert", "state:Browse", "record:Browse:1:S00"}},
        {"Delete makes the following record current",
         [](TEngine& x) { x.Ok(&IFileDataSet::Delete); },
         {"record:Browse:1:S01"}},
        {"Delete of the last record makes the new last one current",
         [](TEngine& x) {
             // With S00 gone again, the view holds S01..S06. Deleting number 6 leaves nothing
             // after it, so the current record falls back to number 5.
             x.Ok(&IFileDataSet::Last);
             x.Ok(&IFileDataSet::Delete);
         },
         {"record:Browse:6:S06", "record:Browse:5:S05"}},
        {"AddFilterLine calls nothing",
         [](TEngine& x) { x.Ok(&IFileDataSet::AddFilterLine, "Name >= 'Cid'"); },
         {}},
        {"SetFilterActive(True)",
         [](TEngine& x) { x.Ok(&IFileDataSet::SetFilterActive, true); },
         {"page:Browse", "record:Browse:1:S03"}},
        {"SetOrderByDesc(True)",
         [](TEngine& x) { x.Ok(&IFileDataSet::SetOrderByDesc, true); },
         {"page:Browse", "record:Browse:1:S05"}},
        {"SetFilterActive(False)",
         [](TEngine& x) { x.Ok(&IFileDataSet::SetFilterActive, false); },
         {"page:Browse", "record:Browse:1:S05"}},
        {"ClearFilter without an active filter calls nothing",
         [](TEngine& x) { x.Ok(&IFileDataSet::ClearFilter); },
         {}},
        {"SetOrderByDesc(False)",
         [](TEngine& x) { x.Ok(&IFileDataSet::SetOrderByDesc, false); },
         {"page:Browse", "record:Browse:1:S01"}},
        {"ClearFilter of an active filter",
         [](TEngine& x) {
             // The earlier ClearFilter dropped the line on Name, which Ben would not meet. With
             // City alone the first match is S02, and clearing gives S01 back as record 1.
             x.Ok(&IFileDataSet::AddFilterLine, "City = 'Rome'");
             x.Ok(&IFileDataSet::SetFilterActive, true);
             x.Ok(&IFileDataSet::ClearFilter);
             // ClearFilter removes the lines and also switches the filter off, so all five records
             // are in view without a call to SetFilterActive.
             EXPECT_EQ(x.Ok(&IFileDataSet::GetFilterActive), false);
             EXPECT_EQ(x.Count(), 5);
         },
         {"page:Browse", "record:Browse:1:S02", "page:Browse", "record:Browse:1:S01"}},
        {"RefreshRecord of an unchanged record calls nothing",
         [](TEngine& x) { EXPECT_EQ(x.Ok(&IFileDataSet::RefreshRecord, Integer{1}), false); },
         {}},
        {"Close and Open call nothing",
         [](TEngine& x) {
             // The state goes to InActive and back to Browse without a state callback, and the
             // reopened engine stands on record 1 without a record callback.
             x.Ok(&IFileDataSet::Close);
             EXPECT_EQ(x.State(), "InActive");
             x.Ok(&IFileDataSet::Open);
             EXPECT_EQ(x.State(), "Browse");
             EXPECT_EQ(x.RecordNo(), 1);
         },
         {}},
    };
    // Take hands over the entries and empties the log, so a step is compared with its own
    // callbacks alone.
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        step.Act(e);
        EXPECT_EQ(log.Take(), step.Expected);
    }
}

// A grid reads inside the record callback, so a read that called back would start the grid's
// drawing again. The same calls are made in Browse, Insert and Edit, because a running edit must
// not make them report either.
TEST_P(FileDataSetTest, GridReadingAndValueAccessNeverCallBack) {
    TEngine e;
    OpenStudents(e, AccessName("students.XDB"), kFive);
    TCallbackLog log;
    log.Attach(e);

    for (const char* state : {"Browse", "Insert", "Edit"}) {
        SCOPED_TRACE(state);
        if (String(state) == "Insert") e.Ok(&IFileDataSet::Insert);
        if (String(state) == "Edit") e.Ok(&IFileDataSet::Edit);
        // Insert and Edit do call back; their entries are dropped here so that the check below
        // sees the reads alone.
        log.Take();
        e.Ok(&IFileDataSet::GoToRecord, Integer{3});
        e.Ok(&IFileDataSet::StepNext);
        e.Ok(&IFileDataSet::StepPrior);
        // In Browse there is no buffer to go back to, and the call still has to succeed. In Insert
        // and Edit it leaves the grid's position, so the field calls below work on the buffer.
        e.Ok(&IFileDataSet::ResumeInsert);
        e.Ok(&IFileDataSet::GetFieldValue, "Name");
        e.Ok(&IFileDataSet::GetFieldValueW, "City");
        // Writing a field in Browse is refused with InvalidState, so values are set in the other
        // two states only.
        if (String(state) != "Browse") {
            e.Ok(&IFileDataSet::SetFieldValue, "Name", "Gus");
            e.Ok(&IFileDataSet::SetFieldValueW, "City", u"Bonn");
        }
        e.Ok(&IFileDataSet::GetRecordNo);
        e.Ok(&IFileDataSet::GetSourceRecordNo);
        e.Ok(&IFileDataSet::GetRecordCount);
        e.Ok(&IFileDataSet::IsFirstRecord);
        e.Ok(&IFileDataSet::IsLastRecord);
        e.Ok(&IFileDataSet::IsRecordChanged);
        e.Ok(&IFileDataSet::GetState);
        e.Ok(&IFileDataSet::SetDataReadOnly, false);
        e.Ok(&IFileDataSet::SetStartupOptionA, false);
        // The line is added in each pass but the filter is never switched on, so the view stays at
        // five records.
        e.Ok(&IFileDataSet::AddFilterLine, "Name > 'A'");
        e.Ok(&IFileDataSet::MoveFollowUp);
        EXPECT_THAT(log.Take(), ElementsAre());
        // The next state can start from Browse only. The callbacks of this Cancel come after the
        // check, and the next pass drops them.
        if (String(state) != "Browse") e.Ok(&IFileDataSet::Cancel);
    }
}

// Reading other records during an insert or edit moves the reading position away from the buffer
// but leaves the buffer alone. ResumeInsert moves it back, for an edit as well as for an insert.
TEST_P(FileDataSetTest, ResumeInsertKeepsEveryBufferedValueAfterAGridReadOtherRecords) {
    // An insert resumes at number 0, having no place in the view yet; an edit resumes at the
    // number of the record being edited.
    struct TCase {
        const char* What;
        bool Insert;
        Integer EditAt;          // record edited (Edit only)
        Integer ResumedRecordNo; // GetRecordNo after ResumeInsert
        std::vector<std::string> After;
    };
    const std::vector<TCase> cases = {
        {"Insert",
         true,
         0,
         0,
         {"S01/Ann/Oslo", "S02/Ben/Rome", "S03/Cid/Oslo", "S04/Dan/Rome", "S05/Eve/Oslo", "S09/Zoe/東京"}},
        {"Edit",
         false,
         2,
         2,
         {"S01/Ann/Oslo", "S02/Zoe/東京", "S03/Cid/Oslo", "S04/Dan/Rome", "S05/Eve/Oslo"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TEngine e;
        // What is part of the file name, so the two cases work on separate files.
        OpenStudents(e, AccessName(std::string(c.What) + ".XDB"), kFive);
        if (c.Insert) {
            e.Ok(&IFileDataSet::Insert);
            // Only the insert needs a key here. The edit buffer starts from the stored record and
            // so already holds S02.
            e.Ok(&IFileDataSet::SetFieldValue, "No", "S09");
        } else {
            e.Ok(&IFileDataSet::GoToRecord, c.EditAt);
            e.Ok(&IFileDataSet::Edit);
        }
        e.Ok(&IFileDataSet::SetFieldValue, "Name", "Zoe");
        e.Ok(&IFileDataSet::SetFieldValueW, "City", u"東京");

        // A grid paints its page: it reads the stored records, not the buffer.
        e.Ok(&IFileDataSet::GoToRecord, Integer{1});
        // StepNext on row 5 answers false and still moves on, to number 6. A caller that stops at
        // false is therefore past the last record, not on it.
        for (Integer row = 1; row <= 5; ++row) {
            EXPECT_EQ(e.RecordNo(), row);
            EXPECT_EQ(e.Value("No"), kFive[row - 1][0]);
            EXPECT_EQ(e.Value("Name"), kFive[row - 1][1]);
            EXPECT_EQ(e.Ok(&IFileDataSet::StepNext), row < 5);
        }
        EXPECT_EQ(e.RecordNo(), 6); // the end position
        EXPECT_EQ(e.Ok(&IFileDataSet::IsLastRecord), true);
        // The end position holds no record, so fields read as empty text there, not as an error.
        EXPECT_EQ(e.Value("No"), "");
        // The state tells about the edit in progress, not about the record being read, so it stays
        // the same while stored values are returned.
        EXPECT_EQ(e.State(), c.Insert ? "Insert" : "Edit");

        // The values read next come from the buffer again: Zoe, where the loop above read the
        // stored Ben for S02.
        EXPECT_EQ(e.Ok(&IFileDataSet::ResumeInsert), true);
        EXPECT_EQ(e.RecordNo(), c.ResumedRecordNo);
        EXPECT_EQ(e.Value("No"), c.Insert ? "S09" : "S02");
        EXPECT_EQ(e.Value("Name"), "Zoe");
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, "City"), Variant(u"東京"));
        // Post writes the buffer, whatever records were read in between. In the edit case S02
        // changes and the records that were painted keep their values.
        e.Ok(&IFileDataSet::Post);
        EXPECT_EQ(ReadView(e), c.After);
    }
}

// A refused Post must cost the user nothing typed: state, buffer and file stay as they were, and
// correcting the one bad field is enough for the next Post to succeed.
TEST_P(FileDataSetTest, ARefusedPostKeepsTheStateAndEveryValueAndPostsOnceCorrected) {
    // Field first gets Bad, which Post refuses, and then Good, which it accepts. The other two
    // fields stay valid throughout.
    struct TCase {
        const char* What;
        bool Insert; // else Edit of S03
        const char* Field;
        String Bad;
        String Good;
        Code Expected;
    };
    // The City cases fix the limit at six characters: seven are refused and six are accepted,
    // although those six take 18 bytes in UTF-8. A limit counted in bytes would refuse both.
    const std::vector<TCase> cases = {
        {"insert: a value longer than its field", true, "Name", "Alexandra", "Alex", Code::Constraint},
        {"insert: an empty key", true, "No", "", "S09", Code::Constraint},
        {"insert: a duplicate key", true, "No", "S02", "S09", Code::Constraint},
        {"insert: sizes count characters, not bytes", true, "City", "東京都千代田区", "東京都千代田",
         Code::Constraint},
        {"edit: a value longer than its field", false, "Name", "Alexandra", "Alex", Code::Constraint},
        {"edit: an empty key", false, "No", "", "S09", Code::Constraint},
        {"edit: a duplicate key", false, "No", "S01", "S09", Code::Constraint},
    };
    // The number gives each case its own file, since the texts in What hold colons and commas and
    // do not suit a file name.
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TEngine e;
        OpenStudents(e, AccessName("refused" + std::to_string(++n) + ".XDB"), kFive);
        TCallbackLog log;
        log.Attach(e);
        const String state = c.Insert ? "Insert" : "Edit";
        // A complete valid record, of which one value is replaced below, so a refusal can come
        // from that field alone. In the edit cases it also changes the key from S03 to S09.
        std::vector<std::pair<String, String>> values = {{"No", "S09"}, {"Name", "Ivy"}, {"City", "Lima"}};
        if (c.Insert) {
            e.Ok(&IFileDataSet::Insert);
        } else {
            e.Ok(&IFileDataSet::GoToRecord, Integer{3});
            e.Ok(&IFileDataSet::Edit);
        }
        for (auto& [field, value] : values) {
            // The bad value is stored back into the list so that the later comparison expects
            // exactly what was typed. SetFieldValue accepts it; lengths and keys are checked at
            // Post.
            if (field == c.Field) value = c.Bad;
            e.Ok(&IFileDataSet::SetFieldValue, field, value);
        }
        log.Take();

        const TStatus refused = e.Fails(&IFileDataSet::Post);
        EXPECT_EQ(refused.code(), c.Expected) << refused.Message();
        EXPECT_THAT(refused.Message(), HasSubstr(c.Field));
        // The controls were asked for their values before the check failed. No state or record
        // entry follows, so nothing told them that the edit had ended.
        EXPECT_THAT(log.Take(), ElementsAre("collect:" + state));
        EXPECT_EQ(e.State(), state);
        // The bad value is still in the buffer together with the good ones; a refusal neither
        // clears nor shortens it.
        for (const auto& [field, value] : values)
            EXPECT_EQ(e.Value(field), value) << field;
        EXPECT_EQ(e.Count(), 5);

        e.Ok(&IFileDataSet::SetFieldValue, c.Field, c.Good);
        e.Ok(&IFileDataSet::Post);
        EXPECT_EQ(e.State(), "Browse");
        // Only the insert adds a record. The edit rewrites S03 under the new key S09 and leaves
        // five.
        EXPECT_EQ(e.Count(), c.Insert ? 6 : 5);
        EXPECT_EQ(e.Value(c.Field), c.Good);
    }
}

// Name is not set before Post, so the stored Kim can have come from the callback alone. It shows
// that Post collects first and takes the buffer's values afterwards.
TEST_P(FileDataSetTest, ACollectCallbackWritesItsValuesIntoThePost) {
    TEngine e;
    OpenStudents(e, AccessName("collect.XDB"), kFive);
    // Writing a field is allowed while Post is running. The callback uses the interface method
    // directly, with its own result variable, and checks the returned status itself.
    e->SetOnCollectValues([&e] {
        // As an edit control does when the dataset asks for its text.
        Variant result;
        EXPECT_TRUE(e->SetFieldValue("Name", "Kim", result).ok());
    });
    e.Ok(&IFileDataSet::Insert);
    e.Ok(&IFileDataSet::SetFieldValue, "No", "S07");
    e.Ok(&IFileDataSet::Post);
    EXPECT_EQ(e.Value("No"), "S07");
    EXPECT_EQ(e.Value("Name"), "Kim");
}

// Record numbers run from 1 to the count, and one more position lies past the last record.
// Stepping reaches that end position, but GoToRecord does not.
TEST_P(FileDataSetTest, PositionsFollowStepsToTheEndAndBackAndIgnoreRecordsOutsideTheView) {
    TEngine e;
    const std::vector<std::vector<String>> many = NumberedStudents("R", 40);
    OpenStudents(e, AccessName("many.XDB"), many);
    EXPECT_EQ(e.Count(), 40);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsFirstRecord), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsLastRecord), false);

    // Forward over several read-ahead windows, then back over them.
    for (Integer i = 1; i <= 40; ++i) {
        EXPECT_EQ(e.RecordNo(), i);
        EXPECT_EQ(e.Value("No"), many[i - 1][0]);
        // The answer tells whether the new position holds a record. From record 40 it is false and
        // the position becomes 41.
        EXPECT_EQ(e.Ok(&IFileDataSet::StepNext), i < 40);
    }
    EXPECT_EQ(e.RecordNo(), 41);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsLastRecord), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsFirstRecord), false);
    EXPECT_EQ(e.Value("Name"), "");
    // A further step at the end changes nothing, so stepping too often does not add up and one
    // StepPrior is enough to come back to record 40.
    EXPECT_EQ(e.Ok(&IFileDataSet::StepNext), false);
    EXPECT_EQ(e.RecordNo(), 41);
    for (Integer i = 40; i >= 1; --i) {
        EXPECT_EQ(e.Ok(&IFileDataSet::StepPrior), true);
        EXPECT_EQ(e.RecordNo(), i);
        EXPECT_EQ(e.Value("No"), many[i - 1][0]);
    }
    // The start has no counterpart to the end position: a step back from record 1 is refused and
    // stays on record 1.
    EXPECT_EQ(e.Ok(&IFileDataSet::StepPrior), false);
    EXPECT_EQ(e.RecordNo(), 1);

    // Backwards from a jump into the middle reads the window before it.
    EXPECT_EQ(e.Ok(&IFileDataSet::GoToRecord, Integer{35}), true);
    // Twenty-five steps lead from 35 down to 10, and the checks after this loop count on the
    // position being 10.
    for (Integer i = 35; i > 10; --i) {
        EXPECT_EQ(e.RecordNo(), i);
        EXPECT_EQ(e.Value("No"), many[i - 1][0]);
        e.Ok(&IFileDataSet::StepPrior);
    }

    // Outside 1..count nothing moves.
    for (const Variant& outside : {Variant(Integer{0}), Variant(Integer{41}), Variant(Integer{-3})}) {
        // Number 41 is refused although StepNext can stand there. A refused jump answers false,
        // reports no error and keeps the old position.
        EXPECT_EQ(e.Ok(&IFileDataSet::GoToRecord, outside), false);
        EXPECT_EQ(e.RecordNo(), 10);
    }
    EXPECT_EQ(e.Ok(&IFileDataSet::GoToRecord, "12"), true); // a number as text is a number
    EXPECT_EQ(e.RecordNo(), 12);

    // Next and Prior from the end position land on the last record.
    e.Ok(&IFileDataSet::GoToRecord, Integer{40});
    e.Ok(&IFileDataSet::StepNext);
    e.Ok(&IFileDataSet::Prior);
    EXPECT_EQ(e.RecordNo(), 40);
    e.Ok(&IFileDataSet::First);
    EXPECT_EQ(e.RecordNo(), 1);
    e.Ok(&IFileDataSet::Last);
    EXPECT_EQ(e.RecordNo(), 40);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsLastRecord), true);
}

// What a grid of `rows` rows shows after a record change, read as the grid reads it: back from the current
// record to the page's top, down the page, and back to the current record. Answers the rows' "No" values;
// checks that the reading position ends on the current record again.
std::vector<std::string> FillPage(TEngine& e, int rows) {
    // The number and key are taken before the position moves, because the walk below leaves the
    // current record and the end of the function has to find it again.
    const Integer current = e.RecordNo();
    const String currentNo = e.Value("No");
    // This makes up to rows - 1 steps back. StepPrior stays on record 1, so near the start the
    // page is cut off at the top: from record 4 with ten rows, top is 1.
    for (int i = 1; i < rows; ++i)
        e.Ok(&IFileDataSet::StepPrior);
    const Integer top = e.RecordNo();
    e.Ok(&IFileDataSet::GoToRecord, top);
    std::vector<std::string> page;
    const Integer count = e.Count();
    // The second condition ends the page at the last record. With 75 records and top 66 it shows
    // 66 to 75, and the last StepNext leaves the position at 76.
    for (int i = 0; i < rows && top + i <= count; ++i) {
        page.push_back(e.Value("No"));
        EXPECT_EQ(e.RecordNo(), top + i);
        // The values of Name and City are thrown away; the calls are here because a grid reads
        // several fields of a row before it steps on.
        e.Value("Name");
        e.Ok(&IFileDataSet::GetFieldValueW, "City");
        e.Ok(&IFileDataSet::StepNext);
    }
    // Without this jump the position would stay behind the page's last row.
    e.Ok(&IFileDataSet::GoToRecord, current);
    EXPECT_EQ(e.RecordNo(), current);
    EXPECT_EQ(e.Value("No"), currentNo);
    return page;
}

// The rows a page starting at `top` (1-based) shows.
std::vector<std::string> Expected(const std::vector<std::string>& view, std::size_t top, std::size_t rows) {
    // Turns the 1-based record number into an index. With 75 keys, top 66 and ten rows, the range
    // runs from index 65 up to but not including 75.
    const std::size_t first = top - 1;
    return {view.begin() + static_cast<std::ptrdiff_t>(first),
            view.begin() + static_cast<std::ptrdiff_t>(std::min(view.size(), first + rows))};
}

// Each move is checked by the page a grid would draw, not by the current record alone. A wrong
// neighbour taken from a window read ahead or behind shows up even when the current record is
// right.
TEST_P(FileDataSetTest, AGridFillingItsPageAtEveryMoveReadsTheRightRecords) {
    TEngine e;
    std::vector<std::vector<String>> many;
    std::vector<std::string> keys;
    // Two digits keep text order and number order the same, R01 to R75, so keys[i - 1] is the key
    // of record i in ascending order.
    for (int i = 1; i <= 75; ++i) {
        char no[5];
        std::snprintf(no, sizeof no, "R%02d", i);
        many.push_back({no, "n" + std::to_string(i), ""});
        keys.push_back(no);
    }
    OpenStudents(e, AccessName("scroll.XDB"), many);
    constexpr int kRows = 10;
    // The current record is the page's bottom row once there are enough records above it: 12 gives
    // top 3, while 4 gives top 1. The lower bound is applied before the cast, so no negative
    // number becomes a huge unsigned one.
    auto top = [&](Integer current) { return static_cast<std::size_t>(std::max(1, current - kRows + 1)); };
    // The page is filled inside the record change callback, as a grid does it.
    std::vector<std::string> shown;
    // Filling the page moves the reading position inside a running move. The checks after each
    // move show that the engine is still on the record it moved to.
    e->SetOnRecordChange([&] { shown = FillPage(e, kRows); });

    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        // Both passes start on record 1: the first from opening the file, the second because a
        // change of order makes the first record current. The loop below can therefore expect 2
        // after its first Next.
        e.Ok(&IFileDataSet::SetOrderByDesc, descending);
        const std::vector<std::string> view =
            descending ? std::vector<std::string>(keys.rbegin(), keys.rend()) : keys;
        // Down the whole view with Next, then up again with Prior: the windows the engine reads ahead and
        // behind meet at different places of the page each time.
        for (Integer i = 2; i <= 75; ++i) {
            e.Ok(&IFileDataSet::Next);
            ASSERT_EQ(e.RecordNo(), i);
            ASSERT_EQ(shown, Expected(view, top(i), kRows)) << "after Next to " << i;
        }
        for (Integer i = 74; i >= 1; --i) {
            e.Ok(&IFileDataSet::Prior);
            ASSERT_EQ(e.RecordNo(), i);
            ASSERT_EQ(shown, Expected(view, top(i), kRows)) << "after Prior to " << i;
        }
        // Jumps, then a step on from each.
        for (const Integer to : {Integer{40}, Integer{3}, Integer{75}, Integer{58}, Integer{12}}) {
            // GoToRecord does not call back, so shown still holds an older page until Next fills
            // it.
            e.Ok(&IFileDataSet::GoToRecord, to);
            e.Ok(&IFileDataSet::Next);
            // From 75 there is no next record. Next stays there and reports it again, so at is 75
            // instead of 76 and the page is drawn once more.
            const Integer at = std::min<Integer>(to + 1, 75);
            ASSERT_EQ(e.RecordNo(), at);
            ASSERT_EQ(shown, Expected(view, top(at), kRows)) << "after GoToRecord " << to << " and Next";
            e.Ok(&IFileDataSet::Prior);
            // Counted from at and not from to: after the jump to 75, Prior leads to 74, whose page
            // starts at 65.
            ASSERT_EQ(shown, Expected(view, top(at - 1), kRows)) << "after GoToRecord " << to << " and Prior";
        }
        e.Ok(&IFileDataSet::Last);
        EXPECT_EQ(shown, Expected(view, top(75), kRows));
        e.Ok(&IFileDataSet::First);
        EXPECT_EQ(shown, Expected(view, 1, kRows));
    }
    // The callback refers to locals that are destroyed before the engine, which was declared
    // first. Taking it off here means the engine never holds a callback to variables that are
    // gone.
    e->SetOnRecordChange(nullptr);
}

// Without records the number is 0, both end tests answer true and fields read as empty. Reading
// and moving succeed; only Edit and Delete, which need a record, are refused.
TEST_P(FileDataSetTest, AnEmptyViewHasNoPositionAndTakesAnInsert) {
    TEngine e;
    OpenStudents(e, AccessName("empty.XDB"), {});
    TCallbackLog log;
    log.Attach(e);
    EXPECT_EQ(e.State(), "Browse");
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(e.RecordNo(), 0);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetSourceRecordNo), Integer{0});
    EXPECT_EQ(e.Ok(&IFileDataSet::IsFirstRecord), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsLastRecord), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValue, "Name"), Variant(""));
    EXPECT_EQ(e.Ok(&IFileDataSet::GetFieldValueW, "City"), Variant(u""));
    EXPECT_EQ(e.Ok(&IFileDataSet::StepNext), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::StepPrior), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::GoToRecord, Integer{1}), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsRecordChanged), false);
    e.Ok(&IFileDataSet::Next);
    // Next succeeds and reports even without a record, with number 0 and an empty key, so a grid
    // still hears that it has nothing to show.
    EXPECT_THAT(log.Take(), ElementsAre("record:Browse:0:"));
    // The state is Browse, which would permit both calls. What is lacking is a record, hence
    // NotFound and not InvalidState.
    EXPECT_EQ(e.Fails(&IFileDataSet::Edit).code(), Code::NotFound);
    EXPECT_EQ(e.Fails(&IFileDataSet::Delete).code(), Code::NotFound);
    EXPECT_THAT(log.Take(), ElementsAre());

    e.Ok(&IFileDataSet::Insert);
    e.Ok(&IFileDataSet::SetFieldValue, "No", "S01");
    e.Ok(&IFileDataSet::Post);
    EXPECT_THAT(log.Take(), ElementsAre("state:Insert", "record:Insert:0:", "collect:Insert", "state:Browse",
                                        "record:Browse:1:S01"));
    // A single record is the first and the last one at once.
    EXPECT_EQ(e.Ok(&IFileDataSet::IsFirstRecord), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsLastRecord), true);

    e.Ok(&IFileDataSet::Delete);
    // Deleting the only record leads back to number 0, just as after opening an empty file, and
    // the state stays Browse.
    EXPECT_THAT(log.Take(), ElementsAre("record:Browse:0:"));
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(e.RecordNo(), 0);
}

// A record has two numbers: its place in the filtered view and its place among all records of the
// file. Both are counted in the current order.
TEST_P(FileDataSetTest, FilterAndOrderGiveRecordAndSourceNumbers) {
    TEngine e;
    OpenStudents(e, AccessName("filter.XDB"),
                 {{"S01", "Ann", "Oslo"},
                  {"S02", "Ben", "Rome"},
                  {"S03", "Cid", "Oslo"},
                  {"S04", "Dan", "Rome"},
                  {"S05", "Eve", "Oslo"},
                  {"S06", "Fay", "Rome"}});
    e.Ok(&IFileDataSet::AddFilterLine, "City = 'Oslo'");

    struct TView {
        bool Filtered;
        bool Descending;
        std::vector<std::string> Rows; // "No@recordNo/sourceNo"
    };
    // In the filtered descending view S05 is record 1 but source 2, because S06 comes before it in
    // the file and is filtered out. Without a filter the two numbers are equal in either
    // direction.
    const std::vector<TView> views = {
        {true, false, {"S01@1/1", "S03@2/3", "S05@3/5"}},
        {true, true, {"S05@1/2", "S03@2/4", "S01@3/6"}},
        {false, true, {"S06@1/1", "S05@2/2", "S04@3/3", "S03@4/4", "S02@5/5", "S01@6/6"}},
        {false, false, {"S01@1/1", "S02@2/2", "S03@3/3", "S04@4/4", "S05@5/5", "S06@6/6"}},
    };
    for (const TView& view : views) {
        SCOPED_TRACE(std::string(view.Filtered ? "filtered" : "unfiltered") +
                     (view.Descending ? " desc" : ""));
        e.Ok(&IFileDataSet::SetFilterActive, view.Filtered);
        e.Ok(&IFileDataSet::SetOrderByDesc, view.Descending);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetFilterActive), view.Filtered);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetOrderByDesc), view.Descending);
        EXPECT_EQ(e.Count(), static_cast<Integer>(view.Rows.size()));
        std::vector<std::string> rows;
        // The test for the last record comes after the row is taken, so that the last row is
        // included. Next stays on the last record, so without the break the loop would not end.
        for (e.Ok(&IFileDataSet::First);; e.Ok(&IFileDataSet::Next)) {
            rows.push_back(e.Value("No") + "@" + std::to_string(e.RecordNo()) + "/" +
                           e.Ok(&IFileDataSet::GetSourceRecordNo).ToString());
            if (e.Ok(&IFileDataSet::IsLastRecord) == true) break;
        }
        EXPECT_EQ(rows, view.Rows);
    }

    // A filtered view takes GoToRecord by its own numbers.
    e.Ok(&IFileDataSet::SetFilterActive, true);
    // Number 2 of the view is S03, which is number 3 in the file.
    EXPECT_EQ(e.Ok(&IFileDataSet::GoToRecord, Integer{2}), true);
    EXPECT_EQ(e.Value("No"), "S03");
    // The file has six records but the view has three, so 4 lies outside it and the position stays
    // on S03.
    EXPECT_EQ(e.Ok(&IFileDataSet::GoToRecord, Integer{4}), false);
    EXPECT_EQ(e.Value("No"), "S03");

    // A record posted outside the filter is not in the view: the one after it in order is current.
    e.Ok(&IFileDataSet::Insert);
    // S04a sorts between S04 and S05. It is stored with City Rome, which the filter leaves out, so
    // the view keeps its three records and the current one is S05 at number 3.
    e.Ok(&IFileDataSet::SetFieldValue, "No", "S04a");
    e.Ok(&IFileDataSet::SetFieldValue, "City", "Rome");
    e.Ok(&IFileDataSet::Post);
    EXPECT_EQ(e.Count(), 3);
    EXPECT_EQ(e.Value("No"), "S05");
    EXPECT_EQ(e.RecordNo(), 3);

    // A record edited out of the filter leaves the view at once.
    e.Ok(&IFileDataSet::First);
    // The record is S01. After the Post it is still in the file but no longer matches, so S03
    // moves up to record 1 of two.
    e.Ok(&IFileDataSet::Edit);
    e.Ok(&IFileDataSet::SetFieldValue, "City", "Rome");
    e.Ok(&IFileDataSet::Post);
    EXPECT_EQ(e.Count(), 2);
    EXPECT_EQ(e.Value("No"), "S03");
    EXPECT_EQ(e.RecordNo(), 1);
    // The source number still counts S01 and S02, which come before S03 in the file whether or not
    // the filter shows them.
    EXPECT_EQ(e.Ok(&IFileDataSet::GetSourceRecordNo), Integer{3});
}

// An open engine knows its fields and checks a line as it is added. A closed one takes the line as
// it is, and the same mistake then stops Open.
TEST_P(FileDataSetTest, BadFilterLinesAreRefusedNamingThem) {
    TEngine e;
    OpenStudents(e, AccessName("badfilter.XDB"), kFive);
    // An unknown field, a missing operator, a quotation mark that is not closed, and no text at
    // all.
    for (const char* line : {"Town = 'Oslo'", "Name 'Ann'", "City = 'Oslo", ""}) {
        SCOPED_TRACE(line);
        const TStatus refused = e.Fails(&IFileDataSet::AddFilterLine, line);
        EXPECT_EQ(refused.code(), Code::InvalidArgument);
        EXPECT_THAT(refused.Message(), HasSubstr("'" + std::string(line) + "'"));
    }
    // Nothing bad was kept: the filter applies the good line only.
    e.Ok(&IFileDataSet::AddFilterLine, "Name LIKE '?a*'");
    // The pattern asks for one character, then an a, then anything. Of the five names only Dan has
    // an a in second place.
    e.Ok(&IFileDataSet::SetFilterActive, true);
    EXPECT_EQ(ReadView(e), (std::vector<std::string>{"S04/Dan/Rome"}));

    // While closed a line is kept as text and checked when the filter is applied at Open.
    e.Ok(&IFileDataSet::Close);
    e.Ok(&IFileDataSet::AddFilterLine, "Town = 'Oslo'");
    // The filter was switched on before Close and stays on, so Open applies the new line and meets
    // the unknown field. The failed Open leaves the engine closed.
    const TStatus refused = e.Fails(&IFileDataSet::Open);
    EXPECT_EQ(refused.code(), Code::InvalidArgument);
    EXPECT_THAT(refused.Message(), HasSubstr("Town = 'Oslo'"));
    EXPECT_EQ(e.Ok(&IFileDataSet::IsOpen), false);
    // Both lines go, the good one included, and the filter is switched off. The next Open
    // therefore succeeds and shows all five records.
    e.Ok(&IFileDataSet::ClearFilter);
    e.Ok(&IFileDataSet::Open);
    EXPECT_EQ(e.Count(), 5);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetFilterActive), false);
}

TEST_P(FileDataSetTest, ReadOnlyDataRefusesEveryChangeButReads) {
    TEngine e;
    OpenStudents(e, AccessName("readonly.XDB"), kFive);
    e.Ok(&IFileDataSet::Close);
    e.Ok(&IFileDataSet::SetDataReadOnly, true);
    e.Ok(&IFileDataSet::Open);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetDataReadOnly), true);
    TCallbackLog log;
    log.Attach(e);
    // Post would be refused in Browse anyway, but with a text that names Post. Getting the
    // read-only text instead shows that this check comes before the check of the state.
    for (auto op : {&IFileDataSet::Insert, &IFileDataSet::Edit, &IFileDataSet::Delete, &IFileDataSet::Post}) {
        const TStatus refused = e.Fails(op);
        EXPECT_EQ(refused.code(), Code::InvalidState);
        EXPECT_EQ(refused.Message(), "The data is read-only");
        EXPECT_EQ(e.State(), "Browse");
    }
    EXPECT_THAT(log.Take(), ElementsAre());
    e.Ok(&IFileDataSet::Last);
    EXPECT_EQ(e.Value("No"), "S05");

    // Made read-only while inserting: the Post is refused before anything is collected, the buffer stays.
    e.Ok(&IFileDataSet::SetDataReadOnly, false);
    e.Ok(&IFileDataSet::Insert);
    e.Ok(&IFileDataSet::SetFieldValue, "No", "S06");
    e.Ok(&IFileDataSet::SetDataReadOnly, true);
    log.Take();
    EXPECT_EQ(e.Fails(&IFileDataSet::Post).Message(), "The data is read-only");
    EXPECT_THAT(log.Take(), ElementsAre());
    EXPECT_EQ(e.State(), "Insert");
    EXPECT_EQ(e.Value("No"), "S06");
    // The refused Post kept state and buffer, so the same insert can be posted as soon as the data
    // is writable again.
    e.Ok(&IFileDataSet::SetDataReadOnly, false);
    e.Ok(&IFileDataSet::Post);
    EXPECT_EQ(e.Count(), 6);
}

TEST_P(FileDataSetTest, WrongArgumentsAndStatesAreRefusedWithoutEffect) {
    TEngine e;
    OpenStudents(e, AccessName("errors.XDB"), kFive);
    // Record 2 is chosen because an engine that was wrongly reset would stand on record 1, and the
    // checks after each case would notice it.
    e.Ok(&IFileDataSet::GoToRecord, Integer{2});

    // Call hands back the status of the refused operation. Says is a part of its message, not the
    // whole text.
    struct TCase {
        const char* What;
        std::function<TStatus(TEngine&)> Call;
        Code Expected;
        std::string Says;
    };
    // The path with two steps up has just one folder to leave, so it ends above the root of its
    // drive. The three fields have the indexes 0 to 2, so 3 is the first one outside. Names
    // compare by case, so no is not the field No.
    const std::vector<TCase> cases = {
        {"unknown field", [](TEngine& x) { return x.Fails(&IFileDataSet::GetFieldValue, "Nope"); },
         Code::NotFound, "Field 'Nope' does not exist"},
        {"unknown field (W)", [](TEngine& x) { return x.Fails(&IFileDataSet::GetFieldValueW, u"Nope"); },
         Code::NotFound, "Field 'Nope' does not exist"},
        {"unknown field size", [](TEngine& x) { return x.Fails(&IFileDataSet::GetFieldSize, "Nope"); },
         Code::NotFound, "Field 'Nope' does not exist"},
        {"field names compare exactly", [](TEngine& x) { return x.Fails(&IFileDataSet::IsKeyField, "no"); },
         Code::NotFound, "Field 'no' does not exist"},
        {"text where a record number is needed",
         [](TEngine& x) { return x.Fails(&IFileDataSet::GoToRecord, "third"); }, Code::InvalidArgument,
         "GoToRecord"},
        {"Null where a record number is needed",
         [](TEngine& x) { return x.Fails(&IFileDataSet::RefreshRecord, Variant::Null()); },
         Code::InvalidArgument, "RefreshRecord"},
        {"text where a flag is needed",
         [](TEngine& x) { return x.Fails(&IFileDataSet::SetStartupOptionA, "maybe"); }, Code::InvalidArgument,
         "SetStartupOptionA"},
        {"a stored file name that climbs out of its drive",
         [](TEngine& x) { return x.Fails(&IFileDataSet::SetAccessFile, "C:\\data\\..\\..\\x.XDB"); },
         Code::InvalidArgument, "SetAccessFile"},
        {"a register address that names no register",
         [](TEngine& x) { return x.Fails(&IFileDataSet::SetAccessFile, "postgresql://db.office/velmo"); },
         Code::InvalidArgument, std::string("SetAccessFile: ") + testing::kBadRegisterAddress},
        {"field index outside the fields",
         [](TEngine& x) { return x.Fails(&IFileDataSet::GetFieldName, Integer{3}); }, Code::InvalidArgument,
         "GetFieldName"},
        {"SetFieldValue in Browse",
         [](TEngine& x) { return x.Fails(&IFileDataSet::SetFieldValue, "Name", "X"); }, Code::InvalidState,
         "SetFieldValue"},
        {"Post in Browse", [](TEngine& x) { return x.Fails(&IFileDataSet::Post); }, Code::InvalidState,
         "Post"},
        {"AddField while open",
         [](TEngine& x) {
             return x.Fails(&IFileDataSet::AddField, "Extra", Integer{3}, false, true, false, false, nullptr,
                            "", "", "");
         },
         Code::InvalidState, "AddField"},
        {"LoadSchema while open", [](TEngine& x) { return x.Fails(&IFileDataSet::LoadSchema, "any.XDB"); },
         Code::InvalidState, "LoadSchema"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TStatus refused = c.Call(e);
        EXPECT_EQ(refused.code(), c.Expected) << refused.Message();
        EXPECT_THAT(refused.Message(), HasSubstr(c.Says));
        // All cases share one engine, so a refusal with an effect would fail here and could upset
        // the cases after it too.
        EXPECT_EQ(e.State(), "Browse");
        EXPECT_EQ(e.RecordNo(), 2);
        EXPECT_EQ(e.Value("No"), "S02");
    }
    // Open of an open engine is no change at all.
    TCallbackLog log;
    log.Attach(e);
    // It answers true and leaves the position at 2. A real reopening would have started at record
    // 1.
    EXPECT_EQ(e.Ok(&IFileDataSet::Open), true);
    EXPECT_THAT(log.Take(), ElementsAre());
    EXPECT_EQ(e.RecordNo(), 2);
    // The log is no longer needed; the remaining checks look at results and states.
    e->SetOnRecordChange(nullptr);
    e->SetOnStateChange(nullptr);
    e->SetOnCollectValues(nullptr);
    e->SetOnPageReset(nullptr);

    EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, "Nope"), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, "Name"), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::FieldExists, u"City"), true);

    // Moves are refused while a record is inserted or edited, and the buffer stays.
    for (auto start : {&IFileDataSet::Insert, &IFileDataSet::Edit}) {
        e.Ok(start);
        e.Ok(&IFileDataSet::SetFieldValue, "Name", "Hal");
        const String state = e.State();
        // Insert and Edit are in the list as well: an edit that is running has to be posted or
        // cancelled before another can start.
        for (auto move :
             {&IFileDataSet::First, &IFileDataSet::Prior, &IFileDataSet::Next, &IFileDataSet::Last,
              &IFileDataSet::Insert, &IFileDataSet::Edit, &IFileDataSet::Delete}) {
            EXPECT_EQ(e.Fails(move).code(), Code::InvalidState);
        }
        // A change of filter or order makes another record current, so it is refused during an
        // edit like any other move.
        EXPECT_EQ(e.Fails(&IFileDataSet::SetFilterActive, true).code(), Code::InvalidState);
        EXPECT_EQ(e.Fails(&IFileDataSet::SetOrderByDesc, true).code(), Code::InvalidState);
        EXPECT_EQ(e.State(), state);
        EXPECT_EQ(e.Value("Name"), "Hal");
        e.Ok(&IFileDataSet::Cancel);
    }
    // Hal was written to the buffer twice and cancelled twice, so the stored name of record 2 is
    // unchanged.
    EXPECT_EQ(e.Value("Name"), "Ben");

    // A closed engine answers what needs no file and refuses the rest.
    e.Ok(&IFileDataSet::Close);
    EXPECT_EQ(e.Fails(&IFileDataSet::GetRecordCount).code(), Code::InvalidState);
    EXPECT_EQ(e.Fails(&IFileDataSet::GetFieldValue, "Name").code(), Code::InvalidState);
    EXPECT_EQ(e.Fails(&IFileDataSet::First).code(), Code::InvalidState);
    // Closing a closed engine counts as success, so a caller need not ask IsOpen first.
    EXPECT_EQ(e.Ok(&IFileDataSet::Close), true);
    // This engine was never given an access file, so Open has nothing to open and says what is
    // lacking.
    TEngine fresh;
    const TStatus unnamed = fresh.Fails(&IFileDataSet::Open);
    EXPECT_EQ(unnamed.code(), Code::InvalidState);
    EXPECT_THAT(unnamed.Message(), HasSubstr("access file"));
}

// While a callback runs, the engine refuses further moves and keeps its own position. An exception
// from a callback comes out as a failed status of the call that led to it.
TEST_P(FileDataSetTest, CallbacksCannotStartAnotherMoveAndAThrowingCallbackLeavesAConsistentEngine) {
    TEngine e;
    OpenStudents(e, AccessName("reentry.XDB"), kFive);
    std::vector<Code> inner;
    // The calls go to the interface directly, because their refusals are expected; the codes are
    // gathered and checked after the move has finished.
    e->SetOnRecordChange([&] {
        Variant result;
        inner.push_back(e->Last(result).code());
        inner.push_back(e->Close(result).code());
        // Reading as a grid does is allowed, and the move's own position is kept afterwards.
        EXPECT_TRUE(e->GoToRecord(Integer{5}, result).ok());
    });
    e.Ok(&IFileDataSet::Next);
    EXPECT_THAT(inner, ElementsAre(Code::InvalidState, Code::InvalidState));
    // Next moved to 2 and the callback then read record 5. The engine goes back to the position of
    // the move when the callback returns.
    EXPECT_EQ(e.RecordNo(), 2);
    EXPECT_EQ(e.Ok(&IFileDataSet::IsOpen), true);

    e->SetOnRecordChange(nullptr);
    // The state is read inside the callback, and just the Cancel notice throws. The Edit below
    // therefore starts normally and the exception meets the engine halfway through its Cancel.
    e->SetOnStateChange([&] {
        Variant state;
        ASSERT_TRUE(e->GetState(state).ok());
        if (state.ToString() == "Cancel") throw std::runtime_error("the control is gone");
    });
    e.Ok(&IFileDataSet::Edit);
    // The call reports the failure, yet the cancel is carried through: the engine is in Browse on
    // the edited record, and the Next below works as usual.
    const TStatus cancelled = e.Fails(&IFileDataSet::Cancel);
    EXPECT_THAT(cancelled.Message(), HasSubstr("the control is gone"));
    EXPECT_EQ(e.State(), "Browse");
    EXPECT_EQ(e.RecordNo(), 2);
    e.Ok(&IFileDataSet::Next);
    EXPECT_EQ(e.RecordNo(), 3);

    // A failing collect callback refuses the Post: nothing is written, the insert goes on.
    e->SetOnStateChange(nullptr);
    // Values are collected before anything is written, so an exception at this point can still
    // stop the Post with the file untouched.
    e->SetOnCollectValues([] { throw std::runtime_error("cannot read the edit"); });
    e.Ok(&IFileDataSet::Insert);
    e.Ok(&IFileDataSet::SetFieldValue, "No", "S09");
    EXPECT_THAT(e.Fails(&IFileDataSet::Post).Message(), HasSubstr("cannot read the edit"));
    EXPECT_EQ(e.State(), "Insert");
    EXPECT_EQ(e.Value("No"), "S09");
    EXPECT_EQ(e.Count(), 5);
}

// These settings are made before a file is named. They have to last through the opening of the
// file further down.
TEST_P(FileDataSetTest, OptionsAndSettingsAreKept) {
    TEngine e;
    EXPECT_EQ(e.State(), "InActive");
    EXPECT_EQ(e.Ok(&IFileDataSet::IsOpen), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetAccessUser), Variant(""));
    e.Ok(&IFileDataSet::SetAccessUser, "Teacher");
    EXPECT_EQ(e.Ok(&IFileDataSet::GetAccessUser), Variant("Teacher"));
    EXPECT_EQ(e.Ok(&IFileDataSet::IsSingleRecordMode), false);
    e.Ok(&IFileDataSet::SetStartupOptionA, true);
    // SetStartupOptionA is what switches IsSingleRecordMode on.
    EXPECT_EQ(e.Ok(&IFileDataSet::IsSingleRecordMode), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetMoveFollowUpCount), Integer{0});
    // With no follow-ups waiting, the call still answers true.
    EXPECT_EQ(e.Ok(&IFileDataSet::MoveFollowUp), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetDataReadOnly), false);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetOrderByDesc), false);
    e.Ok(&IFileDataSet::SetOrderByDesc, true); // kept while closed, applied at Open
    e->SetDbMethods(nullptr);
    OpenStudents(e, AccessName("options.XDB"), kFive);
    // The descending order was set while closed. Open applied it, which makes S05 the first
    // record.
    EXPECT_EQ(e.Value("No"), "S05");
    EXPECT_EQ(e.Ok(&IFileDataSet::IsSingleRecordMode), true);
    EXPECT_EQ(e.Ok(&IFileDataSet::GetAccessUser), Variant("Teacher"));
}

// Every TEST_P above runs once for each store kind, so what it expects has to hold for all of
// them.
INSTANTIATE_TEST_SUITE_P(Stores, FileDataSetTest, StoreKinds(), StoreKindName);

// A plain TEST, outside the store kinds: it needs no file, only the class registration and the
// ids.
TEST(FileDataSetRuntimeTest, TheEngineIsCreatedThroughItsClassIdAndAnswersOnlyItsInterface) {
    // The runtime is started before the class is registered and an object created; the call at the
    // end is its counterpart.
    RuntimeInitialize();
    RegisterFileDataSetClass();
    RegisterFileDataSetClass(); // idempotent
    EXPECT_TRUE(IsClassRegistered(CLSID_FileDataSet));
    // The ids are fixed: stored forms and other modules name them.
    EXPECT_EQ(IFileDataSet::IID.ToString(), "{8C4A2F10-5B7E-4D93-A6C1-3E0F9B2D7A41}");
    // The two ids differ in their last digit only, so one is easily taken for the other.
    EXPECT_EQ(CLSID_FileDataSet.ToString(), "{8C4A2F10-5B7E-4D93-A6C1-3E0F9B2D7A42}");

    std::shared_ptr<IFileDataSet> ds = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
    ASSERT_NE(ds, nullptr);
    // The pointer comes back as void, so it has to be exactly the interface pointer for a caller
    // to cast it back.
    EXPECT_EQ(ds->QueryInterface(IFileDataSet::IID), static_cast<void*>(ds.get()));
    // The class id names the class and not an interface, so asking the object for it gives null.
    EXPECT_EQ(ds->QueryInterface(CLSID_FileDataSet), nullptr);
    Variant state;
    ASSERT_TRUE(ds->GetState(state).ok());
    EXPECT_EQ(state, Variant("InActive"));

    // Each creation is a separate object.
    std::shared_ptr<IFileDataSet> other = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
    EXPECT_NE(other.get(), ds.get());
    RuntimeUninitialize();
}

} // namespace
} // namespace velmo::testing
