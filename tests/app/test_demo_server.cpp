// The demo and xdbtool on a register on a PostgreSQL server (label server; the test process's shared
// cluster): the sample register copied to the server and back unchanged, and the demo's form on a register
// named on its command line.
#include "app/Unit1.h"
#include "app/commandline.h"
#include "app/sampleregister.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"
#include "platform/ui/busywait.h"
#include "platform/ui/mask.h"
#include "tests/support/pgcluster.h"
#include "tests/support/programrun.h"
#include "tests/ui/uitest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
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

// Another program holds the register (a transaction on its state row, as psql's BEGIN; SELECT ... FOR
// UPDATE): the demo's Save waits no longer than the lock timeout, with the busy cursor shown, says the
// register is busy and keeps the typed value in its row; once the other program lets go, Save stores it,
// once.
TEST_F(DemoServerTest, ASaveWhileAnotherProgramHoldsTheRegisterSaysItIsBusyAndKeepsTheTypedValue) {
    const std::string students = Register("students");
    ASSERT_EQ(Xdbtool({"copy", SampleFile(), students}).code, 0);
    const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
    const std::string name = std::string("DemoServerTest.") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + " students";
    const std::string schema = cluster.RegisterSchema(name);
    const std::string column = "c" + cluster.Query("SELECT pos FROM " + schema + ".fields WHERE name = '班別'");
    const auto storedWithTheMark = [&] {
        return cluster.Query("SELECT count(*) FROM " + schema + ".records WHERE " + column + " LIKE '%甲%'");
    };
    ASSERT_EQ(storedWithTheMark(), "0");

    // A lock timeout of a second (the address's own setting) keeps the test short.
    TForm1 form(nullptr, students + "&options=-c%20lock_timeout%3D1s");
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    TVelmoDBGrid* grid = form.VelmoDBGrid1;
    TCustomGridCell* cell = grid->Columns()->Items(3)->AnyDataCell(0);
    uitest::ClickMouse(*cell, 10, 10);
    uitest::TypeText(*grid->CellEdit(), u"甲");
    ASSERT_EQ(form.VelmoDataSet1->GetState(), "Edit");

    uitest::TDialogRecorder dialogs;
    std::atomic<bool> waiting{true}, sawBusyCursor{false};
    std::thread watcher([&] {
        while (waiting) {
            if (BusyWaitShown()) sawBusyCursor = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    {
        const testsupport::PgRegisterLock other(cluster, name);
        uitest::ClickMouse(*form.VelmoDBNavigator1->Button(nbSave), 30, 14);
    }
    waiting = false;
    watcher.join();
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(WideToUtf8(dialogs.Requests()[0].Text), "The register is busy: another program is writing it; try again");
    EXPECT_TRUE(sawBusyCursor);
    EXPECT_EQ(form.VelmoDataSet1->GetState(), "Edit");
    EXPECT_NE(WideToUtf8(cell->WideCellText()).find("甲"), std::string::npos);
    EXPECT_EQ(storedWithTheMark(), "0");

    uitest::ClickMouse(*form.VelmoDBNavigator1->Button(nbSave), 30, 14);
    EXPECT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(form.VelmoDataSet1->GetState(), "Browse");
    EXPECT_EQ(storedWithTheMark(), "1");
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM " + schema + ".records"), "60");
}

} // namespace
} // namespace velmo
