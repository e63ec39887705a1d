// The libpq connection of a register; the contract is in connection.h.
#include "engine/server/connection.h"

#include "engine/storeerror.h"
#include "engine/waitobserver.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

namespace velmo::store {

namespace {

// Type oids of the parameters we bind (pg_type.h of the server, stable across versions).
constexpr unsigned kBoolOid = 16;
constexpr unsigned kByteaOid = 17;
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kTextOid = 25;

constexpr int kBinary = 1;

// Round trips of all connections (ProcessRoundTrips); connections may live on several threads.
std::atomic<std::int64_t> processRoundTrips{0};
// Faults tests inject (InjectFaults).
std::atomic<TPgFaults*> injectedFaults{nullptr};

std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool StartsWith(const char* state, const char* prefix) {
    return state && std::strncmp(state, prefix, std::strlen(prefix)) == 0;
}

// Whether a statement only reads: what a refused right means to the user ("cannot be read" or
// "cannot be written"). Taking an id from a sequence or a row's lock is writing.
bool OnlyReads(std::string_view sql) {
    return sql.starts_with("SELECT") && sql.find("FOR UPDATE") == std::string_view::npos &&
           sql.find("nextval(") == std::string_view::npos;
}

// How much longer than the server's statement timeout the client waits for an answer before it takes
// the server for frozen: a statement the server cancels answers with its error well within it.
constexpr std::chrono::seconds kAnswerGrace{10};

// What the session's setup reads back: the statement timeout in force (the server's, the address's
// options or ours), in milliseconds.
constexpr const char* kSessionSetup = "SET synchronous_commit = on; "
                                      "SET default_transaction_isolation = 'read committed'; "
                                      "SET plan_cache_mode = force_generic_plan; "
                                      "SET search_path = pg_catalog, pg_temp; "
                                      "SELECT setting FROM pg_catalog.pg_settings WHERE name = 'statement_timeout'";

} // namespace

// ---- PgParams ----

PgParams& PgParams::Int(std::int64_t v) {
    const std::uint64_t big = htobe64(static_cast<std::uint64_t>(v));
    types_.push_back(kInt8Oid);
    values_.emplace_back(reinterpret_cast<const char*>(&big), sizeof big);
    return *this;
}

PgParams& PgParams::Text(std::string_view v) {
    types_.push_back(kTextOid);
    values_.emplace_back(v);
    return *this;
}

PgParams& PgParams::Bytes(std::string_view v) {
    types_.push_back(kByteaOid);
    values_.emplace_back(v);
    return *this;
}

PgParams& PgParams::Bool(bool v) {
    types_.push_back(kBoolOid);
    values_.emplace_back(1, v ? '\1' : '\0');
    return *this;
}

// ---- PgCopyData ----

namespace {

void AppendBigEndian(std::string* out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The stream's signature, flags and header extension length (COPY's binary format).
constexpr char kCopyHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";

} // namespace

PgCopyData::PgCopyData() : data_(kCopyHeader, sizeof kCopyHeader - 1) {}

void PgCopyData::BeginRow(int columns) {
    AppendBigEndian(&data_, static_cast<std::uint64_t>(columns), 2);
    ++rows_;
}

PgCopyData& PgCopyData::Int(std::int64_t v) {
    AppendBigEndian(&data_, 8, 4);
    AppendBigEndian(&data_, static_cast<std::uint64_t>(v), 8);
    return *this;
}

PgCopyData& PgCopyData::Bytes(std::string_view v) {
    AppendBigEndian(&data_, v.size(), 4);
    data_.append(v);
    return *this;
}

std::string PgCopyData::Take() {
    AppendBigEndian(&data_, 0xFFFF, 2); // the trailer: a field count of -1
    std::string out = std::move(data_);
    data_.assign(kCopyHeader, sizeof kCopyHeader - 1);
    rows_ = 0;
    return out;
}

// ---- PgResult ----

PgResult::PgResult(pg_result* result) : result_(result) {}
PgResult::PgResult(PgResult&& other) noexcept : result_(other.result_) {
    other.result_ = nullptr;
}
PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}
PgResult::~PgResult() {
    PQclear(result_);
}

int PgResult::Rows() const {
    return result_ ? PQntuples(result_) : 0;
}
int PgResult::Columns() const {
    return result_ ? PQnfields(result_) : 0;
}
bool PgResult::IsNull(int row, int col) const {
    return !result_ || PQgetisnull(result_, row, col);
}

std::int64_t PgResult::Int(int row, int col) const {
    if (IsNull(row, col)) return 0;
    const char* p = PQgetvalue(result_, row, col);
    switch (PQgetlength(result_, row, col)) {
    case 8: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return static_cast<std::int64_t>(be64toh(v));
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<std::int32_t>(be32toh(v));
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<std::int16_t>(be16toh(v));
    }
    default:
        return 0;
    }
}

std::string PgResult::Bytes(int row, int col) const {
    if (IsNull(row, col)) return {};
    return std::string(PQgetvalue(result_, row, col), static_cast<std::size_t>(PQgetlength(result_, row, col)));
}

bool PgResult::Bool(int row, int col) const {
    return !IsNull(row, col) && PQgetvalue(result_, row, col)[0] != 0;
}

std::int64_t PgResult::Affected() const {
    const char* n = result_ ? PQcmdTuples(result_) : "";
    return *n ? std::stoll(n) : 0;
}

// ---- PgConnection ----

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

std::int64_t PgConnection::ProcessRoundTrips() {
    return processRoundTrips.load(std::memory_order_relaxed);
}

void PgConnection::InjectFaults(TPgFaults* faults) {
    injectedFaults.store(faults);
}

bool PgConnection::Lose(std::string& fault, const std::vector<Statement>& statements) {
    if (fault.empty() ||
        std::none_of(statements.begin(), statements.end(), [&](const Statement& s) { return s.sql == fault; }))
        return false;
    fault.clear();
    shutdown(PQsocket(conn_), SHUT_RDWR);
    PQconsumeInput(conn_);
    return true;
}

void PgConnection::CountRoundTrip() {
    ++roundTrips_;
    processRoundTrips.fetch_add(1, std::memory_order_relaxed);
}

TStatus PgConnection::Connect(const std::string& conninfo, std::string shown, std::unique_ptr<PgConnection>* out) {
    out->reset();
    // After the caller's keywords: the last one given wins.
    const std::string full = conninfo + " client_encoding=UTF8";
    pg_conn* raw = PQconnectdb(full.c_str());
    std::unique_ptr<PgConnection> conn(new PgConnection(raw, std::move(shown)));
    if (!raw) return Fail(Code::IOError, "Cannot connect to " + conn->shown_ + ": out of memory");
    if (PQstatus(raw) != CONNECTION_OK)
        return Fail(Code::IOError, "Cannot connect to " + conn->shown_ + ": " + Trimmed(PQerrorMessage(raw)));
    // The server's notices ("already exists, skipping") are no news to the user; libpq would print them.
    PQsetNoticeProcessor(raw, [](void*, const char*) {}, nullptr);
    VELMO_TRY(conn->SetUpSession());
    *out = std::move(conn);
    return TStatus::OK();
}

TStatus PgConnection::SetUpSession() {
    // Whatever the server's defaults: each write is committed to disk before the call returns, and each
    // statement of a write sees the newest commits (the state row's lock orders the writers).
    // The store's statements are prepared once and planned once: their best plans do not depend on the
    // values bound (index ranges on the sort key, whole-table scans for a filter). Left to choose, the
    // server plans a statement with an OFFSET anew at every run (a generic plan's estimate assumes a
    // large offset), which doubled the cost of reading a page at a position.
    // The search path holds only the system's schemas: a function or table another user made in a
    // schema of the path cannot stand in for one the store calls (its own objects are named with
    // their schema).
    PGresult* r = PQexec(conn_, kSessionSetup);
    PgResult result(r);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) return Error(r, "setting up the session");
    const long statementTimeout = std::strtol(result.Bytes(0, 0).c_str(), nullptr, 10);
    answerDeadline_ = statementTimeout > 0 ? std::chrono::milliseconds(statementTimeout) + kAnswerGrace
                                           : std::chrono::milliseconds::zero();
    return TStatus::OK();
}

bool PgConnection::AwaitAnswer(const Clock::time_point started, TWaitNotice& notice) {
    while (PQisBusy(conn_)) {
        if (!PQconsumeInput(conn_) || !PQisBusy(conn_)) return true;
        const Clock::time_point now = Clock::now();
        if (answerDeadline_.count() > 0 && now - started >= answerDeadline_) {
            // The server neither answers nor lets the session go: the socket is shut, libpq reads its
            // end, and the next operation connects anew.
            unanswered_ = true;
            shutdown(PQsocket(conn_), SHUT_RDWR);
            PQconsumeInput(conn_);
            return false;
        }
        if (now - started >= kWaitNoticeAfter) notice.Notice();
        pollfd socket{PQsocket(conn_), POLLIN, 0};
        poll(&socket, 1, 100);
    }
    return true;
}

pg_result* PgConnection::NextResult(const Clock::time_point started, TWaitNotice& notice) {
    AwaitAnswer(started, notice);
    return PQgetResult(conn_);
}

TStatus PgConnection::LostConnection() const {
    std::string why = Trimmed(PQerrorMessage(conn_));
    if (unanswered_)
        why = "the server did not answer within " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(answerDeadline_).count()) +
              " seconds";
    else if (why.empty())
        why = "the server closed the connection";
    return Fail(Code::IOError, "Lost the connection to " + shown_ + ": " + why);
}

TStatus PgConnection::EnsureConnected() {
    if (PQstatus(conn_) == CONNECTION_OK) return TStatus::OK();
    // Once per operation: the server may have restarted. The old session's statements are gone with it.
    names_.clear();
    ++session_;
    unanswered_ = false;
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) return LostConnection();
    return SetUpSession();
}

const std::string& PgConnection::StatementName(const std::string& sql, bool* prepared) {
    auto it = names_.find(sql);
    *prepared = it != names_.end();
    if (!*prepared) it = names_.emplace(sql, "s" + std::to_string(names_.size())).first;
    return it->second;
}

TStatus PgConnection::Error(const pg_result* result, std::string_view what, bool reading) const {
    const std::string doing(what);
    if (PQstatus(conn_) != CONNECTION_OK) return LostConnection();
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string detail =
        Trimmed(result && PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                    ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                    : PQerrorMessage(conn_));
    if (StartsWith(state, "08") || StartsWith(state, "57P")) return LostConnection();
    if (StartsWith(state, "23")) return Fail(Code::Constraint, shown_ + ": " + doing + ": " + detail);
    if (StartsWith(state, "55P03")) return Fail(Code::Busy, kRegisterBusyMessage);
    if (StartsWith(state, "40001") || StartsWith(state, "40P01"))
        return Fail(Code::Busy, shown_ + " stayed locked by another writer (" + doing + ")");
    if (StartsWith(state, "57014"))
        return Fail(Code::IOError, shown_ + ": " + doing + " took longer than the server allows: " + detail);
    if (StartsWith(state, "42501"))
        return Fail(Code::InvalidState,
                    shown_ + (reading ? " cannot be read (" : " cannot be written (") + doing + "): " + detail);
    if (StartsWith(state, "42P01") || StartsWith(state, "42703"))
        return Fail(Code::Corrupt, shown_ + " is damaged (" + doing + "): " + detail);
    return Fail(Code::IOError, shown_ + ": " + doing + " failed: " + detail);
}

TStatus PgConnection::Run(const std::vector<Statement>& statements, std::vector<PgResult>* results,
                          std::string_view what) {
    results->clear();
    VELMO_TRY(EnsureConnected());
    TPgFaults* const faults = injectedFaults.load();
    if (faults) Lose(faults->loseBefore, statements);
    if (!PQenterPipelineMode(conn_)) return Error(nullptr, what);
    // Statements prepared by this pipeline: forgotten again if their preparation fails.
    std::vector<std::string> preparing;
    std::vector<bool> expectPrepare;
    bool sent = true;
    for (const Statement& s : statements) {
        bool prepared = false;
        const std::string name = StatementName(s.sql, &prepared);
        const int n = static_cast<int>(s.params.Size());
        if (!prepared) {
            preparing.push_back(s.sql);
            sent = sent && PQsendPrepare(conn_, name.c_str(), s.sql.c_str(), n,
                                         reinterpret_cast<const Oid*>(s.params.Types().data()));
        }
        expectPrepare.push_back(!prepared);
        std::vector<const char*> values;
        std::vector<int> lengths, formats(static_cast<std::size_t>(n), kBinary);
        for (const std::string& v : s.params.Values()) {
            values.push_back(v.data());
            lengths.push_back(static_cast<int>(v.size()));
        }
        sent = sent && PQsendQueryPrepared(conn_, name.c_str(), n, values.data(), lengths.data(), formats.data(),
                                           kBinary);
        if (!sent) break;
    }
    sent = sent && PQpipelineSync(conn_);
    CountRoundTrip();
    const Clock::time_point started = Clock::now();
    TWaitNotice notice;
    TStatus status;
    sqlState_.clear();
    auto fail = [&](const pg_result* r, bool reading = false) {
        if (!status.ok()) return;
        status = Error(r, what, reading);
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        sqlState_ = state ? state : "";
    };
    if (!sent) fail(nullptr);
    // One result (then a null) per preparation and per statement, then the sync's.
    std::size_t prepareIndex = 0;
    for (std::size_t i = 0; sent && i < statements.size(); ++i) {
        for (int step = expectPrepare[i] ? 0 : 1; step < 2; ++step) {
            PgResult held(NextResult(started, notice));
            const PGresult* raw = held.Raw();
            if (!raw) {
                fail(nullptr);
                sent = false;
                break;
            }
            const ExecStatusType code = PQresultStatus(raw);
            while (PGresult* extra = PQgetResult(conn_))
                PQclear(extra);
            const bool good = code == PGRES_COMMAND_OK || code == PGRES_TUPLES_OK;
            if (step == 0) {
                if (!good) names_.erase(preparing[prepareIndex]);
                ++prepareIndex;
                if (!good && code != PGRES_PIPELINE_ABORTED) fail(raw);
                continue;
            }
            if (!good && code != PGRES_PIPELINE_ABORTED) fail(raw, OnlyReads(statements[i].sql));
            results->push_back(std::move(held));
        }
    }
    // The sync's result ends the pipeline (unless the connection broke).
    for (int nulls = 0; nulls < 2 && PQstatus(conn_) == CONNECTION_OK;) {
        PGresult* r = NextResult(started, notice);
        if (!r) {
            ++nulls;
            continue;
        }
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync) break;
    }
    PQexitPipelineMode(conn_);
    if (!status.ok() && PQstatus(conn_) == CONNECTION_OK) {
        // Names of statements whose preparation never reached the server are not kept.
        for (std::size_t i = prepareIndex; i < preparing.size(); ++i)
            names_.erase(preparing[i]);
        Rollback();
    }
    if (status.ok() && results->size() != statements.size()) status = Error(nullptr, what);
    if (status.ok() && faults && Lose(faults->loseAfter, statements)) {
        results->clear();
        status = LostConnection();
    }
    return status;
}

TStatus PgConnection::Run(const std::string& sql, const PgParams& params, PgResult* result, std::string_view what) {
    std::vector<PgResult> results;
    VELMO_TRY(Run({Statement{sql, params}}, &results, what));
    if (result) *result = std::move(results.front());
    return TStatus::OK();
}

TStatus PgConnection::CopyIn(const std::string& sql, const std::string& data, std::int64_t* rows,
                             std::string_view what) {
    VELMO_TRY(EnsureConnected());
    CountRoundTrip();
    const Clock::time_point started = Clock::now();
    TWaitNotice notice;
    PgResult start(PQsendQuery(conn_, sql.c_str()) ? NextResult(started, notice) : nullptr);
    if (PQresultStatus(start.Raw()) != PGRES_COPY_IN) {
        const TStatus status = Error(start.Raw(), what);
        while (PGresult* rest = PQgetResult(conn_))
            PQclear(rest);
        Rollback();
        return status;
    }
    const bool sent = PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1 &&
                      PQputCopyEnd(conn_, nullptr) == 1;
    TStatus status;
    for (PGresult* r; (r = NextResult(started, notice)) != nullptr;) {
        PgResult end(r);
        if (PQresultStatus(r) == PGRES_COMMAND_OK) {
            if (rows) *rows = end.Affected();
        } else if (status.ok()) {
            status = Error(r, what);
        }
    }
    if (status.ok() && !sent) status = Error(nullptr, what);
    if (!status.ok()) Rollback();
    return status;
}

TStatus PgConnection::RunInTransaction(std::vector<Statement> statements, std::vector<PgResult>* results,
                                       std::string_view what, std::string_view begin) {
    VELMO_TRY(EnsureConnected());
    const bool own = !InTransaction();
    if (own) {
        statements.insert(statements.begin(), Statement{std::string(begin), {}});
        statements.push_back({"COMMIT", {}});
    }
    VELMO_TRY(Run(statements, results, what));
    if (own) {
        results->pop_back();
        results->erase(results->begin());
    }
    return TStatus::OK();
}

bool PgConnection::Connected() const {
    return PQstatus(conn_) == CONNECTION_OK;
}

bool PgConnection::InTransaction() const {
    const PGTransactionStatusType t = PQtransactionStatus(conn_);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

void PgConnection::Rollback() {
    if (PQstatus(conn_) != CONNECTION_OK || !InTransaction()) return;
    CountRoundTrip();
    if (!savepoint_.empty()) {
        const std::string sql = "ROLLBACK TO SAVEPOINT " + savepoint_ + "; RELEASE SAVEPOINT " + savepoint_;
        PgResult undone(PQexec(conn_, sql.c_str()));
        if (PQresultStatus(undone.Raw()) == PGRES_COMMAND_OK) return;
        // No such savepoint (the failure came between two writes): the whole transaction goes.
    }
    PQclear(PQexec(conn_, "ROLLBACK"));
}

} // namespace velmo::store
