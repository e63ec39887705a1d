// The demo and xdbtool on a register on a PostgreSQL server (label server; the test process's shared
// cluster): the sample register copied to the server and back unchanged, and the demo's form on a register
// named on its command line.
#include "app/Unit1.h"
#include "app/commandline.h"
#include "app/sampleregister.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"
#include "tests/support/pgcluster.h"
#include "tests/support/programrun.h"
#include "tests/ui/uitest.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef XDBTOOL_PATH
#error "XDBTOOL_PATH must name the built xdbtool binary (tests/app/CMakeLists.txt)"
#endif

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testsupport::TProgramRun;

class DemoServerTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (const std::string why = testsupport::PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
        root_ = fs::temp_directory_path() / ("velmo-demo-server-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        SetDataRoot(root_);
        Application->Initialize();
    }
    void TearDown() override {
        SetDataRoot({});
        std::error_code ec;
        fs::remove_all(root_, ec);
        UiTest::TearDown();
    }

    // A register of this test's own on the shared cluster.
    static std::string Register(const std::string& name) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return testsupport::SharedPgCluster().RegisterAddress(std::string("DemoServerTest.") + test->name() +
                                                              " " + name);
    }
    TProgramRun Xdbtool(const std::vector<std::string>& args) const {
        return testsupport::RunProgram(XDBTOOL_PATH, args, root_);
    }
    // What `xdbtool info` says of a store's fields and records, past the lines that name the store and its
    // kind.
    std::string FieldsAndCount(const std::string& name) const {
        const std::string info = Xdbtool({"info", name}).out;
        EXPECT_NE(info.find("fields:"), std::string::npos) << info;
        return info.substr(std::min(info.size(), info.find("fields:")));
    }
    // The sample register's file, made as the demo makes it on its first start.
    std::string SampleFile() const {
        EXPECT_TRUE(EnsureStudentRegister(kStudentRegisterFile));
        return MapDataPath(kStudentRegisterFile).string();
    }

    fs::path root_;
};

// File -> register -> file: the same definitions and the same export, byte for byte; a second copy into
// the register is refused and leaves it as it is; the register checks out.
TEST_F(DemoServerTest, TheSampleRegisterGoesToTheServerAndBackUnchanged) {
    const std::string file = SampleFile(), students = Register("students");
    const std::string back = (root_ / "back.XDB").string();
    const TProgramRun there = Xdbtool({"copy", file, students});
    ASSERT_EQ(there.code, 0) << there.err;
    EXPECT_NE(there.out.find("60 records copied"), std::string::npos) << there.out;
    const TProgramRun fro = Xdbtool({"copy", students, back});
    ASSERT_EQ(fro.code, 0) << fro.err;

    const fs::path sampleCsv = root_ / "sample.csv", backCsv = root_ / "back.csv";
    ASSERT_EQ(Xdbtool({"export", file, sampleCsv.string()}).code, 0);
    ASSERT_EQ(Xdbtool({"export", back, backCsv.string()}).code, 0);
    const std::string sample = testsupport::ReadWholeFile(sampleCsv);
    EXPECT_EQ(std::count(sample.begin(), sample.end(), '\n'), 61);
    EXPECT_EQ(testsupport::ReadWholeFile(backCsv), sample);
    EXPECT_EQ(Xdbtool({"export", students}).out, sample);
    EXPECT_EQ(FieldsAndCount(students), FieldsAndCount(file));
    EXPECT_EQ(FieldsAndCount(back), FieldsAndCount(file));

    const TProgramRun again = Xdbtool({"copy", back, students});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
    EXPECT_EQ(Xdbtool({"export", students}).out, sample);
    const TProgramRun check = Xdbtool({"check", students});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out, "ok\n");
}

// The register named on the command line is what the grid shows; the sample file is neither opened nor
// made for it, and a register that is not there stops the form with an error naming it.
TEST_F(DemoServerTest, TheDemoOpensTheRegisterNamedOnItsCommandLine) {
    const std::string students = Register("students");
    ASSERT_EQ(Xdbtool({"copy", SampleFile(), students}).code, 0);
    fs::remove_all(root_ / "C");

    const char* argv[] = {"velmodemo", students.c_str()};
    const TCommandLine line = ReadCommandLine(2, argv);
    ASSERT_EQ(line.Action, TCommandLine::TAction::Run);
    EXPECT_FALSE(EnsureStudentRegister(line.AccessName));
    TForm1 form(nullptr, line.AccessName);
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    EXPECT_TRUE(form.VelmoDataSet1->Active());
    EXPECT_EQ(form.VelmoDataSet1->GetRecordCount(), 60);
    const TCustomGridCell* first = form.VelmoDBGrid1->Columns()->Items(0)->AnyDataCell(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WideToAnsi(first->WideCellText()), "1110001");
    EXPECT_FALSE(fs::exists(MapDataPath(kStudentRegisterFile)));

    try {
        TForm1 missing(nullptr, Register("missing"));
        ADD_FAILURE() << "the form loaded";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("missing' on "), std::string::npos) << e.Message();
    }
}

} // namespace
} // namespace velmo
