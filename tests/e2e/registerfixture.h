// A fixture for end-to-end tests of the suite's programs on the student register: each test starts the
// program under its own X server on a fresh data folder (so on a fresh register of sixty students), reads
// what a window shows the way a user copies text (a triple click selects an edit's text; the PRIMARY
// selection holds it), answers message boxes with keys, and reads the file with the sqlite3 client.
#pragma once

#include "tests/e2e/e2e.h"
#include "tests/e2e/register.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo::e2e {

class RegisterProgramTest : public ::testing::Test {
protected:
    // Skips the test when a tool is missing; otherwise starts `program` on a fresh data folder named
    // after the test and waits for its window titled `title` (a regular expression), which it activates.
    void StartOnFreshRegister(const std::string& program, const std::string& title,
                              const std::vector<std::string>& env = {});
    // StartOnFreshRegister with the fault layer under the program's SQLite: `disk_` fills the disk.
    void StartOnFreshRegisterWithDiskFaults(const std::string& program, const std::string& title);
    // The same with `args` for the program, which need not make the register in the data folder (one on a
    // server, say), and `env` added to its environment (TXSession::Launch).
    void StartProgram(const std::string& program, const std::string& title, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});
    // Ends the programs (each post is committed when it returns, so the file is complete whenever a
    // program stops) and removes the data folder.
    void TearDown() override;

    // Starts a second copy of the program on the same data folder; answers its window once shown.
    std::string LaunchSecond(const std::string& program, const std::string& title);

    // Selects the text of the edit at (x, y) of `window` with a triple click and answers it (or what
    // went wrong, in parentheses). A click soon after another at the same place would count as its next
    // click, so one selection after another alternates between two points 12 pixels apart.
    std::string SelectText(const std::string& window, int x, int y);
    // Selects the text at (x, y) of the main window until it reads `expected` (up to 10 s); answers what
    // it read last.
    std::string WaitForSelectedText(int x, int y, const std::string& expected);

    // A visible window has the title; for an empty title, the program shows a window besides its main one.
    bool Shown(const std::string& title);
    // A visible window of the program (the first one started) other than its main window: a message box,
    // an open list. Empty when there is none.
    std::string OtherWindow();
    // Waits up to 20 s for OtherWindow; raises ESessionError when none appears.
    std::string WaitForOtherWindow();
    // Waits for a message box titled `title` (empty: the program's box without a title, which shows the
    // program's name but has none to search for), photographs it into `png` (its text cannot be
    // selected), presses `keys` in it, waits until it has gone and activates the main window again.
    void Answer(const std::string& title, const std::string& keys, const std::string& png = {});
    // Waits until `sql` prints `expected` (up to 10 s); answers what it printed last.
    std::string WaitForQuery(const std::string& sql, const std::string& expected);
    // The value of a column in the record at `index` (from 0) in key order, without the line end.
    std::string ValueInKeyOrder(const std::string& column, int index);
    // The first record's value of a column in key order, without the line end.
    std::string FirstValue(const std::string& column) { return ValueInKeyOrder(column, 0); }

    std::filesystem::path home_;
    std::filesystem::path file_;
    std::unique_ptr<TXSession> x_;
    std::unique_ptr<TDiskFaults> disk_; // with StartOnFreshRegisterWithDiskFaults
    TProgram* program_ = nullptr;
    std::string window_;

private:
    int selections_ = 0;
};

} // namespace velmo::e2e
