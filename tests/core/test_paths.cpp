// Mapping stored file names to paths of this machine.
#include <gtest/gtest.h>

#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"

namespace velmo {
namespace {

// Gives every test a fixed root and clears it afterwards; a root left set would hide the default
// that DataRootTest checks.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { SetDataRoot("/data/root"); }
    void TearDown() override { SetDataRoot({}); }
};

TEST_F(PathsTest, DriveLetterPathsLieUnderTheDataRootAndOthersStayAsTheyAre) {
    struct Case {
        const char* stored;
        const char* mapped;
    };
    // The drive letter becomes an upper-case directory, either slash separates, and "." parts,
    // doubled separators and a trailing one disappear.
    const Case cases[] = {
        {"C:\\Corbel\\Brindle\\學生基本資料.XDB", "/data/root/C/Corbel/Brindle/學生基本資料.XDB"},
        {"d:/work/./file.SFD", "/data/root/D/work/file.SFD"},
        {"C:\\dir\\\\twice\\", "/data/root/C/dir/twice"},
        {"/tmp/students.XDB", "/tmp/students.XDB"},
        {"relative/file.XDB", "relative/file.XDB"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(MapDataPath(c.stored).string(), c.mapped);
    }
}

TEST_F(PathsTest, ANameThatClimbsOutOfItsDriveIsRefused) {
    // The first ".." cancels "data"; the second would leave the C directory, so the name is
    // refused.
    EXPECT_THROW(MapDataPath("C:\\data\\..\\..\\etc\\passwd"), EConvertError);
}

TEST_F(PathsTest, StoredNamesInALegacyCodePageBecomeUtf8Paths) {
    // The code page applies while this object lives, so the mapping must happen inside its scope.
    TAnsiCodePageScope big5("Big5");
    const String stored = String("C:\\") + "\xBE\xC7\xA5\xCD.XDB"; // 學生 in Big5
    EXPECT_EQ(MapDataPath(stored).string(), "/data/root/C/學生.XDB");
}

TEST(DataRootTest, DefaultsToTheUsersDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer from getenv; the pointer itself only tells
    // unset from set when restoring.
    std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/home/someone/.data", 1);
    EXPECT_EQ(DataRoot().string(), "/home/someone/.data/velmodb");
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace velmo
