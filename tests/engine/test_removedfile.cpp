// A record file removed, or renamed over by another program, while open: the next write and the next
// reporting move say "'<file>' was removed or replaced", nothing is written, neither into the file now
// at the path nor into the removed one, and a refused Post keeps what was typed.
#include "engine/storeopen.h"
#include "filedataset_fixture.h"
#include "tests/support/programrun.h"
#include "tests/support/statusassert.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmo::testing {
namespace {

using testsupport::ReadWholeFile;
using Code = TStatus::Code;
namespace fs = std::filesystem;

const std::vector<std::vector<String>> kThree = {
    {"S01", "Ann", "Oslo"}, {"S02", "Ben", "Rome"}, {"S03", "Cid", "Oslo"}};

// What another program does to the file while it is open: `other` is a record file of its own.
struct Removal {
    const char* what;
    std::function<void(const fs::path& file, const fs::path& other)> act;
    bool replaced; // a file lies at the path afterwards: `other`
};

const std::vector<Removal> kRemovals = {
    {"removed", [](const fs::path& file, const fs::path&) { fs::remove(file); }, false},
    {"renamed over", [](const fs::path& file, const fs::path& other) { fs::rename(other, file); }, true},
};

class RemovedFileTest : public FileDataSetFileTest {
protected:
    // The three students' file, and another program's record file of one record; both closed.
    void MakeFiles() {
        for (const fs::path& p : {File(), Other()}) {
            std::error_code ec;
            fs::remove(p, ec);
        }
        TEngine owner, other;
        OpenStudents(owner, File().string(), kThree);
        OpenStudents(other, Other().string(), {{"X01", "Xen", "Oslo"}});
        owner.Ok(&IFileDataSet::Close);
        other.Ok(&IFileDataSet::Close);
        otherBytes_ = ReadWholeFile(Other());
    }

    fs::path File() const { return Folder() / "students.XDB"; }
    fs::path Other() const { return Folder() / "other.XDB"; }
    std::string Message() const { return "'" + File().string() + "' was removed or replaced"; }

    // After every connection closed: the file at the path is the other program's, as it put it there, and
    // reads as it did; or there is none. The log this process's connection left at the path (SQLite does
    // not remove a moved file's) holds nothing.
    void ExpectPathUntouched(const Removal& removal) const {
        std::error_code ec;
        const std::uintmax_t logSize = fs::file_size(File().string() + "-wal", ec);
        EXPECT_TRUE(ec || logSize == 0) << "a log of " << logSize << " bytes is left at the path";
        if (!removal.replaced) {
            EXPECT_FALSE(fs::exists(File()));
            return;
        }
        EXPECT_EQ(ReadWholeFile(File()), otherBytes_) << "the file now at the path changed";
        std::unique_ptr<TRecordStore> now;
        ASSERT_OK(OpenStore(File(), TOpenMode::ReadOnly, &now));
        std::vector<TRecord> records;
        ASSERT_OK(now->ReadAt(1, 10, &records));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Values.at(0), "X01");
    }

    std::string otherBytes_;
};

TEST_F(RemovedFileTest, TheStoreRefusesEveryWriteAndSyncAndWritesNothing) {
    for (const Removal& removal : kRemovals) {
        SCOPED_TRACE(removal.what);
        MakeFiles();
        std::unique_ptr<TRecordStore> store;
        ASSERT_OK(OpenStore(File(), TOpenMode::ReadWrite, &store));
        std::vector<TRecord> first;
        ASSERT_OK(store->ReadAt(1, 1, &first));
        ASSERT_EQ(first.size(), 1u);
        // Acknowledged before the removal, and so far only in the log beside the path.
        ASSERT_OK(store->Insert({"S04", "Eve", "Bern"}, nullptr));
        // The removed file stays reachable through this descriptor, to look at afterwards.
        const int removedFd = ::open(File().c_str(), O_RDONLY);
        ASSERT_GE(removedFd, 0);

        removal.act(File(), Other());
        const std::vector<std::string> values = {"S09", "Dan", "Kyiv"};
        bool changed = false;
        const std::vector<std::pair<const char*, TStatus>> refused = {
            {"insert", store->Insert(values, nullptr)},
            {"update", store->Update(first[0], values, nullptr)},
            {"remove", store->Remove(first[0])},
            {"batch", store->Batch([&] { return store->Insert(values, nullptr); })},
            {"sync", store->Sync(&changed)},
        };
        for (const auto& [what, st] : refused) {
            SCOPED_TRACE(what);
            EXPECT_EQ(st.code(), Code::IOError);
            EXPECT_EQ(st.Message(), Message());
        }
        store.reset();
        ExpectPathUntouched(removal);

        // The removed file holds what was committed to it, the insert before the removal too, and
        // nothing refused after it.
        const fs::path copy = Folder() / "removed-copy.XDB";
        fs::remove(copy);
        fs::copy_file("/proc/self/fd/" + std::to_string(removedFd), copy);
        ::close(removedFd);
        std::unique_ptr<TRecordStore> removed;
        ASSERT_OK(OpenStore(copy, TOpenMode::ReadOnly, &removed));
        std::vector<TRecord> records;
        ASSERT_OK(removed->ReadAt(1, 10, &records));
        std::vector<std::string> keys;
        for (const TRecord& r : records)
            keys.push_back(r.Values.at(0));
        EXPECT_EQ(keys, (std::vector<std::string>{"S01", "S02", "S03", "S04"}));
    }
}

// Through the engine object: a Post refused stays in its state with the values typed; the reporting
// moves say it too.
TEST_F(RemovedFileTest, APostAndAMoveReportItAndThePostKeepsTheTypedValues) {
    for (const Removal& removal : kRemovals) {
        SCOPED_TRACE(removal.what);
        MakeFiles();
        TEngine editor, inserter, browser;
        for (TEngine* e : {&editor, &inserter, &browser}) {
            e->Ok(&IFileDataSet::SetAccessFile, File().string());
            e->Ok(&IFileDataSet::Open);
        }
        editor.Ok(&IFileDataSet::Edit);
        editor.Ok(&IFileDataSet::SetFieldValue, Variant(String("Name")), Variant(String("Edited")));
        inserter.Ok(&IFileDataSet::Insert);
        inserter.Ok(&IFileDataSet::SetFieldValue, Variant(String("No")), Variant(String("S09")));
        inserter.Ok(&IFileDataSet::SetFieldValue, Variant(String("Name")), Variant(String("Dan")));

        removal.act(File(), Other());
        EXPECT_EQ(editor.Fails(&IFileDataSet::Post).Message(), Message());
        EXPECT_EQ(editor.State(), "Edit");
        EXPECT_EQ(editor.Value("Name"), "Edited");
        EXPECT_EQ(inserter.Fails(&IFileDataSet::Post).Message(), Message());
        EXPECT_EQ(inserter.State(), "Insert");
        EXPECT_EQ(inserter.Value("No"), "S09");
        EXPECT_EQ(inserter.Value("Name"), "Dan");
        // A run of moves looks at the file now and then (store.h): polled, the first that looks says it,
        // and every move after it.
        TStatus moved;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; moved.ok() && std::chrono::steady_clock::now() < deadline; ++i) {
            Variant result;
            moved = i % 2 ? browser->Last(result) : browser->First(result);
        }
        EXPECT_EQ(moved.Message(), Message());
        for (auto move :
             {&IFileDataSet::Next, &IFileDataSet::Prior, &IFileDataSet::First, &IFileDataSet::Last})
            EXPECT_EQ(browser.Fails(move).Message(), Message());
        // Closing needs no file: it writes nothing.
        for (TEngine* e : {&editor, &inserter, &browser})
            e->Ok(&IFileDataSet::Close);
        ExpectPathUntouched(removal);
    }
}

} // namespace
} // namespace velmo::testing
