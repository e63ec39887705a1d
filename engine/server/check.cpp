// Opening a register: finding it in the catalog and checking that its tables are what SERVER.md says
// ("What makes a register not ours"), in two round trips that read a few rows and never the records; a
// register made before the version trigger existed gets it here from a role that may add it. Dropping a
// register. The contract is in store.h.
#include "engine/server/store.h"

#include "engine/fileformat.h"
#include "engine/server/owners.h"
#include "engine/server/storeimpl.h"
#include "engine/recordrules.h"
#include "engine/storeerror.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

// What a register says about itself.
struct TExamined {
    std::int64_t id = 0;
    std::vector<TFieldDef> fields;
    std::int64_t count = 0;
    std::int64_t version = 0;
    bool canWrite = false;
    bool versionTrigger = false;  // the records have the trigger that raises versions
    bool mayAddTrigger = false;   // this role may make it (CREATE on the schema, TRIGGER on the records)
};

TStatus NotOurs(const std::string& shown, const std::string& why) {
    return Fail(Code::Corrupt, shown + " is not a register: " + why);
}

// The register's id from the catalog, in the database's encoding, in schemas of trusted owners
// (owners.h) (round trip 1). NotFound when the database has no catalog or no register of that name.
TStatus FindRegister(PgConnection& conn, const TRegisterAddress& address, std::int64_t* id) {
    std::vector<PgResult> results;
    const TStatus found = conn.Run({{"SELECT getdatabaseencoding()::text", {}},
                                    {"SELECT id, format::bigint FROM velmo.registers WHERE name = $1",
                                     PgParams().Text(address.registerName)},
                                    ForeignOwnersStatement(address.registerName)},
                                   &results, "opening the register");
    if (!found.ok())
        return conn.SqlState() == "42P01" || conn.SqlState() == "3F000"
                   ? Fail(Code::NotFound, address.shown + " does not exist")
                   : found;
    if (const std::string encoding = results[0].Bytes(0, 0); encoding != "UTF8")
        return Fail(Code::InvalidArgument, address.shown + " is in a database of encoding " + encoding +
                                               ": registers need UTF8");
    if (results[1].Rows() == 0) return Fail(Code::NotFound, address.shown + " does not exist");
    VELMO_TRY(CheckOwners(address.shown, results[2]));
    if (const std::int64_t format = results[1].Int(0, 1); format > kFormatVersion)
        return Fail(Code::Corrupt, address.shown + " was written by a newer version (format " +
                                       std::to_string(format) + ")");
    *id = results[1].Int(0, 0);
    return TStatus::OK();
}

// Fields, state, layout and rights of register `id`, from one snapshot (round trip 2).
TStatus Examine(PgConnection& conn, const std::string& shown, std::int64_t id, TExamined* out) {
    const std::string schema = "velmo_r" + std::to_string(id);
    const std::string s = schema + ".";
    std::vector<PgResult> r;
    VELMO_TRY(conn.Run(
        {{"BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}},
         {"SELECT pos::bigint, name, type, size::bigint, is_key, allow_null, is_unicode FROM " + s +
              "fields ORDER BY pos",
          {}},
         {"SELECT count, version FROM " + s + "state", {}},
         // From the catalog, not information_schema, which shows only the columns the role may use.
         {"SELECT attname::text FROM pg_catalog.pg_attribute WHERE attrelid = $1::regclass AND attnum > 0"
          " AND NOT attisdropped ORDER BY attnum",
          PgParams().Text(s + "records")},
         {"SELECT count(*) FROM " + s + "blocks WHERE lo = ''::bytea", {}},
         // One call per right: a list of rights answers true when any one of them is held.
         {"SELECT has_table_privilege($1, 'INSERT') AND has_table_privilege($1, 'UPDATE')"
          " AND has_table_privilege($1, 'DELETE') AND has_table_privilege($2, 'UPDATE')"
          " AND has_table_privilege($3, 'UPDATE') AND has_sequence_privilege($4, 'USAGE')",
          PgParams().Text(s + "records").Text(s + "blocks").Text(s + "state").Text(s + "rid_seq")},
         VersionTriggerQuery(schema),
         {"COMMIT", {}}},
        &r, "opening the register"));
    const PgResult& fields = r[1];
    for (int i = 0; i < fields.Rows(); ++i) {
        if (fields.Int(i, 0) != i) return NotOurs(shown, "its fields are not at positions 0, 1, 2 ...");
        if (fields.Bytes(i, 2) != "VARCHAR")
            return NotOurs(shown, "field " + std::to_string(i + 1) + " has the type '" + fields.Bytes(i, 2) + "'");
        const std::int64_t size = fields.Int(i, 3);
        TFieldDef f;
        f.Name = fields.Bytes(i, 1);
        f.Size = size < 0 || size > kMaxFieldSize ? 0 : static_cast<int>(size);
        f.IsKey = fields.Bool(i, 4);
        f.AllowNull = fields.Bool(i, 5);
        f.IsUnicode = fields.Bool(i, 6);
        out->fields.push_back(std::move(f));
    }
    if (const TStatus valid = ValidateFieldDefs(out->fields); !valid.ok()) return NotOurs(shown, valid.Message());
    if (r[2].Rows() != 1) return NotOurs(shown, "its state row is missing");
    out->count = r[2].Int(0, 0);
    out->version = r[2].Int(0, 1);
    std::vector<std::string> expected = {"rid", "ver", "sk"};
    for (std::size_t i = 0; i < out->fields.size(); ++i)
        expected.push_back("c" + std::to_string(i));
    std::vector<std::string> columns;
    for (int i = 0; i < r[3].Rows(); ++i)
        columns.push_back(r[3].Bytes(i, 0));
    if (columns != expected)
        return NotOurs(shown, "its records table does not have the columns rid, ver, sk, c0 ... c" +
                                  std::to_string(out->fields.size() - 1));
    if (r[4].Int(0, 0) != 1) return NotOurs(shown, "its order index has no first block");
    out->canWrite = r[5].Bool(0, 0);
    out->versionTrigger = r[6].Bool(0, 0);
    out->mayAddTrigger = r[6].Bool(0, 2);
    out->id = id;
    return TStatus::OK();
}

TStatus ExamineRegister(PgConnection& conn, const TRegisterAddress& address, TExamined* out) {
    std::int64_t id = 0;
    VELMO_TRY(FindRegister(conn, address, &id));
    return Examine(conn, address.shown, id, out);
}

// Gives a register made before the version trigger existed its trigger, in a transaction of its own that
// takes the register's write lock first, as every write does.
TStatus AddVersionTrigger(PgConnection& conn, std::int64_t id) {
    const std::string schema = "velmo_r" + std::to_string(id);
    std::vector<PgConnection::Statement> statements = {
        {"BEGIN", {}}, {"SELECT count FROM " + schema + ".state FOR UPDATE", {}}};
    for (PgConnection::Statement& s : VersionTriggerStatements(schema))
        statements.push_back(std::move(s));
    statements.push_back({"COMMIT", {}});
    std::vector<PgResult> r;
    return conn.Run(statements, &r, "adding the version trigger to the register");
}

} // namespace

TStatus TServerStore::Open(const TRegisterAddress& address, TOpenMode mode, std::unique_ptr<TServerStore>* store) {
    store->reset();
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    return OpenOn(std::move(conn), address, mode, store);
}

TStatus TServerStore::OpenOn(std::unique_ptr<PgConnection> conn, const TRegisterAddress& address, TOpenMode mode,
                             std::unique_ptr<TServerStore>* store) {
    TExamined examined;
    VELMO_TRY(ExamineRegister(*conn, address, &examined));
    if (mode == TOpenMode::ReadWrite && !examined.canWrite)
        return Fail(Code::InvalidState, address.shown + " cannot be written with this role's rights");
    // A role without the rights to write opens the register as a write-protected file opens.
    const bool readOnly = mode == TOpenMode::ReadOnly || !examined.canWrite;
    // A register of an earlier build is mended by the first writer that may; for any other role it
    // works as it did, and its check says what is missing. One held by another writer meanwhile is
    // mended at a later opening rather than refused now.
    if (!readOnly && !examined.versionTrigger && examined.mayAddTrigger) {
        const TStatus added = AddVersionTrigger(*conn, examined.id);
        if (!added.ok() && added.code() != Code::Busy) return added;
    }
    *store = Over(std::move(conn), address, examined.id, std::move(examined.fields), examined.count,
                  examined.version, readOnly);
    return TStatus::OK();
}

std::unique_ptr<TServerStore> TServerStore::Over(std::unique_ptr<PgConnection> conn, const TRegisterAddress& address,
                                                 std::int64_t id, std::vector<TFieldDef> fields, std::int64_t count,
                                                 std::int64_t version, bool readOnly) {
    auto impl = std::make_unique<Impl>();
    impl->shown = address.shown;
    impl->id = id;
    impl->schema = "velmo_r" + std::to_string(id) + ".";
    impl->readOnly = readOnly;
    impl->fields = std::move(fields);
    impl->keyFields = KeyFieldsOf(impl->fields);
    impl->cols = RecordColumns(impl->fields.size());
    impl->filterCols = RecordColumns(impl->fields.size(), "r.");
    impl->count = count;
    impl->version = version;
    impl->session = conn->Session();
    impl->conn = std::move(conn);
    impl->table = std::make_unique<ServerBlockTable>(*impl->conn, impl->schema);
    impl->index = std::make_unique<OrderIndex>(*impl->table, impl->shown);
    return std::unique_ptr<TServerStore>(new TServerStore(std::move(impl)));
}

TStatus TServerStore::Exists(const TRegisterAddress& address, bool* exists) {
    *exists = false;
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    std::int64_t id = 0;
    const TStatus found = FindRegister(*conn, address, &id);
    if (found.code() == Code::NotFound) return TStatus::OK();
    *exists = true;
    return found.code() == Code::Corrupt ? TStatus::OK() : found;
}

TStatus TServerStore::Remove(const TRegisterAddress& address) {
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    std::int64_t id = 0;
    const TStatus found = FindRegister(*conn, address, &id);
    if (found.code() == Code::NotFound) return TStatus::OK();
    VELMO_TRY(found);
    std::vector<PgResult> results;
    // The catalog row and the schema go in one transaction, as they came.
    const TStatus dropped =
        conn->Run({{"BEGIN", {}}, {DropRegisterSql(id), {}}, {"COMMIT", {}}}, &results, "removing the register");
    if (!dropped.ok() && conn->SqlState() == "2BP01")
        return Fail(Code::InvalidState, dropped.Message() + "; nothing was removed");
    return dropped;
}

TStatus TServerStore::ReadDefinitions(const TRegisterAddress& address, std::vector<TFieldDef>* fields) {
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    TExamined examined;
    VELMO_TRY(ExamineRegister(*conn, address, &examined));
    *fields = std::move(examined.fields);
    return TStatus::OK();
}

TStatus TServerStore::Impl::Fresh() {
    if (inBatch) return FreshInBatch();
    VELMO_TRY(conn->EnsureConnected());
    if (conn->Session() == session) return TStatus::OK();
    // A new session: the temporary filtered view went with the old one, and others may have written
    // meanwhile. The next Sync reads the state again.
    session = conn->Session();
    version = -1;
    index->DropBlocks();
    if (!terms.empty()) filterStale = !BuildFilter(terms, &filterCount).ok();
    return TStatus::OK();
}

} // namespace velmo
