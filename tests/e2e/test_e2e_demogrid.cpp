// The demo's grid and navigator on a real X server, driven by the mouse and the keyboard: each test starts
// the demo on a fresh student register. A cell is read the way a user copies it: a click lays the shared
// editor over the cell (for the record of that row), a triple click selects its text, the PRIMARY selection
// holds it. Which row has the focus shows in its colour. What reached the file is read with sqlite3.
#include "tests/e2e/registerfixture.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velmo {
namespace {

using e2e::Lines;
using e2e::Sqlite;

// Where Form1 (app/Unit1.json) puts things, in window coordinates (no window manager draws a frame, so the
// window is the form's client area). The grid lies at (4, 8): column c starts kColumnLeft[c] inside it,
// data row r at 27 + 25 r, 25 high; ten rows and the titles make it 278 high. Its record bar runs down
// its right edge, 16 wide, with the line-down arrow at the bottom. The navigator lies at (28, 292): button
// i (First, Prior, Next, Last, Insert, Edit, Delete, Query, Post, Cancel) spans 60 from x = 2 + 60 i
// inside it.
enum TColumn { Id, Sex, Grade, Class, Name, Address, Remark };
enum TNavButton { First, Prior, Next, Last, Insert, Edit, Delete, Query, Post, Cancel };
constexpr int kGridLeft = 4;
constexpr int kGridTop = 8;
constexpr int kColumnLeft[] = {3, 67, 131, 195, 259, 399, 609};
// The widths of all but 備註, which runs past the grid's right edge.
constexpr int kColumnWidth[] = {64, 64, 64, 64, 140, 210};
constexpr int kRowTop = 27;
constexpr int kRowHeight = 25;
// The current row's colour (RecordFocusColor 15305571: red 99, green 139, blue 233).
const std::set<std::string> kFocusColour{"#638BE9"};

struct TPoint {
    int X;
    int Y;
};
int RowTop(int row) {
    return kGridTop + kRowTop + kRowHeight * row;
}
// A point inside the cell near its left end, clear of a pick list's arrow.
TPoint CellPoint(TColumn column, int row) {
    return {kGridLeft + kColumnLeft[column] + 8, RowTop(row) + 12};
}
TPoint ButtonCentre(TNavButton button) {
    return {28 + 2 + 60 * button + 30, 292 + 15};
}
TPoint LineDownArrow() {
    return {kGridLeft + 855 - 8, kGridTop + 278 - 8};
}
// The field a column shows, as sqlite3 names it.
std::string Field(TColumn column) {
    return "c" + std::to_string(static_cast<int>(column));
}

class DemoGridE2E : public e2e::RegisterProgramTest {
protected:
    void SetUp() override { StartOnFreshRegister(VELMO_DEMO_PROGRAM, "^Form1$"); }

    void Click(TNavButton button) { Click(window_, button); }
    void Click(const std::string& window, TNavButton button) {
        const TPoint p = ButtonCentre(button);
        x_->Click(window, p.X, p.Y);
    }
    void ClickCell(const std::string& window, TColumn column, int row) {
        const TPoint p = CellPoint(column, row);
        x_->Click(window, p.X, p.Y);
    }
    // Reads the cell (which makes its row's record the current one) until it shows `expected`, up to
    // 10 s; answers what it showed last.
    std::string WaitForCell(TColumn column, int row, const std::string& expected) {
        const TPoint p = CellPoint(column, row);
        return WaitForSelectedText(p.X, p.Y, expected);
    }
    // The colours inside a cell of the row where no text reaches: the right end of the 姓名 cell.
    std::set<std::string> RowColours(int row) {
        return x_->Colours(window_, kGridLeft + kColumnLeft[Name] + 110, RowTop(row) + 4, 26, 17);
    }
    // Waits until the row shows in the focus colour, up to 10 s.
    bool WaitForFocusRow(int row) {
        return e2e::WaitFor([&] { return RowColours(row) == kFocusColour; }, 10000);
    }
    // The row shown in the focus colour, or -1.
    int FocusRow() {
        for (int row = 0; row < 10; ++row)
            if (RowColours(row) == kFocusColour) return row;
        return -1;
    }
    // Whether the button's caption is drawn black (enabled) rather than grey.
    bool ButtonEnabled(TNavButton button) {
        const TPoint p = ButtonCentre(button);
        return x_->Colours(window_, p.X - 15, p.Y - 7, 30, 14).count("#000000") > 0;
    }
    // The stored value of a column in the record at `index` (from 0) in key order.
    std::string Stored(TColumn column, int index) { return ValueInKeyOrder(Field(column), index); }
    // The data file and its write-ahead log, byte for byte: a write changes one of them.
    std::string OnDisk() { return e2e::FileContents(file_) + e2e::FileContents(file_.string() + "-wal"); }
};

// The demo with the fault-injecting file layer under its SQLite, so that the test can fill the disk.
class DemoGridDiskE2E : public DemoGridE2E {
protected:
    void SetUp() override { StartOnFreshRegisterWithDiskFaults(VELMO_DEMO_PROGRAM, "^Form1$"); }
};

TEST_F(DemoGridE2E, WhenFirstShownTheGridShowsTheFirstTenStudentsInKeyOrderWhole) {
    // The tenth row is drawn to its foot (its cells are white where no text is), not cut by the grid.
    EXPECT_EQ(x_->Colours(window_, kGridLeft + kColumnLeft[Name] + 110, RowTop(9) + 21, 26, 3),
              (std::set<std::string>{"#FFFFFF"}));
    for (const int row : {0, 9}) {
        for (const TColumn column : {Id, Sex, Grade, Class, Name, Address}) {
            SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
            const std::string stored = Stored(column, row);
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(WaitForCell(column, row, stored), stored);
        }
    }
    EXPECT_TRUE(WaitForFocusRow(9));
    // Reading changed nothing: the register is still browsed.
    EXPECT_TRUE(e2e::WaitFor([&] { return ButtonEnabled(Insert) && !ButtonEnabled(Post); }, 10000));
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/demo-browse.png");
}

// From record 10 in the last row of the page showing records 1 to 10, Down and the navigator's Next move
// to record 11: the page shows 2 to 11 with the focus in the last row. The record bar's line-down arrow
// then moves on the same way.
TEST_F(DemoGridE2E, DownAndNextFromTheLastRowScrollThePageByOneRecord) {
    struct TCase {
        const char* move;
        std::function<void()> press;
    };
    const std::vector<TCase> cases{{"Down", [&] { x_->Key("Down"); }}, {"Next", [&] { Click(Next); }}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.move);
        Click(First);
        ASSERT_EQ(WaitForCell(Id, 0, Stored(Id, 0)), Stored(Id, 0));
        ASSERT_EQ(WaitForCell(Id, 9, Stored(Id, 9)), Stored(Id, 9));
        ASSERT_TRUE(WaitForFocusRow(9));

        // The focus shows in the last row before a click there could put it there.
        c.press();
        EXPECT_TRUE(WaitForFocusRow(9));
        EXPECT_NE(RowColours(8), kFocusColour);
        EXPECT_EQ(WaitForCell(Id, 9, Stored(Id, 10)), Stored(Id, 10));
        int top = 1;
        if (std::string(c.move) == "Next") {
            const TPoint arrow = LineDownArrow();
            x_->Click(window_, arrow.X, arrow.Y);
            EXPECT_TRUE(e2e::WaitFor(
                [&] { return RowColours(9) == kFocusColour && RowColours(8) != kFocusColour; }, 10000));
            EXPECT_EQ(WaitForCell(Id, 9, Stored(Id, 11)), Stored(Id, 11));
            top = 2;
        }
        EXPECT_EQ(WaitForCell(Id, 0, Stored(Id, top)), Stored(Id, top));
        EXPECT_EQ(WaitForCell(Name, 8, Stored(Name, top + 8)), Stored(Name, top + 8));
    }
}

// Insert keeps row 0 empty for the new student; values typed into it, 性別 chosen from its list and Enter
// pressed past the last column post it.
TEST_F(DemoGridE2E, AStudentTypedIntoTheNewRowIsPostedByEnterPastTheLastColumn) {
    Click(Insert);
    // Row 0 shows nothing but the focus colour; row 1 shows a student.
    ASSERT_TRUE(WaitForFocusRow(0));
    for (const TColumn column : {Sex, Grade, Class, Name, Address}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(x_->Colours(window_, kGridLeft + kColumnLeft[column] + 2, RowTop(0) + 2,
                              kColumnWidth[column] - 4, kRowHeight - 4),
                  kFocusColour);
    }
    EXPECT_GT(x_->Colours(window_, kGridLeft + kColumnLeft[Name] + 2, RowTop(1) + 2, 100, 21).size(), 2u);
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/demo-insert.png");

    x_->Type("1150061");
    x_->Key("Return");
    // 性別 offers its list at its arrow; the second entry is chosen.
    x_->Click(window_, kGridLeft + kColumnLeft[Sex] + kColumnWidth[Sex] - 8, RowTop(0) + 12);
    const std::string list = WaitForOtherWindow();
    x_->Screenshot("root", VELMO_E2E_OUTPUT_DIR "/demo-insert-list.png");
    int width = 0;
    int height = 0;
    const std::string geometry = x_->Xdotool({"getwindowgeometry", list});
    ASSERT_EQ(
        std::sscanf(geometry.substr(geometry.find("Geometry:")).c_str(), "Geometry: %dx%d", &width, &height),
        2)
        << geometry;
    x_->Click(list, 10, height * 3 / 4);
    ASSERT_TRUE(e2e::WaitFor([&] { return !Shown(""); }, 10000));
    EXPECT_EQ(WaitForCell(Sex, 0, "1"), "1") << "the code of \"1 - 女\"";
    x_->Key("Return");
    // A typed character opens 年級's list: the first Enter closes it on the value, the second moves on.
    x_->Type("5");
    WaitForOtherWindow();
    x_->Key("Return");
    ASSERT_TRUE(e2e::WaitFor([&] { return !Shown(""); }, 10000));
    x_->Key("Return");
    for (const char* value : {"忠班", "林小華", "新竹市東區光明街7號", "new pupil"}) {
        x_->Type(value);
        x_->Key("Return");
    }

    const std::string sql = "SELECT c0, c1, c2, c3, c4, c5, c6 FROM records WHERE c0 = '1150061'";
    const std::string expected = "1150061|1|5|忠班|林小華|新竹市東區光明街7號|new pupil\n";
    EXPECT_EQ(WaitForQuery(sql, expected), expected);
    EXPECT_EQ(Sqlite(file_, "SELECT count(*) FROM records"), "61\n");
    // Enter went on to the next row of the page, a student before the new last one: Last can be pressed.
    EXPECT_TRUE(e2e::WaitFor([&] { return ButtonEnabled(Last); }, 10000));
    // The page shows the new student, last in key order, in its last row.
    EXPECT_EQ(WaitForCell(Id, 9, "1150061"), "1150061");
    EXPECT_EQ(WaitForCell(Name, 9, "林小華"), "林小華");
}

// An insert cancelled with the navigator: the focus row shows the student the navigator's Edit then
// changes, and typing into it goes to that student.
TEST_F(DemoGridE2E, AfterAnInsertIsCancelledAnEditGoesToTheStudentTheFocusRowShows) {
    ClickCell(window_, Class, 4);
    Click(Insert);
    ASSERT_TRUE(WaitForFocusRow(0));
    Click(Cancel);
    int row = -1;
    ASSERT_TRUE(e2e::WaitFor([&] { return (row = FocusRow()) >= 0; }, 10000));
    Click(Edit);
    ClickCell(window_, Class, row);
    x_->Key("ctrl+a");
    x_->Type("甲班");
    Click(Post);
    EXPECT_EQ(WaitForQuery("SELECT count(*) FROM records WHERE c3 = '甲班'", "1\n"), "1\n");
    const std::vector<std::string> ids = Lines(Sqlite(file_, "SELECT c0 FROM records WHERE c3 = '甲班'"));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(WaitForCell(Id, row, ids[0]), ids[0]);
}

// Edit, a change and Up within the page: "Data is modified, Save this record ??". No cancels and leaves the
// file as it was, byte for byte; Yes posts the change.
TEST_F(DemoGridE2E, UpAfterAChangeAsksToSaveNoLeavesTheFileAndYesWritesIt) {
    const int row = 4;
    const std::string stored = Stored(Class, row);
    const std::string changed = stored == "仁班" ? "孝班" : "仁班";
    const std::string id = Stored(Id, row);
    const std::string sql = "SELECT c3 FROM records WHERE c0 = '" + id + "'";
    for (const char* answer : {"n", "y"}) {
        SCOPED_TRACE(answer);
        const std::string before = OnDisk();
        ASSERT_EQ(WaitForCell(Class, row, stored), stored);
        Click(Edit);
        x_->Key("ctrl+a");
        x_->Type(changed);
        EXPECT_EQ(WaitForCell(Class, row, changed), changed);
        if (answer == std::string("n")) x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/demo-edit.png");
        x_->Key("Up");
        Answer("^Confirm$", answer, VELMO_E2E_OUTPUT_DIR "/demo-save-question.png");
        // Up moved the focus to the row above in either case.
        EXPECT_TRUE(WaitForFocusRow(row - 1));
        if (answer == std::string("n")) {
            EXPECT_EQ(WaitForCell(Class, row, stored), stored);
            EXPECT_EQ(OnDisk(), before);
        } else {
            EXPECT_EQ(WaitForQuery(sql, changed + "\n"), changed + "\n");
            EXPECT_EQ(WaitForCell(Class, row, changed), changed);
        }
    }
}

// Typing into a Unicode cell and then clicking an ANSI cell of another row (and the other way round) asks
// before the row is left; what was typed is stored in the student of the row it was typed into. (The
// click moved the edit without a question, and the post wrote the clicked row's class, with what was
// typed there, into the first student.)
TEST_F(DemoGridE2E, WhatIsTypedIsStoredInTheStudentOfItsOwnRow) {
    const std::string name = Stored(Name, 2);
    const std::string sixthClass = Stored(Class, 5);
    const std::string thirdClass = Stored(Class, 2);
    const std::string thirdId = Stored(Id, 2);
    const std::string sixthId = Stored(Id, 5);
    ASSERT_EQ(WaitForCell(Name, 2, name), name);
    ClickCell(window_, Name, 2);
    x_->Key("End");
    x_->Type("Z");
    ClickCell(window_, Class, 5);
    Answer("^Confirm$", "y", VELMO_E2E_OUTPUT_DIR "/demo-click-save-question.png");
    EXPECT_EQ(WaitForQuery("SELECT c4 FROM records WHERE c0 = '" + thirdId + "'", name + "Z\n"), name + "Z\n");
    EXPECT_TRUE(WaitForFocusRow(5));
    x_->Key("End");
    x_->Type("Q");
    Click(Post);
    EXPECT_EQ(WaitForQuery("SELECT c3 FROM records WHERE c0 = '" + sixthId + "'", sixthClass + "Q\n"),
              sixthClass + "Q\n");
    EXPECT_EQ(Sqlite(file_, "SELECT c3, c4 FROM records WHERE c0 = '" + thirdId + "'"),
              thirdClass + "|" + name + "Z\n");
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/demo-typed-in-its-own-row.png");
}

// Two demos on one register: a change posted in one; typing into that student in the other shows the
// changed-record message, then the stored values, and the next typing edits without a second message.
TEST_F(DemoGridE2E, TypingIntoAStudentAnotherDemoChangedShowsTheMessageThenTheStoredValues) {
    const std::string address = Stored(Address, 0);
    ASSERT_EQ(WaitForCell(Address, 0, address), address);

    const std::string second = LaunchSecond(VELMO_DEMO_PROGRAM, "^Form1$");
    x_->Activate(second);
    ClickCell(second, Address, 0);
    x_->Type("2F");
    Click(second, Post);
    const std::string sql = "SELECT c5 FROM records WHERE c0 = '" + Stored(Id, 0) + "'";
    ASSERT_EQ(WaitForQuery(sql, address + "2F\n"), address + "2F\n");

    x_->Activate(window_);
    x_->Type("A");
    Answer("", "Return", VELMO_E2E_OUTPUT_DIR "/demo-changed-record.png");
    EXPECT_EQ(WaitForCell(Address, 0, address + "2F"), address + "2F");
    EXPECT_EQ(WaitForCell(Id, 0, Stored(Id, 0)), Stored(Id, 0));

    ClickCell(window_, Address, 0);
    x_->Type("AB");
    Click(Post);
    EXPECT_EQ(WaitForQuery(sql, address + "2FAB\n"), address + "2FAB\n");
    EXPECT_FALSE(Shown(""));
}

// A change posted on a full disk: the error box, the typed class still in its row and nothing in the file;
// once there is room, Post stores it and the file checks clean.
TEST_F(DemoGridDiskE2E, APostOnAFullDiskSaysSoKeepsWhatWasTypedAndStoresItOnceThereIsRoom) {
    const int row = 3;
    const std::string stored = Stored(Class, row);
    const std::string changed = stored == "仁班" ? "孝班" : "仁班";
    const std::string sql = "SELECT c3 FROM records WHERE c0 = '" + Stored(Id, row) + "'";
    const std::string before = e2e::Records(file_);
    ASSERT_EQ(WaitForCell(Class, row, stored), stored);
    Click(Edit);
    x_->Key("ctrl+a");
    x_->Type(changed);

    disk_->Set("write ENOSPC .XDB");
    Click(Post);
    Answer("^Error$", "Return", VELMO_E2E_OUTPUT_DIR "/demo-disk-full.png");
    EXPECT_EQ(WaitForCell(Class, row, changed), changed);
    EXPECT_TRUE(ButtonEnabled(Post)) << "the edit goes on";
    EXPECT_EQ(e2e::Records(file_), before);

    disk_->Set("");
    Click(Post);
    EXPECT_EQ(WaitForQuery(sql, changed + "\n"), changed + "\n");
    EXPECT_EQ(e2e::CommandOutput(std::string(VELMO_XDBTOOL_PROGRAM) + " check '" + file_.string() + "'"),
              "ok\n");
}

} // namespace
} // namespace velmo
