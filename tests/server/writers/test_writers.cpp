// Many writers on one register of a real server, each a process of its own (pgwriter.cpp) logging every
// acknowledged post: eight posting at once for a while, and a server killed while they post. Afterwards
// the register holds every acknowledged post, its counts match its records, and a writer that lost the
// server said so, naming the register, and ended.
//
// One cluster for the process (SharedPgCluster), apart from the store's tests: the kill stops this
// process's server only, and this suite runs beside the others.
#include "engine/server/store.h"

#include "tests/support/pgcluster.h"
#include "tests/support/statusassert.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmo {
namespace {

using Code = TStatus::Code;
using Clock = std::chrono::steady_clock;
using testsupport::PgClusterUnavailable;
using testsupport::SharedPgCluster;

constexpr int kWriters = 8;
// How long the writers post at once.
constexpr int kPostingSeconds = 30;
// How long a writer may take to end after its time or after the server went, before the test gives up
// on it (and kills it).
constexpr auto kEndGrace = std::chrono::seconds(60);

// A pgwriter process, its stdout (the log) and stderr read as they come.
struct TWriter {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string log;
    std::string errors;
    int status = -1; // exit status; -1 while running or when killed

    long Acknowledged() const {
        long n = 0;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '>') ++n;
        return n;
    }
};

// Starts a writer posting into register `name` for `seconds`.
TWriter StartWriter(const std::string& name, int writer, int seconds) {
    TWriter w;
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const std::string conninfo = SharedPgCluster().ConnectionString();
    const std::string number = std::to_string(writer), time = std::to_string(seconds);
    std::vector<char*> argv = {const_cast<char*>(VELMO_PGWRITER), const_cast<char*>(conninfo.c_str()),
                               const_cast<char*>(name.c_str()), const_cast<char*>(number.c_str()),
                               const_cast<char*>(time.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&w.pid, VELMO_PGWRITER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    w.out = out[0];
    w.err = err[0];
    return w;
}

// Reads the writers' output until `enough` says so or every writer closed its output (true), or until
// `deadline` (false).
bool Pump(std::vector<TWriter>& writers, Clock::time_point deadline, const std::function<bool()>& enough) {
    for (;;) {
        if (enough && enough()) return true;
        std::vector<pollfd> fds;
        std::vector<std::string*> into;
        for (TWriter& w : writers)
            for (auto [fd, text] : {std::pair{&w.out, &w.log}, std::pair{&w.err, &w.errors}})
                if (*fd >= 0) {
                    fds.push_back({*fd, POLLIN, 0});
                    into.push_back(text);
                }
        if (fds.empty()) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            close(fds[i].fd);
            for (TWriter& w : writers)
                for (int* fd : {&w.out, &w.err})
                    if (*fd == fds[i].fd) *fd = -1;
        }
    }
}

// Reads the writers' output to its end and collects their exit statuses; a writer still running at the
// deadline is killed (its status stays -1).
void WaitForWriters(std::vector<TWriter>& writers, Clock::time_point deadline) {
    const bool ended = Pump(writers, deadline, nullptr);
    for (TWriter& w : writers) {
        if (!ended) kill(w.pid, SIGKILL);
        int status = 0;
        waitpid(w.pid, &status, 0);
        w.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        for (int* fd : {&w.out, &w.err})
            if (*fd >= 0) close(*fd);
    }
    EXPECT_TRUE(ended) << "a writer did not end in time";
}

// What the writers' logs say the register holds: the records of acknowledged posts, by id, with their
// last acknowledged values; the ids acknowledged deleted; and what a post in flight at a writer's end may
// or may not have done (the record it touched; a record an unacknowledged insert may have added).
struct TExpected {
    std::map<std::int64_t, std::vector<std::string>> live;
    std::set<std::int64_t> deleted;
    std::set<std::int64_t> uncertain;
    int insertsInFlight = 0;
    long acknowledged = 0;

    void Replay(const std::string& log) {
        std::istringstream lines(log);
        std::string pending;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, key, value;
            std::int64_t id = 0;
            words >> kind;
            if (kind == ">") {
                pending = line;
                continue;
            }
            pending.clear();
            ++acknowledged;
            words >> id >> key >> value;
            if (kind == "D") {
                live.erase(id);
                deleted.insert(id);
            } else {
                live[id] = {key, value};
            }
        }
        if (pending == "> I") ++insertsInFlight;
        else if (!pending.empty()) uncertain.insert(std::stoll(pending.substr(4)));
    }
};

// The register is whole and holds what the writers' logs say.
void ExpectRegisterHolds(const std::string& name, const TExpected& expected) {
    std::unique_ptr<TServerStore> store;
    ASSERT_OK(TServerStore::Open({SharedPgCluster().ConnectionString(), name, "register '" + name + "'"}, TOpenMode::ReadOnly,
                                 &store));
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    std::vector<TRecord> all;
    ASSERT_OK(store->ReadFirst(static_cast<int>(store->Count()) + 100, &all));
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), store->Count());
    std::map<std::int64_t, std::vector<std::string>> held;
    for (const TRecord& r : all)
        held[r.Id] = r.Values;
    long missing = 0, stale = 0, undeleted = 0;
    int unknown = 0;
    for (const auto& [id, values] : expected.live) {
        if (expected.uncertain.count(id)) continue;
        const auto it = held.find(id);
        if (it == held.end()) ++missing;
        else if (it->second != values) ++stale;
    }
    for (std::int64_t id : expected.deleted)
        if (!expected.uncertain.count(id) && held.count(id)) ++undeleted;
    for (const auto& [id, values] : held)
        if (!expected.live.count(id) && !expected.uncertain.count(id) && !expected.deleted.count(id)) ++unknown;
    EXPECT_EQ(missing, 0) << "acknowledged records missing";
    EXPECT_EQ(stale, 0) << "acknowledged updates missing";
    EXPECT_EQ(undeleted, 0) << "acknowledged deletes undone";
    EXPECT_LE(unknown, expected.insertsInFlight) << "records no writer posted";
}

class WritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // A register of its own for each test, named after it, with a key and a value.
    std::string CreateRegister() const {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::unique_ptr<TServerStore> store;
        const TStatus st = TServerStore::Create({SharedPgCluster().ConnectionString(), name, name},
                                                {{"key", 20, true, false, false}, {"value", 20, false, true, false}},
                                                &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return name;
    }
};

TEST_F(WritersTest, EightWritersAtOnceLoseNoPost) {
    const std::string name = CreateRegister();
    std::vector<TWriter> writers;
    for (int i = 1; i <= kWriters; ++i)
        writers.push_back(StartWriter(name, i, kPostingSeconds));
    WaitForWriters(writers, Clock::now() + std::chrono::seconds(kPostingSeconds) + kEndGrace);
    TExpected expected;
    for (const TWriter& w : writers) {
        EXPECT_EQ(w.status, 0) << w.errors;
        EXPECT_GT(w.Acknowledged(), 0) << w.errors;
        expected.Replay(w.log);
    }
    EXPECT_EQ(expected.insertsInFlight + expected.uncertain.size(), 0u) << "a writer ended inside a post";
    std::cout << kWriters << " writers, " << kPostingSeconds << " s: " << expected.acknowledged
              << " posts acknowledged, " << expected.live.size() << " records left\n";
    RecordProperty("acknowledged", std::to_string(expected.acknowledged));
    ExpectRegisterHolds(name, expected);
}

TEST_F(WritersTest, AServerKilledMidPostLosesNoAcknowledgedPost) {
    const std::string name = CreateRegister();
    const auto start = Clock::now();
    std::vector<TWriter> writers;
    // Time enough that only the server's end stops them.
    for (int i = 1; i <= kWriters; ++i)
        writers.push_back(StartWriter(name, i, 10 * kPostingSeconds));
    // Killed once every writer is posting steadily: with eight posting in a loop, posts are in flight.
    const bool posting = Pump(writers, Clock::now() + kEndGrace, [&] {
        for (const TWriter& w : writers)
            if (w.Acknowledged() < 20) return false;
        return true;
    });
    EXPECT_TRUE(posting) << "the writers did not get going";
    SharedPgCluster().KillServer();
    WaitForWriters(writers, Clock::now() + kEndGrace);
    SharedPgCluster().RestartServer();
    TExpected expected;
    for (const TWriter& w : writers) {
        EXPECT_EQ(w.status, 2) << "a writer that lost the server: " << w.errors;
        EXPECT_NE(w.errors.find("register '" + name + "'"), std::string::npos) << w.errors;
        expected.Replay(w.log);
    }
    ExpectRegisterHolds(name, expected);
    std::cout << "killed after " << expected.acknowledged << " acknowledged posts; test took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() << " ms\n";
}

} // namespace
} // namespace velmo
