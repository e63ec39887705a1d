// The demo program on a real X server: its main form appears as stored, it creates the student register
// on a fresh data folder, and a second start leaves the register's records as they were.
#include "tests/e2e/e2e.h"
#include "tests/e2e/register.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace velmo {
namespace {

using e2e::Records;

TEST(E2EDemo, TheMainFormAppearsAndTheRegisterIsCreatedOnceAndThenKept) {
    if (const std::string missing = e2e::MissingTools({"Xvfb", "xdotool", "import", "sqlite3"}); !missing.empty())
        GTEST_SKIP() << missing;
    setenv("LSAN_OPTIONS", "suppressions=" VELMO_LSAN_SUPPRESSIONS, 1);
    const std::filesystem::path home =
        std::filesystem::path(VELMO_E2E_OUTPUT_DIR) / ("demo-data-" + std::to_string(getpid()));
    std::filesystem::remove_all(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::filesystem::path file = home / "velmodb" / "C" / "Corbel" / "Brindle" / "學生基本資料.XDB";

    e2e::TXSession x;
    std::string firstRecords;
    {
        e2e::TProgram& demo = x.Launch(VELMO_DEMO_PROGRAM);
        const std::string window = x.FindWindow("^Form1$");
        const std::string geometry = x.Xdotool({"getwindowgeometry", window});
        EXPECT_NE(geometry.find("Geometry: 881x489"), std::string::npos) << geometry;
        EXPECT_NE(geometry.find("Position: 120,106"), std::string::npos) << geometry;
        x.Screenshot(window, VELMO_E2E_OUTPUT_DIR "/demo.png");
        // Without a window manager nothing asks the window to close; the program is ended instead. Each
        // post is committed when it returns, so the file is complete whenever the program stops.
        demo.Stop();
        ASSERT_TRUE(std::filesystem::exists(file));
        firstRecords = Records(file);
        EXPECT_GE(std::count(firstRecords.begin(), firstRecords.end(), '\n'), 30) << firstRecords;
        EXPECT_NE(firstRecords.find("|1110001|"), std::string::npos) << firstRecords;
    }
    {
        e2e::TProgram& demo = x.Launch(VELMO_DEMO_PROGRAM);
        x.FindWindow("^Form1$");
        demo.Stop();
        EXPECT_EQ(Records(file), firstRecords);
    }
    std::filesystem::remove_all(home);
}

} // namespace
} // namespace velmo
