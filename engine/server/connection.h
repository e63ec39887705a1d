// The libpq connection of a register on a server (SERVER.md): one session per open store, its prepared
// statements, and pipelines that send several statements with one round trip.
//
// Contracts
// - Every error is a TStatus naming the register by its shown name (never the connection string, which
//   may name a password file or a service) and what was being done, of the kind the SQLSTATE means:
//   23xxx Constraint; 55P03 (a lock not granted within the session's lock timeout) Busy,
//   kRegisterBusyMessage; 40001 and 40P01 Busy; 42501 InvalidState ("cannot be read" when the statement
//   only reads, else "cannot be written"); 42P01 and 42703 Corrupt (the register's tables are not what
//   they should be); a broken connection (08xxx, 57Pxx, or the socket gone) IOError "Lost the connection
//   to <register>: <libpq's words, or 'the server closed the connection'>"; 57014 (the statement
//   timeout) and anything else IOError.
// - Nothing waits for ever. Connecting waits as long as the address's connect_timeout (the address's
//   defaults are in storeaddress.h); the server cancels a statement after its statement_timeout and a
//   lock wait after its lock_timeout; the client waits for an answer kAnswerGrace longer than the
//   statement timeout, then takes the server for frozen: it shuts the socket and reports the connection
//   lost ("the server did not answer within N seconds"). A wait longer than kWaitNoticeAfter is told
//   to the process's wait observer (engine/waitobserver.h).
// - The session's search path is `pg_catalog, pg_temp`: SQL names the register's objects with their
//   schema.
// - Values travel in binary both ways: parameters are bound (SQL text is built only from constants and
//   field counts or indices), results are read with PgResult's accessors.
// - A statement is prepared once per session and SQL text, under a name of its own, the first time a
//   pipeline sends it; the cache is dropped with the session.
// - A pipeline is one round trip: its statements are sent with one sync and their results read back.
//   `RoundTrips()` counts them (tests and benchmarks read it); connecting counts none.
// - A pipeline that fails leaves no transaction open: when a statement failed inside one, it is rolled
//   back (one round trip more, on the failure path only). Inside a transaction that must outlive a
//   refused write (a batch of writes), the caller names a savepoint (SetSavepoint): a failure rolls back
//   to it and releases it when it is set, else the whole transaction.
// - A lost connection is an error to the operation that met it (a commit it interrupted may or may not
//   have happened). The next pipeline reconnects once (PQreset) and bumps `Session()`, so that the store
//   drops what it cached of the old session; a reconnect that fails is the same error again.
// - One connection is used by one thread at a time (the store's).
#pragma once

#include "engine/status.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace velmo {
class TWaitNotice;
}

namespace velmo::store {

// A write refused because another session holds the register's lock longer than the lock timeout.
inline constexpr const char* kRegisterBusyMessage = "The register is busy: another program is writing it; try again";

// The parameters of one statement, in order ($1, $2, ...), each with its type.
class PgParams {
public:
    PgParams& Int(std::int64_t v);     // bigint
    PgParams& Text(std::string_view v);  // text (UTF-8)
    PgParams& Bytes(std::string_view v); // bytea
    PgParams& Bool(bool v);

    std::size_t Size() const { return values_.size(); }
    const std::vector<unsigned>& Types() const { return types_; }
    const std::vector<std::string>& Values() const { return values_; }

private:
    std::vector<unsigned> types_; // type oids
    std::vector<std::string> values_; // binary forms
};

// The binary stream of COPY ... FROM STDIN (FORMAT binary), header and trailer included: rows of
// bigint, bytea and text values, in the table's column order.
class PgCopyData {
public:
    PgCopyData();

    void BeginRow(int columns);
    PgCopyData& Int(std::int64_t v);
    PgCopyData& Bytes(std::string_view v); // bytea, or text (UTF-8)

    int Rows() const { return rows_; }
    std::size_t Size() const { return data_.size(); }
    // The stream with its trailer; this object starts a new one.
    std::string Take();

private:
    std::string data_;
    int rows_ = 0;
};

// The rows of one statement (binary values). A default one holds none.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);
    PgResult(PgResult&&) noexcept;
    PgResult& operator=(PgResult&&) noexcept;
    ~PgResult();

    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int col) const;
    // smallint, integer or bigint (0 for NULL).
    std::int64_t Int(int row, int col) const;
    // text or bytea, as bytes ("" for NULL).
    std::string Bytes(int row, int col) const;
    bool Bool(int row, int col) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t Affected() const;
    // The libpq result, for the connection's own checks.
    pg_result* Raw() const { return result_; }

private:
    pg_result* result_ = nullptr;
};

// Faults a test injects into every session of the process (PgConnection::InjectFaults): the connection
// is lost just before a pipeline holding the statement `loseBefore` is sent (the server never sees it), or
// just after the answer to one holding `loseAfter` came (the server did it; the client never hears).
// Statements are named by their SQL text; each fault fires once and is then cleared.
struct TPgFaults {
    std::string loseBefore;
    std::string loseAfter;
};

class PgConnection {
public:
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with libpq's connection string `conninfo` (client_encoding UTF8 is added) and sets the
    // session up: READ COMMITTED, synchronous commit on, the search path pinned. `shown` names the
    // register in every message. IOError naming it when the server cannot be reached or refuses.
    static TStatus Connect(const std::string& conninfo, std::string shown, std::unique_ptr<PgConnection>* out);

    const std::string& Shown() const { return shown_; }
    std::int64_t RoundTrips() const { return roundTrips_; }
    // The round trips of every connection of this process so far: what a benchmark reads around the
    // calls of an engine object, which does not show its store.
    static std::int64_t ProcessRoundTrips();
    // Tests only: the faults to inject (not owned; null for none).
    static void InjectFaults(TPgFaults* faults);
    // Changes whenever the session was replaced by a reconnect: what the store cached may be stale.
    std::int64_t Session() const { return session_; }

    // A statement with its parameters, queued on a pipeline.
    struct Statement {
        std::string sql;
        PgParams params;
    };

    // Runs `statements` as one pipeline (one round trip); `results` receives one result per statement.
    // The first failure gives the status (`what` says what was being done).
    TStatus Run(const std::vector<Statement>& statements, std::vector<PgResult>* results, std::string_view what);
    // One statement; its rows in `*result` (may be null).
    TStatus Run(const std::string& sql, const PgParams& params, PgResult* result, std::string_view what);
    // Runs `statements` as one pipeline inside one transaction: one of their own, begun with `begin` and
    // committed after them, or, when the caller has a transaction open (a batch of writes), that one,
    // which they join. `results` receives the results of `statements` alone. The default `begin` reads
    // one snapshot; in the caller's READ COMMITTED transaction each statement reads its own, which the
    // caller's lock on the register keeps alike.
    TStatus RunInTransaction(std::vector<Statement> statements, std::vector<PgResult>* results,
                             std::string_view what,
                             std::string_view begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // COPY ... FROM STDIN (FORMAT binary) of `data` (the whole binary stream, header and trailer
    // included), inside the caller's transaction; `*rows` receives the rows copied. One round trip.
    TStatus CopyIn(const std::string& sql, const std::string& data, std::int64_t* rows, std::string_view what);

    // Whether the session is up (false once the server or the network dropped it), and whether a
    // transaction is open on it (a pipeline began one and did not end it).
    bool Connected() const;
    bool InTransaction() const;
    // Rolls back the open transaction, if any, or only to the savepoint named by SetSavepoint (then
    // releasing it) when there is one; errors are dropped (the session is rolled back or gone).
    void Rollback();
    // The savepoint failures roll back to, inside the caller's transaction; "" for none.
    void SetSavepoint(std::string name) { savepoint_ = std::move(name); }

    // The status for a failed result (or, when null, for the connection's own error) met doing `what`;
    // `reading` when the statement only read.
    TStatus Error(const pg_result* result, std::string_view what, bool reading = false) const;
    TStatus LostConnection() const;
    // The SQLSTATE of the last failure of Run or CopyIn ("" when it had none: a lost connection).
    const std::string& SqlState() const { return sqlState_; }
    // Reconnects when the session is gone (once per call); IOError naming the register when that fails.
    TStatus EnsureConnected();

private:
    using Clock = std::chrono::steady_clock;

    PgConnection(pg_conn* conn, std::string shown) : conn_(conn), shown_(std::move(shown)) {}
    TStatus SetUpSession();
    // Waits until a result can be read without blocking, or the connection failed; false when the server
    // gave no answer by the deadline (the socket is then shut). `started` is when the call sent its query.
    bool AwaitAnswer(Clock::time_point started, TWaitNotice& notice);
    // The next result of the call, as PQgetResult gives it, after AwaitAnswer.
    pg_result* NextResult(Clock::time_point started, TWaitNotice& notice);
    // Loses the session as a broken network would (the socket shut), when `fault` names one of
    // `statements`; clears the fault then.
    bool Lose(std::string& fault, const std::vector<Statement>& statements);
    void CountRoundTrip();
    const std::string& StatementName(const std::string& sql, bool* prepared);

    pg_conn* conn_;
    std::string shown_;
    std::int64_t roundTrips_ = 0;
    std::int64_t session_ = 0;
    std::string sqlState_;
    std::string savepoint_;
    std::chrono::milliseconds answerDeadline_{0}; // 0: the server's statement timeout is off
    bool unanswered_ = false;                     // the session was given up for an answer that never came
    std::unordered_map<std::string, std::string> names_; // SQL text -> prepared statement name
};

} // namespace velmo::store
