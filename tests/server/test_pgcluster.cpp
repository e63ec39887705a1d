// The private PostgreSQL cluster the server tests start: it answers on its socket only, it is gone after
// the test, two test processes get two clusters, and a killed test's cluster is stopped by the next start.
#include "tests/support/pgcluster.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo::testsupport {
namespace {

namespace fs = std::filesystem;

// Whether process `pid` runs (a zombie, stopped but not yet reaped, does not).
bool ProcessRuns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// The server's pid, from the first line of the data folder's postmaster.pid; 0 when there is none.
pid_t PostmasterOf(const PgCluster& cluster) {
    std::ifstream in(cluster.DataFolder() / "postmaster.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

// A test process of our own: runs `body` in a forked child, which reports through a pipe and waits on
// another until the parent lets it finish (or kills it).
class TChild {
public:
    template <class Body> explicit TChild(Body body) {
        EXPECT_EQ(pipe2(report_, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(release_, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(report_[0]);
            close(release_[1]);
            int code = 1;
            try {
                code = body(*this);
            } catch (const std::exception& e) {
                Report(std::string("error: ") + e.what() + "\n");
            }
            _exit(code);
        }
        close(report_[1]);
        close(release_[0]);
    }
    ~TChild() {
        Release();
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    // In the child: sends `text` to the parent; waits until the parent releases it.
    void Report(const std::string& text) const {
        if (write(report_[1], text.data(), text.size()) < 0) _exit(2);
    }
    void WaitForRelease() const {
        char c;
        while (read(release_[0], &c, 1) > 0) {
        }
    }

    // In the parent: the child's next line; releases the child; answers its exit status (-1 when killed).
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(report_[0], &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    void Release() {
        if (release_[1] >= 0) close(release_[1]);
        release_[1] = -1;
    }
    int Finish() {
        Release();
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        Finish();
    }

private:
    pid_t pid_ = -1;
    int report_[2] = {-1, -1};
    int release_[2] = {-1, -1};
};

class PgClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(PgClusterTest, AnswersOnItsSocketOnlyInTheTestsDatabase) {
    const PgCluster cluster;
    EXPECT_EQ(cluster.Query("SELECT 1"), "1");
    EXPECT_EQ(cluster.Query("SELECT current_database()"), PgCluster::kDatabase);
    EXPECT_EQ(cluster.Query("SHOW listen_addresses"), "");
    EXPECT_EQ(cluster.Query("SHOW unix_socket_directories"), cluster.Folder().string());
    EXPECT_TRUE(fs::exists(cluster.Folder() / ".s.PGSQL.5432"));
    // Keys are compared by their bytes, as in a record file.
    EXPECT_EQ(cluster.Query("SELECT 'B' < 'a'"), "t");

    try {
        cluster.Query("SELECT * FROM no_such_table");
        ADD_FAILURE() << "a failed query did not throw";
    } catch (const EPgClusterError& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
    }
}

TEST_F(PgClusterTest, IsStoppedAndRemovedWhenDestroyed) {
    fs::path folder;
    pid_t server = 0;
    {
        const PgCluster cluster;
        folder = cluster.Folder();
        server = PostmasterOf(cluster);
        ASSERT_GT(server, 0);
        ASSERT_TRUE(ProcessRuns(server));
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(ProcessRuns(server));
}

TEST_F(PgClusterTest, AKeptClusterKeepsItsDataAndTakesItsSettingsAtEachStart) {
    // In /tmp: short enough for the socket, reachable by the server's user.
    const fs::path folder =
        fs::path("/tmp") / ("velmo-kept-" + std::to_string(getuid()) + "-" + std::to_string(getpid()));
    pid_t server = 0;
    {
        const PgCluster cluster(PgCluster::Options{.durable = false, .kept = folder});
        cluster.Query("CREATE TABLE kept(v text); INSERT INTO kept VALUES ('still here')");
        EXPECT_EQ(cluster.Query("SHOW fsync"), "off");
        server = PostmasterOf(cluster);
    }
    EXPECT_TRUE(fs::exists(folder / "data"));
    EXPECT_FALSE(ProcessRuns(server));
    {
        const PgCluster cluster(PgCluster::Options{.durable = true, .kept = folder});
        EXPECT_EQ(cluster.Query("SELECT v FROM kept"), "still here");
        EXPECT_EQ(cluster.Query("SHOW fsync"), "on");
        // Another test's start sweeps the clusters of dead owners, and leaves this one alone.
        const PgCluster other;
        EXPECT_EQ(cluster.Query("SELECT v FROM kept"), "still here");
    }
    EXPECT_TRUE(fs::exists(folder / "data"));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST_F(PgClusterTest, TheServerHoldsNoneOfTheTestsDescriptors) {
    // An inheritable pipe, as popen's are: a server that kept its write end open would keep a reader of
    // it waiting for ever.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        const PgCluster cluster;
        close(ends[1]);
        pollfd end{ends[0], POLLIN, 0};
        EXPECT_EQ(poll(&end, 1, 0), 1);
        EXPECT_TRUE(end.revents & POLLHUP) << "a process of the cluster holds the pipe open";
    }
    close(ends[0]);
}

TEST_F(PgClusterTest, TwoProcessesStartTwoClustersAtOnce) {
    // The child starts its cluster while this process starts its own.
    TChild child([](const TChild& self) {
        const PgCluster cluster;
        self.Report(cluster.Query("SELECT 1") + "\n" + cluster.Query("SHOW data_directory") + "\n");
        self.WaitForRelease();
        return 0;
    });
    fs::path childData;
    {
        const PgCluster cluster;
        ASSERT_EQ(child.ReadLine(), "1");
        childData = child.ReadLine();
        // Both run now; each answers on its own socket from its own data.
        EXPECT_EQ(cluster.Query("SELECT 1"), "1");
        EXPECT_EQ(cluster.Query("SHOW data_directory"), cluster.DataFolder().string());
        EXPECT_NE(childData, cluster.DataFolder());
        EXPECT_TRUE(fs::exists(childData));
        EXPECT_EQ(child.Finish(), 0);
        // The child's cluster is gone; ours still answers.
        EXPECT_FALSE(fs::exists(childData.parent_path()));
        EXPECT_EQ(cluster.Query("SELECT 2"), "2");
    }
}

TEST_F(PgClusterTest, TheNextStartStopsTheClusterOfAKilledTest) {
    TChild child([](const TChild& self) {
        const PgCluster cluster;
        self.Report(cluster.Folder().string() + "\n" + std::to_string(PostmasterOf(cluster)) + "\n");
        self.WaitForRelease();
        return 0;
    });
    const fs::path stale = child.ReadLine();
    const pid_t staleServer = static_cast<pid_t>(std::stol("0" + child.ReadLine()));
    ASSERT_GT(staleServer, 0) << stale;
    child.Kill();
    ASSERT_TRUE(ProcessRuns(staleServer)) << "the killed test's server stopped by itself";
    ASSERT_TRUE(fs::exists(stale));

    const PgCluster cluster;
    EXPECT_FALSE(ProcessRuns(staleServer));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(cluster.Query("SELECT 1"), "1");
}

} // namespace
} // namespace velmo::testsupport
