/*
 * Runs a test's program in an X session of its own and polls its windows and its record file until
 * they reach an expected state. StartProgram sets up the data folder, session, program and main
 * window that the other methods rely on, so it has to come first. The waits for selected text and
 * for queries return the last value they saw, so a failed comparison in the test shows what was
 * there.
 */
#include "tests/e2e/registerfixture.h"

#include <cstdlib>
#include <unistd.h>

namespace velmo::e2e {

void RegisterProgramTest::StartOnFreshRegister(const std::string& program, const std::string& title,
                                               const std::vector<std::string>& env) {
    // A skip inside StartProgram returns from that method only and leaves program_ null, hence the
    // test of program_ before the file is looked for.
    StartProgram(program, title, {}, env);
    // The program made the register before it showed its window.
    if (program_) {
        ASSERT_TRUE(std::filesystem::exists(file_));
    }
}

void RegisterProgramTest::StartOnFreshRegisterWithDiskFaults(const std::string& program, const std::string& title) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The fault layer has to exist before the program starts, because its settings reach the
    // program through the environment given at launch.
    disk_ = std::make_unique<TDiskFaults>(VELMO_FAULT_PRELOAD, std::string(VELMO_E2E_OUTPUT_DIR) + "/" +
                                                                   test->test_suite_name() + "-" + test->name() +
                                                                   "-" + std::to_string(getpid()) + ".faults");
    StartOnFreshRegister(program, title, disk_->Environment());
}

void RegisterProgramTest::StartProgram(const std::string& program, const std::string& title,
                                       const std::vector<std::string>& args,
                                       const std::vector<std::string>& env) {
    if (const std::string missing = MissingTools({"Xvfb", "xdotool", "xclip", "import", "sqlite3"});
        !missing.empty())
        GTEST_SKIP() << missing;
    // The child's leak check ignores what the X11 side of Qt's libraries keep.
    setenv("LSAN_OPTIONS", "suppressions=" VELMO_LSAN_SUPPRESSIONS, 1);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = std::filesystem::path(VELMO_E2E_OUTPUT_DIR) /
            (std::string(test->test_suite_name()) + "-" + test->name() + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(home_);
    // Set before the launch, so that the program puts its data under home_, where file_ expects
    // it.
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    file_ = home_ / "velmodb" / "C" / "Corbel" / "Brindle" / "學生基本資料.XDB";

    x_ = std::make_unique<TXSession>();
    program_ = &x_->Launch(program, args, env);
    window_ = x_->FindWindow(title);
    x_->Activate(window_);
}

void RegisterProgramTest::TearDown() {
    // After a skipped start the pointers are null and home_ is empty, so nothing is done here.
    // Otherwise the folder goes last, once the program that writes into it has been stopped.
    if (program_) program_->Stop();
    x_.reset();
    disk_.reset();
    if (!home_.empty()) std::filesystem::remove_all(home_);
}

std::string RegisterProgramTest::LaunchSecond(const std::string& program, const std::string& title) {
    x_->Launch(program);
    std::string second;
    WaitFor(
        [&] {
            std::string found;
            try {
                found = x_->Xdotool({"search", "--onlyvisible", "--name", title});
            } catch (const ESessionError&) {
                return false; // xdotool fails when it finds none
            }
            // Both copies can match the title, so the first one's window is told apart by its id.
            for (const std::string& id : Lines(found))
                if (id != window_) second = id;
            return !second.empty();
        },
        20000);
    if (second.empty()) throw ESessionError("the second program's window did not appear");
    return second;
}

std::string RegisterProgramTest::SelectText(const std::string& window, int x, int y) {
    // Successive calls with x = 100 click at 100, 112, 100 and so on, so the point 12 pixels to
    // the right must lie in the same edit.
    x += (selections_++ % 2) * 12;
    // A step beside the point first: a synced move to where the pointer is already would not end.
    x_->Xdotool({"mousemove", "--window", window, std::to_string(x + 1), std::to_string(y), "mousemove", "--sync",
                 "--window", window, std::to_string(x), std::to_string(y), "click", "--repeat", "3", "--delay",
                 "60", "1"});
    try {
        return x_->PrimarySelection();
    } catch (const ESessionError& error) {
        // The failure comes back as text, so WaitForSelectedText sees a mismatch and tries again
        // instead of ending on an exception.
        return std::string("(no selection: ") + error.what() + ")";
    }
}

std::string RegisterProgramTest::WaitForSelectedText(int x, int y, const std::string& expected) {
    std::string shown;
    WaitFor([&] { return (shown = SelectText(window_, x, y)) == expected; }, 10000);
    return shown;
}

bool RegisterProgramTest::Shown(const std::string& title) {
    if (title.empty()) return !OtherWindow().empty();
    try {
        return !x_->Xdotool({"search", "--onlyvisible", "--name", title}).empty();
    } catch (const ESessionError&) {
        return false; // xdotool fails when it finds none
    }
}

std::string RegisterProgramTest::OtherWindow() {
    std::string found;
    try {
        // Qt names each window's process (_NET_WM_PID).
        found = x_->Xdotool({"search", "--onlyvisible", "--pid", std::to_string(program_->Pid())});
    } catch (const ESessionError&) {
        return {}; // xdotool fails when it finds none
    }
    for (const std::string& id : Lines(found))
        if (id != window_) return id;
    return {};
}

std::string RegisterProgramTest::WaitForOtherWindow() {
    std::string other;
    WaitFor([&] { return !(other = OtherWindow()).empty(); }, 20000);
    if (other.empty()) throw ESessionError("the program showed no window besides its main one");
    return other;
}

void RegisterProgramTest::Answer(const std::string& title, const std::string& keys, const std::string& png) {
    const std::string box = title.empty() ? WaitForOtherWindow() : x_->FindWindow(title);
    if (!png.empty()) x_->Screenshot(box, png);
    x_->Activate(box);
    x_->Key(keys);
    // With an empty title, any further window of the program keeps this waiting. A timeout is
    // recorded without ending the method, so the main window is still activated.
    EXPECT_TRUE(WaitFor([&] { return !Shown(title); }, 5000)) << title << " is still shown";
    x_->Activate(window_);
}

std::string RegisterProgramTest::WaitForQuery(const std::string& sql, const std::string& expected) {
    std::string printed;
    WaitFor([&] { return (printed = Sqlite(file_, sql)) == expected; }, 10000);
    return printed;
}

std::string RegisterProgramTest::ValueInKeyOrder(const std::string& column, int index) {
    const std::string value = Sqlite(file_, "SELECT " + column + " FROM records ORDER BY sk LIMIT 1 OFFSET " +
                                                std::to_string(index));
    // Cuts the newline sqlite3 prints after the value: "1110001\n" becomes "1110001". An index
    // past the last record prints nothing and gives an empty string, as an empty value does.
    return value.empty() ? value : value.substr(0, value.size() - 1);
}

} // namespace velmo::e2e
