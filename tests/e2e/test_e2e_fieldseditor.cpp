// The fields editor program on a real X server, driven by the mouse and the keyboard as a developer uses
// it: three fields defined in the dialog become a new data file (read back with xdbtool), and a file
// clicked in the file list is handed back to the dataset (the program prints it).
#include "tests/e2e/e2e.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Where the form's description (fieldseditor/FdEditor.json) puts things, in window coordinates (the
// window is the form's client area: no window manager draws a frame). The field properties lie in Panel1,
// which starts at x = 184; the fields list's buttons in GroupBox3 at its left edge.
struct TPoint {
    int X;
    int Y;
};
constexpr int kPanel1 = 184;
constexpr TPoint kNameEdit{kPanel1 + 283 + 60, 72 + 10};
constexpr TPoint kSizeEdit{kPanel1 + 271 + 20, 146 + 10};
constexpr TPoint kKeyBox{kPanel1 + 309 + 8, 185 + 8};
constexpr TPoint kUnicodeBox{kPanel1 + 361 + 8, 219 + 8};
constexpr TPoint kAddButton{kPanel1 + 404 + 58, 256 + 19};
constexpr TPoint kCloseButton{kPanel1 + 345 + 35, 311 + 18};
constexpr TPoint kCreateButton{kPanel1 + 50 + 66, 312 + 16};
// GroupBox2 fills the bottom 197 pixels of GroupBox1 (inside its 2-pixel frame): its file list starts
// below the 30-pixel "File Type" group, and "Use Selected File To DataSet" lies at 12, 170 in it.
constexpr int kGroupBox2Top = 355 - 2 - 197;
constexpr TPoint kFirstFile{40, kGroupBox2Top + 30 + 10};
constexpr TPoint kUseFileButton{2 + 12 + 77, kGroupBox2Top + 170 + 12};

// What xdbtool prints for `arguments`.
std::string Xdbtool(const std::string& arguments) {
    return e2e::CommandOutput(std::string(VELMO_XDBTOOL_PROGRAM) + " " + arguments);
}

class FieldsEditorE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::MissingTools({"Xvfb", "xdotool", "import"}); !missing.empty())
            GTEST_SKIP() << missing;
        setenv("LSAN_OPTIONS", "suppressions=" VELMO_LSAN_SUPPRESSIONS, 1);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = fs::path(VELMO_E2E_OUTPUT_DIR) / ("fieldseditor-" + test + "-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
        x_ = std::make_unique<e2e::TXSession>();
    }

    void TearDown() override {
        if (program_) program_->Stop();
        x_.reset();
        if (!previous_.empty()) fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // Starts the program in the test's folder (its lists open the current directory), with `env` added to
    // its environment, and waits for the dialog.
    void Start(const std::vector<std::string>& env = {}) {
        previous_ = fs::current_path();
        fs::current_path(folder_);
        program_ = &x_->Launch(VELMO_FIELDSEDITOR_PROGRAM, {}, env);
        fs::current_path(previous_);
        previous_.clear();
        window_ = x_->FindWindow("^Fields Editor \\( VelmoDB Suit  V\\.1\\.2\\.1 \\)$");
        x_->Activate(window_);
    }

    void Click(TPoint p) { x_->Click(window_, p.X, p.Y); }
    // Replaces the text of the edit at `p` by typing.
    void TypeInto(TPoint p, const std::string& text) {
        Click(p);
        x_->Key("ctrl+a");
        x_->Type(text);
    }
    // The program's other visible window (a dialog or message box it shows over the editor, found by the
    // window class every window of the suite's programs has: a message box may have no title), waiting
    // for it up to 10 s; empty when none came.
    std::string OtherWindow() {
        std::string other;
        e2e::WaitFor(
            [&] {
                std::string found;
                try {
                    found = x_->Xdotool({"search", "--onlyvisible", "--class", "^velmo$"});
                } catch (const e2e::ESessionError&) {
                    return false; // none yet
                }
                for (std::size_t at = 0; at < found.size();) {
                    const std::size_t end = found.find('\n', at);
                    const std::string id = found.substr(at, end - at);
                    if (!id.empty() && id != window_) other = id;
                    at = end == std::string::npos ? found.size() : end + 1;
                }
                return !other.empty();
            },
            10000);
        return other;
    }
    // Create, and `file` typed into the save dialog it opens.
    void CreateAs(const fs::path& file) {
        Click(kCreateButton);
        const std::string save = OtherWindow();
        ASSERT_FALSE(save.empty()) << "no save dialog";
        x_->Activate(save);
        x_->Type(file.string(), 10);
        x_->Key("Return");
    }
    // Waits for the message box the program shows, photographs it into `png` and answers OK.
    void AnswerBox(const std::string& png) {
        const std::string box = OtherWindow();
        ASSERT_FALSE(box.empty()) << "no message box";
        x_->Screenshot(box, png);
        x_->Activate(box);
        x_->Key("Return");
        x_->Activate(window_);
    }
    // Waits for the program to end and answers what it printed.
    std::string Finish() {
        EXPECT_EQ(program_->Wait(10000), 0);
        const std::string printed = program_->Output();
        program_ = nullptr;
        return printed;
    }

    fs::path folder_;
    fs::path previous_;
    std::unique_ptr<e2e::TXSession> x_;
    e2e::TProgram* program_ = nullptr;
    std::string window_;
};

TEST_F(FieldsEditorE2E, ThreeFieldsDefinedInTheDialogBecomeANewDataFileWithOneStarRecord) {
    Start();
    TypeInto(kNameEdit, "StudentNo");
    TypeInto(kSizeEdit, "8");
    Click(kKeyBox);
    Click(kAddButton);
    TypeInto(kNameEdit, "姓名");
    TypeInto(kSizeEdit, "20");
    Click(kUnicodeBox);
    Click(kAddButton);
    TypeInto(kNameEdit, "Remark");
    TypeInto(kSizeEdit, "100");
    Click(kAddButton);
    x_->Screenshot(window_, VELMO_E2E_OUTPUT_DIR "/fieldseditor.png");

    const fs::path file = folder_ / "students.XDB";
    CreateAs(file);
    ASSERT_TRUE(e2e::WaitFor([&] { return fs::exists(file); }, 10000));
    AnswerBox(VELMO_E2E_OUTPUT_DIR "/fieldseditor-created.png");
    Click(kCloseButton);
    EXPECT_EQ(Finish(), "AccessFile=\nSchemaFileName=\n") << "Close hands nothing back";

    const std::string info = Xdbtool("info '" + file.string() + "'");
    EXPECT_NE(info.find("kind:    data file"), std::string::npos) << info;
    EXPECT_NE(info.find("fields:  3"), std::string::npos) << info;
    EXPECT_NE(info.find("records: 1"), std::string::npos) << info;
    for (const char* line :
         {"StudentNo  VARCHAR      8  yes  NOT NULL  no", "姓名       VARCHAR     20  no   NULL      yes",
          "Remark     VARCHAR    100  no   NULL      no"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    EXPECT_EQ(Xdbtool("export '" + file.string() + "'"), "StudentNo,姓名,Remark\r\n*,*,*\r\n");
}

// Create on a full disk: the error box and no file; once there is room, the same name is created.
TEST_F(FieldsEditorE2E, CreateOnAFullDiskSaysSoAndLeavesNoFileAndTheNameFree) {
    e2e::TDiskFaults disk(VELMO_FAULT_PRELOAD, (folder_ / "faults").string());
    disk.Set("write ENOSPC students.XDB");
    Start(disk.Environment());
    TypeInto(kNameEdit, "StudentNo");
    TypeInto(kSizeEdit, "8");
    Click(kAddButton);

    const fs::path file = folder_ / "students.XDB";
    CreateAs(file);
    AnswerBox(VELMO_E2E_OUTPUT_DIR "/fieldseditor-disk-full.png");
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().filename().string().find("students.XDB"), std::string::npos)
            << entry.path() << " is left after the refused create";

    disk.Set("");
    CreateAs(file);
    ASSERT_TRUE(e2e::WaitFor([&] { return fs::exists(file); }, 10000));
    AnswerBox(VELMO_E2E_OUTPUT_DIR "/fieldseditor-created-after-disk-full.png");
    Click(kCloseButton);
    Finish();
    EXPECT_EQ(Xdbtool("export '" + file.string() + "'"), "StudentNo\r\n*\r\n");
}

TEST_F(FieldsEditorE2E, AFileClickedInTheFileListIsHandedBackToTheDataset) {
    const fs::path file = folder_ / "register.XDB";
    ASSERT_EQ(
        std::system(
            (std::string(VELMO_XDBTOOL_PROGRAM) + " generate '" + file.string() + "' 3 >/dev/null").c_str()),
        0);
    Start();
    Click(kFirstFile);
    Click(kUseFileButton);
    EXPECT_EQ(Finish(), "AccessFile=" + file.string() + "\nSchemaFileName=\n");
}

} // namespace
} // namespace velmo
