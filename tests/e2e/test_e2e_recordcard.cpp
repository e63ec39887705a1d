// The record-card example on a real X server, driven only by the mouse on its navigator and the keyboard:
// each test starts it on a fresh student register. What the card shows is read the way a user reads an
// edit (a triple click selects its text, the PRIMARY selection holds it); what reached the file is read
// with the sqlite3 client.
#include "tests/e2e/registerfixture.h"
#ifdef VELMO_SERVER_STORE
#include "tests/support/pgcluster.h"
#endif

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmo {
namespace {

// Where the form's description (examples/recordcard/CardForm.json) puts things, in window coordinates
// (the window is the form's client area: no window manager draws a frame). The navigator lies at the top
// left: button i (First, Prior, Next, Last, Insert, Edit, Delete, Query, Post, Cancel) spans
// x = 2 + 60 i ... + 60 inside the bevels. The card's edits start at x = 12 + 80, one row of 34 pixels per
// field from y = 43 + 76, 26 high.
enum TNavButton { First, Prior, Next, Last, Insert, Edit, Delete, Query, Post, Cancel };
enum TCardField { Id, Sex, Grade, Class, Name, Address, Remark };

struct TPoint {
    int X;
    int Y;
};
TPoint ButtonCentre(TNavButton button) {
    return {2 + 60 * button + 30, 15};
}
// A point inside the field's edit, near its left end (so inside the narrow ones too).
TPoint EditPoint(TCardField field) {
    return {12 + 80 + 24, 43 + 76 + 34 * field + 13};
}

using e2e::Fields;
using e2e::Lines;
using e2e::Records;
using e2e::Sqlite;

class RecordCardE2E : public e2e::RegisterProgramTest {
protected:
    void SetUp() override { StartOnFreshRegister(VELMO_RECORDCARD_PROGRAM, "^Student Card$"); }

    void Click(TNavButton button) {
        const TPoint p = ButtonCentre(button);
        x_->Click(window_, p.X, p.Y);
    }
    void ClickInto(TCardField field) {
        const TPoint p = EditPoint(field);
        x_->Click(window_, p.X, p.Y);
    }
    // Waits until the field's edit, selected, shows `expected` (up to 5 s); answers what it showed last.
    std::string WaitForEditText(TCardField field, const std::string& expected) {
        const TPoint p = EditPoint(field);
        return WaitForSelectedText(p.X, p.Y, expected);
    }
    // Waits for the error box a refused operation shows, photographs it into `png` and answers OK.
    void AcknowledgeError(const std::string& png) { Answer("^Error$", "Return", png); }
};

// The card with the fault-injecting file layer under its SQLite, so that the test can fill the disk.
class RecordCardDiskE2E : public RecordCardE2E {
protected:
    void SetUp() override { StartOnFreshRegisterWithDiskFaults(VELMO_RECORDCARD_PROGRAM, "^Student Card$"); }
};

TEST_F(RecordCardE2E, NextShowsTheSecondStudentAndAnEditPostedThereChangesOnlyThatRecord) {
    const std::vector<std::string> before = Lines(Records(file_));
    ASSERT_EQ(before.size(), 60u);
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/recordcard.png");

    // The card opens on the first student in key order and moves to the second.
    EXPECT_EQ(WaitForEditText(Id, "1110001"), "1110001");
    Click(Next);
    EXPECT_EQ(WaitForEditText(Id, "1110002"), "1110002");
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/recordcard-next.png");

    Click(Edit);
    ClickInto(Remark);
    x_->Key("ctrl+a");
    x_->Type("moved up a grade");
    Click(Post);

    const std::string sql = "SELECT c6 FROM records WHERE c0 = '1110002'";
    EXPECT_EQ(WaitForQuery(sql, "moved up a grade\n"), "moved up a grade\n");
    const std::vector<std::string> after = Lines(Records(file_));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i == 1) continue;
        EXPECT_EQ(after[i], before[i]) << "record " << i + 1 << " in key order";
    }
    // The second record: the same record and fields but the remark, one version newer.
    std::vector<std::string> expected = Fields(before[1]);
    ASSERT_EQ(expected.size(), 9u) << before[1];
    EXPECT_EQ(expected[2], "1110002");
    expected[1] = std::to_string(std::stoi(expected[1]) + 1);
    expected[8] = "moved up a grade";
    EXPECT_EQ(Fields(after[1]), expected);
}

TEST_F(RecordCardE2E, InsertTypedIntoTheEditsAndPostedAddsTheStudentToTheFile) {
    Click(Insert);
    ClickInto(Id);
    // Tab walks the edits in field order; the combo boxes complete their single-character values.
    x_->Type("1150061");
    x_->Key("Tab");
    x_->Type("1");
    x_->Key("Tab");
    x_->Type("5");
    x_->Key("Tab");
    x_->Type("忠班");
    x_->Key("Tab");
    x_->Type("林小華");
    x_->Key("Tab");
    x_->Type("新竹市東區光明街7號");
    x_->Key("Tab");
    x_->Type("new pupil");
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/recordcard-insert.png");
    Click(Post);

    const std::string sql = "SELECT c0, c1, c2, c3, c4, c5, c6 FROM records WHERE c0 = '1150061'";
    const std::string expected = "1150061|1|5|忠班|林小華|新竹市東區光明街7號|new pupil\n";
    EXPECT_EQ(WaitForQuery(sql, expected), expected);
    EXPECT_EQ(Sqlite(file_, "SELECT count(*) FROM records"), "61\n");
    // The card stays on the student just added.
    EXPECT_EQ(WaitForEditText(Name, "林小華"), "林小華");
}

TEST_F(RecordCardE2E, AnEditCancelledLeavesTheFileUnchangedAndTheCardShowsTheStoredValues) {
    const std::string before = Records(file_);
    const std::string storedName = Sqlite(file_, "SELECT c4 FROM records ORDER BY sk LIMIT 1");
    ASSERT_FALSE(storedName.empty());
    const std::string name = storedName.substr(0, storedName.size() - 1);
    ASSERT_NE(name, "王大同");

    Click(Edit);
    ClickInto(Name);
    x_->Key("ctrl+a");
    x_->Type("王大同");
    ClickInto(Remark);
    x_->Type("cancelled");
    // The change is on the card, and not in the file.
    EXPECT_EQ(WaitForEditText(Name, "王大同"), "王大同");
    Click(Cancel);

    EXPECT_EQ(WaitForEditText(Name, name), name);
    EXPECT_EQ(Records(file_), before);
    // Still so once the card is back in "Browse" and moves on.
    Click(Next);
    EXPECT_EQ(WaitForEditText(Id, "1110002"), "1110002");
    EXPECT_EQ(Records(file_), before);
}

TEST_F(RecordCardE2E, DeleteAsksFirstAndOnlyYesRemovesTheStudent) {
    const std::string before = Records(file_);

    Click(Delete);
    Answer("^Confirm$", "n");
    EXPECT_EQ(Records(file_), before);
    EXPECT_EQ(WaitForEditText(Id, "1110001"), "1110001");

    Click(Delete);
    Answer("^Confirm$", "Return"); // Yes is the default answer
    EXPECT_EQ(WaitForQuery("SELECT count(*) FROM records", "59\n"), "59\n");
    EXPECT_EQ(Sqlite(file_, "SELECT count(*) FROM records WHERE c0 = '1110001'"), "0\n");
    // The card moves on to the student that is now first.
    EXPECT_EQ(WaitForEditText(Id, "1110002"), "1110002");
}


// The key of a stored student is never rewritten by a post, so its edit takes no text in "Browse" or
// "Edit": typed keys, Backspace, Delete, a middle-click paste and a cut leave it as it is.
TEST_F(RecordCardE2E, TheKeyOfAStoredStudentTakesNoTypingPastingOrCutting) {
    const std::string before = Records(file_);
    ASSERT_EQ(WaitForEditText(Id, "1110001"), "1110001");
    // Something in the PRIMARY selection to paste: the student's name.
    const std::string name = FirstValue("c4");
    ASSERT_EQ(WaitForEditText(Name, name), name);

    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "Edit" : "Browse");
        if (editing) Click(Edit);
        ClickInto(Id);
        x_->Key("End");
        x_->Type("99");
        x_->Key("BackSpace Home Delete");
        const TPoint p = EditPoint(Id);
        x_->Click(window_, p.X + 30, p.Y, 2);
        x_->Key("ctrl+a ctrl+x");
        EXPECT_EQ(WaitForEditText(Id, "1110001"), "1110001");
    }
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/recordcard-key.png");
    Click(Post);
    EXPECT_EQ(WaitForQuery("SELECT count(*) FROM records WHERE c0 = '1110001'", "1\n"), "1\n");
    EXPECT_EQ(Sqlite(file_, "SELECT count(*) FROM records"), "60\n");
    // The post kept every value of the student; only the version moved on.
    const std::vector<std::string> was = Lines(before);
    const std::vector<std::string> now = Lines(Records(file_));
    ASSERT_EQ(now.size(), was.size());
    std::vector<std::string> first = Fields(was[0]);
    first[1] = Fields(now[0])[1];
    EXPECT_EQ(Fields(now[0]), first);
}

// Keyboard only: the navigator's keys move, cancel and post, and the sex box shows what the code means.
TEST_F(RecordCardE2E, NavigatorKeysMoveCancelAndPost) {
    const std::string sex = FirstValue("c1");
    const std::string item = sex == "0" ? "0 - 男" : "1 - 女";
    EXPECT_EQ(WaitForEditText(Sex, item), item);
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/recordcard-keys.png");

    x_->Key("ctrl+Down");
    EXPECT_EQ(WaitForEditText(Id, "1110002"), "1110002");
    x_->Key("ctrl+End");
    EXPECT_EQ(WaitForEditText(Id, "1150060"), "1150060");
    x_->Key("ctrl+Home");
    EXPECT_EQ(WaitForEditText(Id, "1110001"), "1110001");

    // F2 edits, Esc cancels: the card shows the stored name again and the file is unchanged.
    const std::string before = Records(file_);
    const std::string name = FirstValue("c4");
    x_->Key("F2");
    ClickInto(Name);
    x_->Key("ctrl+a");
    x_->Type("王二");
    EXPECT_EQ(WaitForEditText(Name, "王二"), "王二");
    x_->Key("Escape");
    EXPECT_EQ(WaitForEditText(Name, name), name);
    EXPECT_EQ(Records(file_), before);

    // F2 again, and Ctrl+Enter posts.
    x_->Key("F2");
    ClickInto(Remark);
    x_->Key("ctrl+a");
    x_->Type("posted by keys");
    x_->Key("ctrl+Return");
    const std::string sql = "SELECT c6 FROM records WHERE c0 = '1110001'";
    EXPECT_EQ(WaitForQuery(sql, "posted by keys\n"), "posted by keys\n");
    // The sex code stays a code.
    EXPECT_EQ(FirstValue("c1"), sex);
}

// After a refused insert, what the card shows when Post is pressed again is what is stored: a cleared
// address stays empty.
TEST_F(RecordCardE2E, AfterARefusedInsertTheClearedAddressIsStoredEmpty) {
    Click(Insert);
    ClickInto(Id);
    x_->Type("1110001");
    ClickInto(Name);
    x_->Type("甲");
    ClickInto(Address);
    x_->Type("舊地址");
    Click(Post);
    // Refused ("A record with the key 學號 = 1110001 already exists"): nothing was added.
    AcknowledgeError(VELMO_E2E_OUTPUT_DIR "/recordcard-duplicate-key.png");
    EXPECT_EQ(Sqlite(file_, "SELECT count(*) FROM records"), "60\n");

    ClickInto(Address);
    x_->Key("ctrl+a BackSpace");
    ClickInto(Id);
    x_->Key("ctrl+a");
    x_->Type("1150099");
    Click(Post);
    const std::string sql = "SELECT c4, '[' || c5 || ']' FROM records WHERE c0 = '1150099'";
    EXPECT_EQ(WaitForQuery(sql, "甲|[]\n"), "甲|[]\n");
    EXPECT_EQ(Sqlite(file_, "SELECT count(*) FROM records"), "61\n");
}

// Two programs on one register: an edit posted while another program changed the record is refused;
// Cancel then shows the stored values, and the next edit starts from them and posts.
TEST_F(RecordCardE2E, AnEditRefusedForAnotherUsersChangeCancelsToTheStoredValues) {
    const std::string name = FirstValue("c4");
    Click(Edit);
    ClickInto(Name);
    x_->Key("ctrl+a");
    x_->Type("王二");

    // The second program opens on the same first student and changes its remark.
    const std::string second = LaunchSecond(VELMO_RECORDCARD_PROGRAM, "^Student Card$");
    x_->Activate(second);
    const TPoint edit = ButtonCentre(Edit);
    x_->Click(second, edit.X, edit.Y);
    const TPoint remark = EditPoint(Remark);
    x_->Click(second, remark.X, remark.Y);
    x_->Key("ctrl+a");
    x_->Type("changed elsewhere");
    const TPoint post = ButtonCentre(Post);
    x_->Click(second, post.X, post.Y);
    const std::string sql = "SELECT c4, c6 FROM records WHERE c0 = '1110001'";
    ASSERT_EQ(WaitForQuery(sql, name + "|changed elsewhere\n"), name + "|changed elsewhere\n");

    x_->Activate(window_);
    Click(Post);
    // Refused ("The record was changed by another user"): the file keeps the other program's change.
    AcknowledgeError(VELMO_E2E_OUTPUT_DIR "/recordcard-changed-elsewhere.png");
    EXPECT_EQ(Sqlite(file_, sql), name + "|changed elsewhere\n");
    Click(Cancel);
    EXPECT_EQ(WaitForEditText(Name, name), name);
    EXPECT_EQ(WaitForEditText(Remark, "changed elsewhere"), "changed elsewhere");

    Click(Edit);
    ClickInto(Name);
    x_->Key("ctrl+a");
    x_->Type("王二");
    Click(Post);
    EXPECT_EQ(WaitForQuery(sql, "王二|changed elsewhere\n"), "王二|changed elsewhere\n");
    EXPECT_FALSE(Shown("^Error$"));
}

#ifdef VELMO_SERVER_STORE

// The card on a register on a server (the test process's cluster), which another program holds in the
// middle of its Post.
class RecordCardServerE2E : public e2e::RegisterProgramTest {
protected:
    void SetUp() override {
        if (const std::string why = testsupport::PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
        const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
        const std::string name = std::string("RecordCardServerE2E.") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string address = cluster.RegisterAddress(name);
        ASSERT_EQ(std::system(("'" VELMO_XDBTOOL_PROGRAM "' generate '" + address + "' 5 >/dev/null").c_str()), 0);
        name_ = name;
        schema_ = cluster.RegisterSchema(name);
        // The default lock timeout (5 s): room for the input a test sends while the card waits.
        StartProgram(VELMO_RECORDCARD_PROGRAM, "^Student Card$", {address});
    }
    std::string Query(const std::string& sql) const { return testsupport::SharedPgCluster().Query(sql); }
    void Click(TNavButton button) {
        const TPoint p = ButtonCentre(button);
        x_->Click(window_, p.X, p.Y);
    }

    std::string name_, schema_;
};

// Post while another program holds the register: after the lock timeout the window says the register is
// busy, and the typed name stays for the next Post. That Post waits too, and succeeds when the other program
// lets go; the keys typed and the click on Next made while it waited are dropped, not replayed as a new edit
// and a move.
TEST_F(RecordCardServerE2E, APostUnderAnotherProgramsLockSaysBusyOrWaitsAndDropsTheInputOfTheWait) {
    const std::string first = "SELECT c4 FROM " + schema_ + ".records ORDER BY sk LIMIT 1";
    const std::string name = Query(first);
    const TPoint edit = EditPoint(Name);
    x_->Click(window_, edit.X, edit.Y);
    x_->Key("End");
    x_->Type("甲");
    {
        testsupport::PgRegisterLock other(testsupport::SharedPgCluster(), name_);
        Click(Post);
        Answer("^Error$", "Return", VELMO_E2E_OUTPUT_DIR "/recordcard-register-busy.png");
        EXPECT_EQ(Query(first), name);
        EXPECT_EQ(WaitForSelectedText(edit.X, edit.Y, name + "甲"), name + "甲");

        Click(Post);
        // While the card waits: keys into the name, and a click on Next. Then, once the card has waited
        // long enough to show that it waits, the other program commits.
        x_->Type("xyz");
        Click(Next);
        e2e::WaitFor([&] { return Query("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") == "1"; },
                     10000);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        other.Release();
    }
    e2e::WaitFor([&] { return Query(first) == name + "甲"; }, 10000);
    EXPECT_EQ(Query(first), name + "甲");
    EXPECT_EQ(Query("SELECT count(*) FROM " + schema_ + ".records"), "5");
    // The card still shows the first student, as posted, and no edit began.
    EXPECT_EQ(WaitForSelectedText(edit.X, edit.Y, name + "甲"), name + "甲");
    EXPECT_FALSE(Shown("^Error$"));
    Click(Cancel);
    EXPECT_EQ(WaitForSelectedText(edit.X, edit.Y, name + "甲"), name + "甲");
    EXPECT_EQ(Query(first), name + "甲");
}

#endif

// A post on a full disk: the error box, the typed remark still in its edit and nothing in the file; once
// there is room, Post stores it and the file checks clean.
TEST_F(RecordCardDiskE2E, APostOnAFullDiskSaysSoKeepsWhatWasTypedAndStoresItOnceThereIsRoom) {
    const std::string before = Records(file_);
    EXPECT_EQ(WaitForEditText(Id, "1110001"), "1110001");
    Click(Edit);
    ClickInto(Remark);
    x_->Key("ctrl+a");
    x_->Type("no room yet");

    disk_->Set("write ENOSPC .XDB");
    Click(Post);
    AcknowledgeError(VELMO_E2E_OUTPUT_DIR "/recordcard-disk-full.png");
    EXPECT_EQ(WaitForEditText(Remark, "no room yet"), "no room yet");
    EXPECT_EQ(Records(file_), before);

    disk_->Set("");
    Click(Post);
    const std::string sql = "SELECT c6 FROM records WHERE c0 = '1110001'";
    EXPECT_EQ(WaitForQuery(sql, "no room yet\n"), "no room yet\n");
    EXPECT_EQ(Lines(Records(file_)).size(), 60u);
    EXPECT_EQ(e2e::CommandOutput(std::string(VELMO_XDBTOOL_PROGRAM) + " check '" + file_.string() + "'"),
              "ok\n");
}

} // namespace
} // namespace velmo
