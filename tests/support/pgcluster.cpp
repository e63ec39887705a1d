#include "tests/support/pgcluster.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmo::testsupport {

namespace {

namespace fs = std::filesystem;

const fs::path kServerPrograms = "/usr/lib/postgresql/15/bin";
const char* const kServerUser = "postgres";
// The socket's number when the server listens on no TCP port (each cluster has a folder of its own).
const char* const kSocketPort = "5432";
// In the data folder: the settings of ours, included by postgresql.conf.
const char* const kSettingsFile = "velmo.conf";

bool RunningAsRoot() {
    return geteuid() == 0;
}

// runuser, which runs a program as another user without asking for a password (root only).
fs::path Runuser() {
    for (const char* candidate : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

// The start time of process `pid` in clock ticks since boot (field 22 of /proc/<pid>/stat); empty when
// there is no such process. With the pid it names a process for good: a pid is reused, the pair is not.
std::string StartTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return {};
    // The command name (field 2) is in parentheses and may hold blanks: count fields after its end.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return {};
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i)
        if (i == 22) return field;
    return {};
}

// "<pid>-<start time>" of this process: the first part of its clusters' folder names.
std::string OwnerTag() {
    return std::to_string(getpid()) + "-" + StartTimeOf(getpid());
}

// Whether the process a cluster folder's name starts with still runs.
bool OwnerAlive(const std::string& folderName) {
    const std::size_t dash = folderName.find('-');
    const std::size_t secondDash = folderName.find('-', dash + 1);
    if (dash == std::string::npos || secondDash == std::string::npos) return false;
    const pid_t pid = static_cast<pid_t>(std::atol(folderName.substr(0, dash).c_str()));
    const std::string start = folderName.substr(dash + 1, secondDash - dash - 1);
    return pid > 0 && !start.empty() && StartTimeOf(pid) == start;
}

fs::path ClustersRoot() {
    return fs::path("/tmp") / ("velmo-pgclusters-" + std::to_string(getuid()));
}

// Runs one of the server's programs with `args`, as the server's user when we are root, in `folder`,
// its output appended to `log`; answers its exit status (-1 when it could not be run).
int RunServerProgram(const char* program, const std::vector<std::string>& args, const fs::path& folder,
                     const fs::path& log) {
    std::vector<std::string> words;
    if (RunningAsRoot()) words = {Runuser().string(), "-u", kServerUser, "--"};
    words.push_back((kServerPrograms / program).string());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, STDIN_FILENO);
        // The server outlives this call: it must hold none of the test's descriptors (a pipe it held open
        // would never see its end).
        close_range(3, ~0U, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
bool ProcessEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z';
}

// Stops the server of the data folder in `folder` (`mode` as pg_ctl takes it) and returns pg_ctl's exit
// code. pg_ctl returns once the server has removed its pid file, which it does just before it exits:
// this also waits (a few seconds at most) for the process itself to end, so that a caller may rely on it.
int StopServer(const fs::path& folder, const char* mode) noexcept {
    pid_t server = 0;
    {
        std::ifstream pidFile(folder / "data" / "postmaster.pid");
        long pid = 0;
        if (pidFile >> pid) server = static_cast<pid_t>(pid);
    }
    const std::string started = server > 0 ? StartTimeOf(server) : std::string();
    const int code = RunServerProgram("pg_ctl", {"stop", "-D", (folder / "data").string(), "-m", mode, "-w", "-t", "60"},
                                      folder, folder / "commands.log");
    for (int wait = 0; wait < 500 && !started.empty() && StartTimeOf(server) == started && !ProcessEnded(server);
         ++wait)
        usleep(10'000);
    return code;
}

// Stops the server of the cluster in `folder` if one runs (at once: its data is thrown away) and removes
// the folder. Stopping a cluster whose server is gone or never started is harmless.
void StopAndRemove(const fs::path& folder) noexcept {
    std::error_code ec;
    if (fs::exists(folder / "data" / "postmaster.pid", ec)) StopServer(folder, "immediate");
    fs::remove_all(folder, ec);
}

// Stops and removes the clusters whose owner has gone (a killed test).
void SweepStaleClusters(const fs::path& root) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec))
        if (!OwnerAlive(entry.path().filename().string())) StopAndRemove(entry.path());
}

// The last lines of `file`, for a message.
std::string TailOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string tail;
    for (std::size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i)
        tail += lines[i] + "\n";
    return tail;
}

// A value of a libpq connection string, quoted.
std::string Quoted(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// Every byte but the URI's unreserved ones as %XX.
std::string PercentEncoded(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};

PGconn* ConnectTo(const std::string& connectionString) {
    PGconn* connection = PQconnectdb(connectionString.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(connection);
        PQfinish(connection);
        throw EPgClusterError("cannot connect to the test cluster: " + why);
    }
    return connection;
}

std::string QueryOnConnection(PGconn* connection, const std::string& sql) {
    const std::unique_ptr<PGresult, ResultClearer> result(PQexec(connection, sql.c_str()));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw EPgClusterError(sql + ": " + PQresultErrorMessage(result.get()));
    return PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

std::string QueryOn(const std::string& connectionString, const std::string& sql) {
    const std::unique_ptr<PGconn, ConnectionCloser> connection(ConnectTo(connectionString));
    return QueryOnConnection(connection.get(), sql);
}

} // namespace

std::string PgClusterUnavailable() {
    for (const char* program : {"initdb", "pg_ctl", "postgres"})
        if (access((kServerPrograms / program).c_str(), X_OK) != 0)
            return "PostgreSQL 15's server programs are not installed (" +
                   (kServerPrograms / program).string() + " is missing; Debian's package is postgresql)";
    if (RunningAsRoot()) {
        if (getpwnam(kServerUser) == nullptr)
            return "the tests run as root and there is no user 'postgres' to run the PostgreSQL server as";
        if (Runuser().empty()) return "the tests run as root and runuser is missing";
    }
    return {};
}

namespace {

// A TCP port of 127.0.0.1 that nothing listens on now (a moment later another program may take it;
// the server's start then fails and says so).
int FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) close(fd);
    if (!bound) throw EPgClusterError(std::string("cannot find a free TCP port: ") + std::strerror(errno));
    return ntohs(address.sin_port);
}

// Copies a certificate or key into the data folder, readable by the server's user only (the server
// refuses a key others may read).
void InstallServerFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw EPgClusterError("cannot copy " + from.string() + ": " + ec.message());
    chmod(to.c_str(), 0600);
    if (RunningAsRoot()) {
        const passwd* user = getpwnam(kServerUser);
        if (chown(to.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw EPgClusterError("cannot give " + to.string() + " to the user postgres: " + std::strerror(errno));
    }
}

} // namespace

PgCluster::PgCluster(const Options& options, const Tls& tlsFiles) : kept_(!options.kept.empty()) {
    const bool tls = !tlsFiles.certificate.empty();
    if (tls) tcpPort_ = FreeTcpPort();
    port_ = tls ? std::to_string(tcpPort_) : kSocketPort;
    if (const std::string why = PgClusterUnavailable(); !why.empty()) throw EPgClusterError(why);

    const fs::path root = ClustersRoot();
    // Searchable by all: the server's user must reach its folder inside when we are root.
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
        throw EPgClusterError("cannot make " + root.string() + ": " + std::strerror(errno));
    SweepStaleClusters(root);

    if (kept_) {
        folder_ = fs::absolute(options.kept);
        std::error_code ec;
        if (fs::create_directories(folder_, ec); ec)
            throw EPgClusterError("cannot make " + folder_.string() + ": " + ec.message());
    } else {
        // A folder whose owner cannot be told would be swept by the next start while in use.
        const std::string owner = OwnerTag();
        if (owner.back() == '-')
            throw EPgClusterError("cannot read this process's start time in /proc/self/stat");
        std::string name = (root / (owner + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr)
            throw EPgClusterError("cannot make a folder in " + root.string() + ": " + std::strerror(errno));
        folder_ = name;
    }

    // A kept cluster made by an earlier run is started again; a first start that fails leaves nothing.
    std::error_code ec;
    const bool made = kept_ && fs::exists(DataFolder() / "PG_VERSION", ec);
    try {
        if (RunningAsRoot()) {
            const passwd* user = getpwnam(kServerUser);
            if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0)
                throw EPgClusterError("cannot give " + folder_.string() +
                                      " to the user postgres: " + std::strerror(errno));
        }
        const fs::path log = folder_ / "commands.log";
        // C collation: text keys sort by their bytes, as in a record file.
        if (!made) {
            if (RunServerProgram("initdb",
                                 {"-D", DataFolder().string(), "-U", kSuperuser, "-A", "trust", "-E", "UTF8",
                                  "--no-locale", "--no-sync", "--no-instructions"},
                                 folder_, log) != 0)
                throw EPgClusterError("initdb failed:\n" + TailOf(log));
            // The settings after initdb's own, in a file of their own that each start writes anew.
            std::ofstream conf(DataFolder() / "postgresql.conf", std::ios::app);
            conf << "\ninclude '" << kSettingsFile << "'\n";
            if (!conf) throw EPgClusterError("cannot write the test cluster's postgresql.conf");
        }
        {
            std::ofstream conf(DataFolder() / kSettingsFile, std::ios::trunc);
            conf << "# The test cluster's settings, written at each start\n"
                 << "listen_addresses = '" << (tls ? "127.0.0.1" : "") << "'\n"
                 << "unix_socket_directories = '" << folder_.string() << "'\n"
                 << "port = " << port_ << "\n"
                 << "max_connections = 40\n"
                 << "shared_buffers = 16MB\n"
                 << "fsync = " << (options.durable ? "on" : "off") << "\n";
            if (tls) {
                InstallServerFile(tlsFiles.certificate, DataFolder() / "server.crt");
                InstallServerFile(tlsFiles.key, DataFolder() / "server.key");
                conf << "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\n";
            }
            if (!conf) throw EPgClusterError("cannot write the test cluster's " + std::string(kSettingsFile));
        }
        // A killed run leaves a kept cluster's server running: it is used as it is (with its settings).
        const bool running =
            made && RunServerProgram("pg_ctl", {"status", "-D", DataFolder().string()}, folder_, log) == 0;
        if (!running) RestartServer();
        if (!made) QueryOn(ConnectionString("postgres"), std::string("CREATE DATABASE ") + kDatabase);
    } catch (...) {
        if (!made) kept_ = false;
        Stop();
        throw;
    }
}

PgCluster::~PgCluster() {
    Stop();
}

void PgCluster::Stop() noexcept {
    if (!kept_) {
        StopAndRemove(folder_);
        return;
    }
    // A clean stop (a checkpoint), so that the next start has no log to replay.
    StopServer(folder_, "fast");
}

std::string PgCluster::ConnectionString(const std::string& database) const {
    return "host=" + Quoted(folder_.string()) + " port=" + port_ + " user=" + kSuperuser +
           " dbname=" + Quoted(database);
}

std::string PgCluster::RegisterAddress(const std::string& registerName) const {
    return std::string("postgresql:///") + kDatabase + "?host=" + PercentEncoded(folder_.string()) + "&port=" + port_ +
           "&user=" + kSuperuser + "&register=" + PercentEncoded(registerName);
}

std::string PgCluster::RegisterSchema(const std::string& registerName) const {
    std::string quoted;
    for (const char c : registerName)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string id = Query("SELECT id FROM velmo.registers WHERE name = '" + quoted + "'");
    if (id.empty()) throw EPgClusterError("no register named '" + registerName + "' in the test database");
    return "velmo_r" + id;
}

void PgCluster::KillServer() const {
    if (StopServer(folder_, "immediate") != 0)
        throw EPgClusterError("pg_ctl stop failed:\n" + TailOf(folder_ / "commands.log"));
}

void PgCluster::RestartServer() const {
    if (RunServerProgram("pg_ctl",
                         {"start", "-D", DataFolder().string(), "-l", (folder_ / "server.log").string(), "-w", "-t",
                          "60"},
                         folder_, folder_ / "commands.log") != 0)
        throw EPgClusterError("pg_ctl start failed:\n" + TailOf(folder_ / "commands.log") +
                              TailOf(folder_ / "server.log"));
}

std::string PgCluster::Query(const std::string& sql) const {
    return QueryOn(ConnectionString(), sql);
}

PgSession::PgSession(const PgCluster& cluster) : conn_(ConnectTo(cluster.ConnectionString())) {}

PgSession::~PgSession() {
    PQfinish(conn_);
}

std::string PgSession::Query(const std::string& sql) {
    return QueryOnConnection(conn_, sql);
}

PgRegisterLock::PgRegisterLock(const PgCluster& cluster, const std::string& registerName) : session_(cluster) {
    const std::string schema = cluster.RegisterSchema(registerName);
    session_.Query("BEGIN");
    session_.Query("SELECT count FROM " + schema + ".state FOR UPDATE");
}

const PgCluster& SharedPgCluster() {
    // A static's destructor runs at exit, which stops the server; a killed process leaves it to the sweep.
    static const PgCluster cluster;
    return cluster;
}

} // namespace velmo::testsupport
