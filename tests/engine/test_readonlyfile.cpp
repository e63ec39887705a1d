// Files this process may not write: on read-only media (a tmpfs remounted read-only, which binds root
// too) and write-protected (mode 0444 in a folder of mode 0555, read by another user through xdbtool).
// They open for reading only: every record reads, every write is refused naming the file, a writer who
// may write the file is followed, and the file is left byte for byte as it was, with nothing beside it.
#include "engine/storeopen.h"
#include "filedataset_fixture.h"
#include "tests/support/programrun.h"
#include "tests/support/readonlyfolder.h"
#include "tests/support/statusassert.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef XDBTOOL_PATH
#error "XDBTOOL_PATH must name the built xdbtool binary (tests/engine/CMakeLists.txt)"
#endif

namespace velmo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::ReadWholeFile;
using testsupport::TReadOnlyFolder;
using Code = TStatus::Code;
namespace fs = std::filesystem;

const std::vector<std::vector<String>> kThree = {
    {"S01", "Ann", "Oslo"}, {"S02", "Ben", "Rome"}, {"S03", "Cid", "Oslo"}};
const std::vector<std::string> kThreeRows = {"S01/Ann/Oslo", "S02/Ben/Rome", "S03/Cid/Oslo"};
constexpr char kName[] = "students.XDB";

// The values of records, as "No/Name/City".
std::vector<std::string> Rows(const std::vector<TRecord>& records) {
    std::vector<std::string> rows;
    for (const TRecord& r : records)
        rows.push_back(r.Values.at(0) + "/" + r.Values.at(1) + "/" + r.Values.at(2));
    return rows;
}

std::vector<std::string> ReadAll(TRecordStore& store) {
    std::vector<TRecord> records;
    EXPECT_OK(store.ReadAt(1, 100, &records));
    return Rows(records);
}

class ReadOnlyFileTest : public FileDataSetFileTest {
protected:
    void SetUp() override {
        FileDataSetFileTest::SetUp();
        // Another user must reach the folders below it.
        fs::permissions(Folder(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    void TearDown() override {
        sealed_.reset();
        FileDataSetFileTest::TearDown();
    }

    // The three students' file, sealed in a folder of `kind`; skips the test when the machine cannot make
    // one (the caller returns when IsSkipped()).
    void MakeSealed(TReadOnlyFolder::TKind kind) {
        sealed_.reset();
        sealed_ = std::make_unique<TReadOnlyFolder>(Folder() / "sealed", kind);
        if (!sealed_->Unavailable().empty()) GTEST_SKIP() << sealed_->Unavailable();
        {
            TEngine owner;
            OpenStudents(owner, (sealed_->Writable() / kName).string(), kThree);
            owner.Ok(&IFileDataSet::Close);
        }
        bytes_ = ReadWholeFile(sealed_->Writable() / kName);
        if (!sealed_->Seal()) GTEST_SKIP() << sealed_->Unavailable();
    }

    fs::path File() const { return sealed_->ReadOnly() / kName; }

    // The file as it was sealed, with nothing beside it.
    void ExpectUntouched() const {
        EXPECT_EQ(ReadWholeFile(File()), bytes_) << "the file changed";
        for (const char* companion : kRecordFileCompanions)
            EXPECT_FALSE(fs::exists(File().string() + companion)) << companion << " left beside the file";
    }

    std::unique_ptr<TReadOnlyFolder> sealed_;
    std::string bytes_;
};

TEST_F(ReadOnlyFileTest, AFileOnReadOnlyMediaReadsEveryRecordAndRefusesEveryWrite) {
    MakeSealed(TReadOnlyFolder::Media);
    if (IsSkipped()) return;
    const std::string quoted = "'" + File().string() + "'";

    // The store.
    {
        std::unique_ptr<TRecordStore> store;
        bool readOnly = false;
        ASSERT_OK(OpenStore(File(), TOpenMode::AsAllowed, &store, &readOnly));
        EXPECT_TRUE(readOnly);
        EXPECT_EQ(store->Count(), 3);
        EXPECT_EQ(ReadAll(*store), kThreeRows);
        bool changed = true;
        ASSERT_OK(store->Sync(&changed));
        EXPECT_FALSE(changed);
        ASSERT_OK(store->SetFilter({{2, TFilterOp::Equal, "Oslo"}}));
        EXPECT_EQ(ReadAll(*store), (std::vector<std::string>{"S01/Ann/Oslo", "S03/Cid/Oslo"}));
        std::vector<std::string> problems;
        ASSERT_OK(store->CheckIntegrity(&problems));
        EXPECT_TRUE(problems.empty());

        std::vector<TRecord> first;
        ASSERT_OK(store->ReadAt(1, 1, &first));
        ASSERT_EQ(first.size(), 1u);
        const std::vector<std::string> values = {"S09", "Dan", "Kyiv"};
        const std::vector<std::pair<const char*, TStatus>> writes = {
            {"insert", store->Insert(values, nullptr)},
            {"update", store->Update(first[0], values, nullptr)},
            {"remove", store->Remove(first[0])},
            {"batch", store->Batch([] { return TStatus::OK(); })},
        };
        for (const auto& [what, refused] : writes) {
            SCOPED_TRACE(what);
            EXPECT_EQ(refused.code(), Code::InvalidState);
            EXPECT_EQ(refused.Message(), quoted + " is open for reading only");
        }
    }
    // Asked to write, it says which file cannot be written and why.
    {
        std::unique_ptr<TRecordStore> store;
        const TStatus refused = OpenStore(File(), TOpenMode::ReadWrite, &store);
        EXPECT_EQ(refused.code(), Code::InvalidState);
        EXPECT_THAT(refused.Message(), StartsWith(quoted + " cannot be written: "));
        EXPECT_EQ(store, nullptr);
    }
    std::vector<TFieldDef> fields;
    ASSERT_OK(ReadDefinitions(File(), &fields));
    EXPECT_EQ(fields.size(), 3u);

    // The engine object: read-only data, every change refused before anything is done.
    {
        TEngine e;
        e.Ok(&IFileDataSet::SetAccessFile, File().string());
        e.Ok(&IFileDataSet::Open);
        EXPECT_EQ(e.Ok(&IFileDataSet::GetDataReadOnly), true);
        EXPECT_EQ(ReadView(e), kThreeRows);
        for (auto op :
             {&IFileDataSet::Insert, &IFileDataSet::Edit, &IFileDataSet::Delete, &IFileDataSet::Post}) {
            const TStatus refused = e.Fails(op);
            EXPECT_EQ(refused.code(), Code::InvalidState);
            EXPECT_EQ(refused.Message(),
                      "The data is read-only: the file " + quoted + " is open for reading only");
        }
        EXPECT_EQ(e.State(), "Browse");
        e.Ok(&IFileDataSet::Last);
        EXPECT_EQ(e.Value("No"), "S03");
        e.Ok(&IFileDataSet::Close);
    }
    ExpectUntouched();
}

// The child: a user who may write the file, who starts writing after the reader opened it. Each step
// waits for a byte on the `go` pipe: open and insert S04, insert S05, close. Each insert is acknowledged
// on the `ack` pipe once it answered. Never returns; failures, and the parent closing `go` early, leave
// through the exit code.
[[noreturn]] void Writer(const fs::path& file, const int go[2], const int ack[2]) {
    close(go[1]);
    close(ack[0]);
    const int goFd = go[0], ackFd = ack[1];
    auto await = [&] {
        char c = 0;
        if (read(goFd, &c, 1) != 1) _exit(20);
    };
    await();
    std::unique_ptr<TRecordStore> store;
    if (!OpenStore(file, TOpenMode::ReadWrite, &store).ok()) _exit(11);
    for (const char* no : {"S04", "S05"}) {
        if (!store->Insert({no, "New", ""}, nullptr).ok()) _exit(12);
        if (write(ackFd, "k", 1) != 1) _exit(21);
        await();
    }
    store.reset();
    _exit(0);
}

// A reader of a file it cannot write opens it without the log SQLite would make beside it; a user who
// may write the file can start writing later, and the reader sees every commit after its next Sync.
TEST_F(ReadOnlyFileTest, AReaderFollowsAWriterWhoMayWriteTheFile) {
    MakeSealed(TReadOnlyFolder::Media);
    if (IsSkipped()) return;
    if (!sealed_->WritableAfterSeal())
        GTEST_SKIP() << "a writer beside a reader who may not write needs a second view of the folder (root)";
    int go[2], ack[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ack), 0);
    // Forked before the reader opens: no connection of ours may be open across fork.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Writer(sealed_->Writable() / kName, go, ack);
    close(go[0]);
    close(ack[1]);
    // However the test ends, the writer is told to stop (its pipe closes) and waited for.
    struct Reap {
        pid_t pid;
        int go, ack;
        int status = 0;
        ~Reap() {
            if (go >= 0) close(go);
            close(ack);
            if (pid > 0) waitpid(pid, &status, 0);
        }
    } reap{pid, go[1], ack[0]};
    auto step = [&](bool acknowledged) {
        ASSERT_EQ(write(reap.go, "g", 1), 1);
        char c = 0;
        if (acknowledged) {
            ASSERT_EQ(read(reap.ack, &c, 1), 1) << "the writer failed";
        }
    };

    std::unique_ptr<TRecordStore> reader;
    bool readOnly = false;
    ASSERT_OK(OpenStore(File(), TOpenMode::AsAllowed, &reader, &readOnly));
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(ReadAll(*reader), kThreeRows);

    std::vector<std::string> rows = kThreeRows;
    for (const char* no : {"S04", "S05"}) {
        SCOPED_TRACE(no);
        step(true);
        bool changed = false;
        ASSERT_OK(reader->Sync(&changed));
        EXPECT_TRUE(changed);
        rows.push_back(std::string(no) + "/New/");
        EXPECT_EQ(reader->Count(), static_cast<std::int64_t>(rows.size()));
        EXPECT_EQ(ReadAll(*reader), rows);
    }
    // The writer closes (its log goes into the file) and leaves.
    step(false);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reap.pid = 0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    ASSERT_OK(reader->Sync(nullptr));
    EXPECT_EQ(reader->Count(), 5);
    EXPECT_EQ(ReadAll(*reader), rows);
}

// xdbtool's reading commands on a file they may not write: on read-only media as this user, and of mode
// 0444 in a folder of mode 0555 as another user.
TEST_F(ReadOnlyFileTest, XdbToolInfoCheckAndExportReadAFileTheyMayNotWrite) {
    const fs::path out = Folder() / "out";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    struct Case {
        const char* what;
        TReadOnlyFolder::TKind kind;
        bool otherUser;
    };
    for (const Case& c : {Case{"read-only media", TReadOnlyFolder::Media, false},
                          Case{"write-protected, another user", TReadOnlyFolder::Permissions, true}}) {
        SCOPED_TRACE(c.what);
        MakeSealed(c.kind);
        if (IsSkipped()) return;
        auto run = [&](const std::vector<std::string>& args) {
            return c.otherUser ? testsupport::RunAsOtherUser(XDBTOOL_PATH, args, Folder())
                               : testsupport::RunProgram(XDBTOOL_PATH, args, Folder());
        };
        const auto info = run({"info", File().string()});
        EXPECT_EQ(info.code, 0) << info.err;
        EXPECT_THAT(info.out, HasSubstr("records: 3\n"));
        const auto check = run({"check", File().string()});
        EXPECT_EQ(check.code, 0) << check.err;
        EXPECT_THAT(check.out, HasSubstr("ok"));
        const fs::path csv = out / (std::string(c.otherUser ? "other" : "media") + ".csv");
        const auto exported = run({"export", File().string(), csv.string()});
        EXPECT_EQ(exported.code, 0) << exported.err;
        const std::string text = ReadWholeFile(csv);
        for (const char* no : {"S01", "S02", "S03"})
            EXPECT_THAT(text, HasSubstr(no));
        ExpectUntouched();
    }
}

} // namespace
} // namespace velmo::testing
