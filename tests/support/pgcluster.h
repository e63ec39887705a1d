// A private PostgreSQL cluster for a test: its own data folder, its own server, reached only through a Unix
// socket in its folder (no TCP port is opened unless a test asks for TLS), with one database made for the
// test. Tests that need a
// server start one, use its connection string, and stop it by destroying the object.
//
// Where it lives: /tmp/velmo-pgclusters-<uid>/<owner>-XXXXXX/, where <owner> names the process that
// started it (its pid and its start time, so that a reused pid is not taken for the owner). The folder
// holds the data folder (data/), the server's log (server.log), the output of initdb and pg_ctl
// (commands.log) and the socket. /tmp rather than $TMPDIR: a socket's path must stay under 108 bytes, and
// when the tests run as root the server's user must be able to reach the folder.
//
// Ends: the destructor stops the server and removes the folder, also when the test failed. A process that
// was killed cannot do that; so every start first sweeps the clusters whose owner is gone: it stops their
// servers (the data folder's postmaster.pid) and removes their folders. A killed run leaves its server
// running only until the next cluster starts.
//
// Root: initdb refuses to run as root. When the tests run as root, initdb and pg_ctl run as the `postgres`
// user that Debian's server package creates (through runuser), and the folder belongs to that user. The
// test process connects as the cluster's superuser `velmo` (trust authentication on the socket), whoever
// it runs as.
//
// Durability: the server runs with fsync off unless asked otherwise. A test kills the server, never the
// machine: what a killed server had written stays in the system's page cache and is read back by the next
// server. A benchmark of durable posts asks for a durable cluster.
//
// Kept clusters: a benchmark whose data takes minutes to load names a folder of its own (Options::kept).
// The first start makes the cluster there; later ones start it again (or use its server when one still
// runs there, left by a killed run); the end stops the server cleanly and keeps the folder. The settings
// below are written again at each start, so a kept cluster runs with the options it is started with. The
// sweep never touches a kept folder.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

struct pg_conn;

namespace velmo::testsupport {

// Why no cluster can be started on this machine (the server's programs missing; run as root without a
// `postgres` user to run them as); empty when one can. A test skips with this text:
//
//     if (const std::string why = PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
std::string PgClusterUnavailable();

// A cluster that could not be started or a query that failed; the message carries the server's or the
// command's own words (the tail of its log).
class EPgClusterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PgCluster {
public:
    struct Options {
        bool durable = false; // fsync on: commits reach the disk, as on a real server
        // A folder to keep the cluster in between runs (see above); empty for a fresh folder, removed at
        // the end. Its path must leave room for the socket's name (about 90 bytes at most).
        std::filesystem::path kept;
    };
    // TLS: the server's certificate and key (PEM files, copied into the data folder). With them the
    // server also listens on 127.0.0.1, on a free TCP port (TcpPort), and takes TLS there; without them
    // it opens no TCP port.
    struct Tls {
        std::filesystem::path certificate, key;
    };

    // Sweeps the clusters of dead owners, then makes, starts and opens a new cluster with its database.
    // Throws EPgClusterError (nothing left behind) when any step fails, PgClusterUnavailable()'s reason
    // included.
    PgCluster() : PgCluster(Options{}) {}
    explicit PgCluster(const Options& options, const Tls& tls = {});
    // Stops the server and removes the folder (a kept one: stops the server cleanly and keeps it).
    ~PgCluster();

    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The cluster's folder, which holds the socket: libpq's host.
    const std::filesystem::path& Folder() const { return folder_; }
    // The server's data folder.
    std::filesystem::path DataFolder() const { return folder_ / "data"; }
    // The TCP port of a cluster started with TLS; 0 for one without.
    int TcpPort() const { return tcpPort_; }
    // A libpq connection string for the test's database: "host=<folder> port=5432 user=velmo dbname=velmo".
    std::string ConnectionString() const { return ConnectionString(kDatabase); }
    // The same for another database of the cluster (for example "postgres").
    std::string ConnectionString(const std::string& database) const;
    // The access name of register `registerName` in the test's database, as a user gives it to the engine:
    // "postgresql:///velmo?host=<folder>&port=5432&user=velmo&register=<name>", percent-encoded.
    std::string RegisterAddress(const std::string& registerName) const;
    // The schema register `registerName` of the test's database lives in ("velmo_r<id>"), found in its
    // catalog by name; throws EPgClusterError when there is none.
    std::string RegisterSchema(const std::string& registerName) const;

    // Runs `sql` on a connection of its own to the test's database and answers the first column of the
    // first row as text ("" when the statement returns no rows, for example a CREATE). Throws
    // EPgClusterError with the server's message when it fails. For tests that look into the server as a
    // user would with psql; the code under test has connections of its own.
    std::string Query(const std::string& sql) const;

    // Stops the server at once (as a crash would: pg_ctl stop -m immediate), and starts it again on the
    // same data. For tests of a lost connection. Throws EPgClusterError when pg_ctl fails.
    void KillServer() const;
    void RestartServer() const;

    static constexpr const char* kDatabase = "velmo";
    static constexpr const char* kSuperuser = "velmo";

private:
    void Stop() noexcept;

    std::filesystem::path folder_;
    bool kept_ = false;
    int tcpPort_ = 0;
    std::string port_; // the server's port: the TCP port, or the socket's number when there is none
};

// A session of the test's own on the cluster's test database, open until destroyed: for holding a
// transaction and its locks while the code under test runs, as psql would after BEGIN.
class PgSession {
public:
    explicit PgSession(const PgCluster& cluster);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Runs `sql` and answers the first column of its first row as text ("" for none). Throws
    // EPgClusterError with the server's message when it fails.
    std::string Query(const std::string& sql);

private:
    pg_conn* conn_;
};

// Another program in the middle of a write to a register: a session of its own holding the register's
// write lock (its state row, as psql's BEGIN; SELECT ... FOR UPDATE would) until Release or destruction.
class PgRegisterLock {
public:
    PgRegisterLock(const PgCluster& cluster, const std::string& registerName);
    // Commits, letting waiting writers go on.
    void Release() { session_.Query("COMMIT"); }

private:
    PgSession session_;
};

// One cluster for the whole test process, started on first use and stopped when the process exits: the
// server store's tests share it (a cluster costs about 1.5 s to start) and give each test its own register
// name. Throws EPgClusterError as PgCluster does (every later call throws again).
const PgCluster& SharedPgCluster();

} // namespace velmo::testsupport
