// Durability under a killed writer: a child process posts records through the engine interface and
// acknowledges each key on a pipe only after its Post answered; the parent kills it with SIGKILL at
// random moments. Every acknowledged record must survive, nothing but the one record in flight may
// appear, and the file must stay intact (the engine's own check and SQLite's).
#include "engine/filedataset.h"
#include "engine/recordstore.h"
#include "engine/storeopen.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace velmo {
namespace {

constexpr int kRounds = 16;
constexpr std::int64_t kPerRound = 100000000; // key space of one round
constexpr int kMaxPostsPerRound = 20000;      // a bound in case a kill never comes

std::string KeyText(std::int64_t key) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%011lld", static_cast<long long>(key));
    return buf;
}

// The child: posts records with increasing keys until killed. Never returns. It uses no test macros:
// failures leave through the exit code, which the parent reports.
[[noreturn]] void Writer(const fs::path& file, int round, int ackFd) {
    RuntimeInitialize();
    RegisterFileDataSetClass();
    std::shared_ptr<IFileDataSet> ds;
    try {
        ds = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
    } catch (...) {
        _exit(10);
    }
    Variant result;
    if (!ds->SetAccessFile(Variant(String(file.string())), result).ok()) _exit(11);
    if (!ds->Open(result).ok()) _exit(12);
    for (int i = 0; i < kMaxPostsPerRound; ++i) {
        const std::int64_t key = std::int64_t{round} * kPerRound + i;
        if (!ds->Insert(result).ok()) _exit(13);
        if (!ds->SetFieldValue(Variant("K"), Variant(String(KeyText(key))), result).ok()) _exit(14);
        if (!ds->SetFieldValue(Variant("V"), Variant(String("值 " + std::to_string(i))), result).ok())
            _exit(15);
        const TStatus posted = ds->Post(result);
        if (!posted.ok() || !(result == true)) {
            std::fprintf(stderr, "child: post of %s failed: %s\n", KeyText(key).c_str(),
                         posted.Message().c_str());
            _exit(16);
        }
        // Eight bytes are below PIPE_BUF, so a write is all or nothing even when the kill lands on it.
        if (write(ackFd, &key, sizeof key) != sizeof key) _exit(17);
    }
    _exit(0);
}

// Reads whatever acknowledgements are waiting (or, with a timeout, waits that long for some). Answers
// false at the end of the pipe.
bool DrainAcks(int fd, int timeoutMs, std::vector<std::int64_t>* acks) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    std::int64_t buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    // A kill cannot split one acknowledgement (see the writer); reads come in whole ones.
    acks->insert(acks->end(), buf, buf + n / static_cast<ssize_t>(sizeof(std::int64_t)));
    return true;
}

// The environment variable that sets the random seed of the kill delays; unset, every run takes a random one.
// A seed replays the rounds' kill delays, not the scheduling around them, so a failure it brings back
// comes back often rather than always.
constexpr const char* kSeedVariable = "VELMO_CRASH_SEED";

bool CrashSeed(unsigned* seed) {
    const char* text = std::getenv(kSeedVariable);
    if (!text || !*text) {
        *seed = std::random_device{}();
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-' || value > UINT_MAX) return false;
    *seed = static_cast<unsigned>(value);
    return true;
}

std::string Shell(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

TEST(EngineCrash, KilledWriterLosesNoAcknowledgedPost) {
    const fs::path dir = fs::temp_directory_path() / ("velmo-crash-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "crash.XDB";
    {
        std::unique_ptr<TRecordStore> store;
        const TStatus st =
            CreateStore(file, {{"K", 11, true, false, false}, {"V", 40, false, true, true}}, &store);
        ASSERT_TRUE(st.ok()) << st.Message();
    }

    unsigned seed = 0;
    ASSERT_TRUE(CrashSeed(&seed)) << kSeedVariable << " must be a decimal number from 0 to " << UINT_MAX;
    SCOPED_TRACE(std::string("random seed ") + std::to_string(seed) + " (replay the kill delays with " +
                 kSeedVariable + "=" + std::to_string(seed) + ")");
    std::mt19937 rnd(seed);

    std::map<int, std::int64_t> lastAck; // round -> last acknowledged index, -1 when none
    std::size_t totalAcks = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // No connection of ours may be open across fork: the child would share its file locks.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            Writer(file, round, fds[1]);
        }
        close(fds[1]);

        std::vector<std::int64_t> acks;
        // Most rounds die in the middle of posting; every fourth dies early, while opening or on its
        // first posts.
        const bool early = round % 4 == 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (!early) {
            while (acks.empty() && std::chrono::steady_clock::now() < deadline)
                if (!DrainAcks(fds[0], 10, &acks)) break;
        }
        const int delayMs = early ? std::uniform_int_distribution<int>(0, 4)(rnd)
                                  : std::uniform_int_distribution<int>(1, 60)(rnd);
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        while (std::chrono::steady_clock::now() < killAt) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                killAt - std::chrono::steady_clock::now());
            if (!DrainAcks(fds[0], static_cast<int>(std::max<long long>(0, left.count())), &acks)) break;
        }
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        while (DrainAcks(fds[0], 1000, &acks)) {
        }
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "the writer failed with exit code " << WEXITSTATUS(status);

        // Acknowledgements come in order, one per index.
        for (std::size_t i = 0; i < acks.size(); ++i)
            ASSERT_EQ(acks[i], std::int64_t{round} * kPerRound + static_cast<std::int64_t>(i));
        lastAck[round] = static_cast<std::int64_t>(acks.size()) - 1;
        totalAcks += acks.size();

        // The file as a fresh process would find it.
        std::unique_ptr<TRecordStore> store;
        TStatus st = OpenStore(file, TOpenMode::ReadWrite, &store);
        ASSERT_TRUE(st.ok()) << st.Message();
        std::vector<std::string> problems;
        st = store->CheckIntegrity(&problems);
        ASSERT_TRUE(st.ok()) << st.Message();
        EXPECT_TRUE(problems.empty()) << problems.front();

        std::vector<TRecord> records;
        st = store->ReadFirst(static_cast<int>(store->TotalCount()), &records);
        ASSERT_TRUE(st.ok()) << st.Message();
        ASSERT_EQ(static_cast<std::int64_t>(records.size()), store->TotalCount());
        std::map<int, std::set<std::int64_t>> present;
        for (const TRecord& r : records) {
            const std::int64_t key = std::stoll(r.Values[0]);
            present[static_cast<int>(key / kPerRound)].insert(key % kPerRound);
        }
        // Each round's records are its acknowledged ones, plus at most the next one: committed, but
        // killed before it could say so.
        for (const auto& [r, last] : lastAck) {
            const std::set<std::int64_t>& keys = present[r];
            for (std::int64_t i = 0; i <= last; ++i)
                ASSERT_TRUE(keys.count(i)) << "acknowledged key " << KeyText(std::int64_t{r} * kPerRound + i)
                                           << " of round " << r << " is missing";
            ASSERT_LE(static_cast<std::int64_t>(keys.size()), last + 2) << "round " << r;
            if (!keys.empty()) {
                ASSERT_LE(*keys.rbegin(), last + 1) << "round " << r;
            }
        }
    }
    EXPECT_GT(totalAcks, 0u) << "no post was ever acknowledged: the kills came too early to test anything";

    const std::string integrity = Shell("sqlite3 '" + file.string() + "' 'PRAGMA integrity_check' 2>&1");
    EXPECT_EQ(integrity, "ok\n");

    // And the engine interface opens it and counts the same records.
    std::int64_t stored = 0;
    {
        std::unique_ptr<TRecordStore> store;
        ASSERT_TRUE(OpenStore(file, TOpenMode::ReadOnly, &store).ok());
        stored = store->TotalCount();
    }
    RuntimeInitialize();
    RegisterFileDataSetClass();
    {
        auto ds = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
        Variant result;
        ASSERT_TRUE(ds->SetAccessFile(Variant(String(file.string())), result).ok());
        const TStatus opened = ds->Open(result);
        ASSERT_TRUE(opened.ok()) << opened.Message();
        ASSERT_TRUE(ds->GetRecordCount(result).ok());
        EXPECT_EQ(result.ToInteger(), stored);
        ASSERT_TRUE(ds->Close(result).ok());
    }
    RuntimeUninitialize();
    fs::remove_all(dir);
}

} // namespace
} // namespace velmo
