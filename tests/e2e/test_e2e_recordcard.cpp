// The record-card example on a real X server, driven only by the mouse on its navigator and the keyboard:
// each test starts it on a fresh student register. What the card shows is read the way a user reads an
// edit (a triple click selects its text, the PRIMARY selection holds it); what reached the file is read
// with the sqlite3 client.
#include "tests/e2e/e2e.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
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

// What the sqlite3 client prints for `sql` on `file` (rows of fields joined by '|').
std::string Sqlite(const std::filesystem::path& file, const std::string& sql) {
    return e2e::CommandOutput("sqlite3 '" + file.string() + "' \"" + sql + "\"");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of one row as sqlite3 prints it, empty ones included.
std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields(1);
    for (char c : row) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The records in key order: record id, version and the seven fields (engine/FORMAT.md).
std::string Records(const std::filesystem::path& file) {
    return Sqlite(file, "SELECT rid, ver, c0, c1, c2, c3, c4, c5, c6 FROM records ORDER BY sk");
}

class RecordCardE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::MissingTools({"Xvfb", "xdotool", "xclip", "import", "sqlite3"});
            !missing.empty())
            GTEST_SKIP() << missing;
        // The child's leak check ignores what the X11 side of Qt's libraries keep.
        setenv("LSAN_OPTIONS", "suppressions=" VELMO_LSAN_SUPPRESSIONS, 1);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        home_ = std::filesystem::path(VELMO_E2E_OUTPUT_DIR) /
                ("recordcard-data-" + test + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(home_);
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        file_ = home_ / "velmodb" / "C" / "Corbel" / "Brindle" / "學生基本資料.XDB";

        x_ = std::make_unique<e2e::TXSession>();
        program_ = &x_->Launch(VELMO_RECORDCARD_PROGRAM);
        window_ = x_->FindWindow("^Student Card$");
        x_->Activate(window_);
        // The program made the register before it showed its window.
        ASSERT_TRUE(std::filesystem::exists(file_));
    }

    void TearDown() override {
        // Without a window manager nothing asks the window to close; the program is ended instead. Each
        // post is committed when it returns, so the file is complete whenever the program stops.
        if (program_) program_->Stop();
        x_.reset();
        std::filesystem::remove_all(home_);
    }

    void Click(TNavButton button) {
        const TPoint p = ButtonCentre(button);
        x_->Click(window_, p.X, p.Y);
    }
    void ClickInto(TCardField field) {
        const TPoint p = EditPoint(field);
        x_->Click(window_, p.X, p.Y);
    }
    // Selects the whole text of the field's edit with a triple click, as a user does to copy it. A click
    // soon after another at the same place would count as its next click, so one selection after
    // another alternates between two points of the edit.
    void SelectText(TCardField field) {
        const TPoint p = EditPoint(field);
        const int x = p.X + (selections_++ % 2) * 12;
        // A step beside the point first: a synced move to where the pointer is already would not end.
        x_->Xdotool({"mousemove", "--window", window_, std::to_string(x + 1), std::to_string(p.Y), "mousemove",
                     "--sync", "--window", window_, std::to_string(x), std::to_string(p.Y), "click", "--repeat",
                     "3", "--delay", "60", "1"});
    }
    // Waits until the field's edit, selected, shows `expected` (up to 5 s); answers what it showed last.
    std::string WaitForEditText(TCardField field, const std::string& expected) {
        std::string shown;
        e2e::WaitFor(
            [&] {
                SelectText(field);
                try {
                    shown = x_->PrimarySelection();
                } catch (const e2e::ESessionError& error) {
                    shown = std::string("(no selection: ") + error.what() + ")";
                }
                return shown == expected;
            },
            5000);
        return shown;
    }
    // A visible window has the title.
    bool Shown(const std::string& title) {
        try {
            return !x_->Xdotool({"search", "--onlyvisible", "--name", title}).empty();
        } catch (const e2e::ESessionError&) {
            return false; // xdotool fails when it finds none
        }
    }
    // Waits until `sql` prints `expected` (up to 10 s); answers what it printed last.
    std::string WaitForQuery(const std::string& sql, const std::string& expected) {
        std::string printed;
        e2e::WaitFor([&] { return (printed = Sqlite(file_, sql)) == expected; }, 10000);
        return printed;
    }

    // Waits for the error box a refused operation shows, photographs it into `png` (its text cannot be
    // read back: a message box offers none to select), answers OK and waits until it has gone.
    void AcknowledgeError(const std::string& png) {
        const std::string box = x_->FindWindow("^Error$");
        x_->Screenshot(box, png);
        x_->Activate(box);
        x_->Key("Return");
        EXPECT_TRUE(e2e::WaitFor([&] { return !Shown("^Error$"); }, 5000));
        x_->Activate(window_);
    }
    // The first record's value of a field in key order, as sqlite3 prints it (without the line end).
    std::string FirstValue(const std::string& column) {
        const std::string value = Sqlite(file_, "SELECT " + column + " FROM records ORDER BY sk LIMIT 1");
        return value.empty() ? value : value.substr(0, value.size() - 1);
    }

    std::filesystem::path home_;
    std::filesystem::path file_;
    std::unique_ptr<e2e::TXSession> x_;
    e2e::TProgram* program_ = nullptr;
    std::string window_;
    int selections_ = 0;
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
    std::string box = x_->FindWindow("^Confirm$");
    x_->Activate(box);
    x_->Key("n");
    EXPECT_TRUE(e2e::WaitFor([&] { return !Shown("^Confirm$"); }, 5000));
    EXPECT_EQ(Records(file_), before);
    EXPECT_EQ(WaitForEditText(Id, "1110001"), "1110001");

    Click(Delete);
    box = x_->FindWindow("^Confirm$");
    x_->Activate(box);
    x_->Key("Return"); // Yes is the default answer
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
    x_->Launch(VELMO_RECORDCARD_PROGRAM);
    std::string second;
    ASSERT_TRUE(e2e::WaitFor(
        [&] {
            std::string found;
            try {
                found = x_->Xdotool({"search", "--onlyvisible", "--name", "^Student Card$"});
            } catch (const e2e::ESessionError&) {
                return false;
            }
            for (const std::string& id : Lines(found))
                if (id != window_) second = id;
            return !second.empty();
        },
        20000));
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

} // namespace
} // namespace velmo
