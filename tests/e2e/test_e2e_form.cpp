// The end-to-end path on a real X server: a program's window found by its title, focused, clicked and
// typed into with real X11 key events (CJK included), photographed, and closed by a key. The program says
// what its edit holds (standard output on each change, a file on Enter and on closing).
#include "tests/e2e/e2e.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

using e2e::FileContents;

long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(E2EForm, TypedTextWithCjkReachesTheEditAndTheFormClosesByKey) {
    if (const std::string missing = e2e::MissingTools({"Xvfb", "xdotool", "import"}); !missing.empty())
        GTEST_SKIP() << missing;
    // The program is built with the sanitizers: its leak check ignores what the X11 side of Qt's libraries
    // keep (tests/e2e/lsan.supp). The test process read its own options at start, so this is the child's.
    setenv("LSAN_OPTIONS", "suppressions=" VELMO_LSAN_SUPPRESSIONS, 1);
    const std::string output = VELMO_E2E_OUTPUT_DIR "/e2e_form." + std::to_string(getpid()) + ".txt";
    const std::string screenshot = VELMO_E2E_OUTPUT_DIR "/e2e_form.png";
    std::remove(output.c_str());
    std::remove(screenshot.c_str());

    e2e::TXSession x;
    e2e::TProgram& program = x.Launch(VELMO_E2E_FORM_PROGRAM, {output});
    const std::string window = x.FindWindow("^Velmo E2E Form$");
    x.Activate(window);
    x.Click(window, 60, 25); // into the edit

    x.Type("abcx");
    x.Key("BackSpace");
    x.Type(" 學生");
    // The program shows each change as it happens.
    EXPECT_TRUE(
        e2e::WaitFor([&] { return program.Output().find("text: abc 學\n") != std::string::npos; }, 5000))
        << program.Output();
    x.Key("Return");
    EXPECT_TRUE(e2e::WaitFor([&] { return FileContents(output) == "abc 學生\n"; }, 10000))
        << FileContents(output);

    x.Key("Home");
    x.Type("> ");
    x.Key("Return");
    EXPECT_TRUE(e2e::WaitFor([&] { return FileContents(output) == "> abc 學生\n"; }, 10000))
        << FileContents(output);

    x.Screenshot(window, screenshot);
    EXPECT_GT(FileSize(screenshot), 0);

    x.Key("Escape");
    EXPECT_EQ(program.Wait(15000), 0);
    EXPECT_EQ(FileContents(output), "> abc 學生\n");
    std::remove(output.c_str());
}

} // namespace
} // namespace velmo
