// Creating a register: the catalog of registers, then the register's schema and tables, in one
// transaction (SERVER.md), which CreateFilled keeps open for the body's batch; and what creation makes,
// as dropping a register names it. The contract is in store.h.
//
// SQL text is built only from constants and the register's integer id; the register's name and the field
// definitions travel as bound parameters.
#include "engine/server/store.h"

#include "engine/fileformat.h"
#include "engine/server/owners.h"
#include "engine/server/storeimpl.h"
#include "engine/storeerror.h"

#include <utility>

namespace velmo {

using namespace store;

namespace {

using Statements = std::vector<PgConnection::Statement>;

// The statements that make register `id` with these fields, inside the creating transaction.
Statements RegisterTables(std::int64_t id, const std::vector<TFieldDef>& fields) {
    const std::string s = "velmo_r" + std::to_string(id);
    Statements out;
    auto add = [&out](std::string sql, PgParams params = {}) { out.push_back({std::move(sql), std::move(params)}); };
    add("CREATE SCHEMA " + s);
    add("CREATE TABLE " + s +
        ".fields (pos integer PRIMARY KEY, name text NOT NULL, type text NOT NULL, size integer NOT NULL,"
        " is_key boolean NOT NULL, allow_null boolean NOT NULL, is_unicode boolean NOT NULL)");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        add("INSERT INTO " + s +
                ".fields VALUES ($1::bigint, $2, 'VARCHAR', $3::bigint, $4, $5, $6)",
            PgParams()
                .Int(static_cast<std::int64_t>(i))
                .Text(f.Name)
                .Int(f.Size)
                .Bool(f.IsKey)
                .Bool(f.AllowNull)
                .Bool(f.IsUnicode));
    }
    add("CREATE TABLE " + s +
        ".state (one boolean PRIMARY KEY DEFAULT true CHECK (one), count bigint NOT NULL, version bigint NOT NULL)");
    add("INSERT INTO " + s + ".state (count, version) VALUES (0, 0)");
    add("CREATE SEQUENCE " + s + ".rid_seq");
    std::string records = "CREATE TABLE " + s + ".records (rid bigint PRIMARY KEY, ver bigint NOT NULL," +
                          " sk bytea NOT NULL UNIQUE";
    for (std::size_t i = 0; i < fields.size(); ++i)
        records += ", c" + std::to_string(i) + " text COLLATE \"C\" NOT NULL";
    add(records + ")");
    add("CREATE TABLE " + s + ".blocks (lo bytea PRIMARY KEY, cnt bigint NOT NULL)");
    add("INSERT INTO " + s + ".blocks VALUES (''::bytea, 0)");
    for (PgConnection::Statement& trigger : VersionTriggerStatements(s))
        out.push_back(std::move(trigger));
    return out;
}

// Begins the transaction that creates the register (of valid fields) and makes it there, in three round
// trips: the catalog is made or found and its owner checked before anything is written to it; the catalog
// row gives the id the register's schema is named from. The transaction stays open when this answers OK;
// a failure leaves none.
TStatus BeginCreate(PgConnection& conn, const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                    std::int64_t* id) {
    const char* what = "creating the register";
    std::vector<PgResult> results;
    VELMO_TRY(conn.Run({{"SELECT getdatabaseencoding()::text", {}},
                        {"BEGIN", {}},
                        {"CREATE SCHEMA IF NOT EXISTS velmo", {}},
                        {"CREATE TABLE IF NOT EXISTS velmo.registers (id bigint GENERATED ALWAYS AS IDENTITY"
                         " PRIMARY KEY, name text NOT NULL UNIQUE, format integer NOT NULL)",
                         {}},
                        ForeignOwnersStatement(address.registerName)},
                       &results, what));
    TStatus refused = CheckOwners(address.shown, results[4]);
    if (const std::string encoding = results[0].Bytes(0, 0); encoding != "UTF8")
        refused = Fail(Code::InvalidArgument, address.shown + " cannot be kept in a database of encoding " +
                                                  encoding + ": registers need UTF8");
    if (!refused.ok()) {
        conn.Rollback();
        return refused;
    }
    const TStatus listed =
        conn.Run("INSERT INTO velmo.registers (name, format) VALUES ($1, $2::bigint) RETURNING id",
                 PgParams().Text(address.registerName).Int(kFormatVersion), &results.emplace_back(), what);
    if (!listed.ok())
        return conn.SqlState() == "23505" ? Fail(Code::InvalidArgument, address.shown + " already exists") : listed;
    *id = results.back().Int(0, 0);
    return conn.Run(RegisterTables(*id, fields), &results, what);
}

} // namespace

namespace store {

// A BEFORE trigger sees the row as the UPDATE would leave it: a `ver` not above the old one is the
// statement's own oversight, never the store's (which writes ver + 1), so it is raised by one.
std::vector<PgConnection::Statement> VersionTriggerStatements(const std::string& schema) {
    const std::string function = schema + "." + kVersionTrigger;
    return {{"CREATE OR REPLACE FUNCTION " + function +
                 "() RETURNS trigger LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS"
                 " $$BEGIN IF NEW.ver <= OLD.ver THEN NEW.ver := OLD.ver + 1; END IF; RETURN NEW; END$$",
             {}},
            {"CREATE OR REPLACE TRIGGER " + std::string(kVersionTrigger) + " BEFORE UPDATE ON " + schema +
                 ".records FOR EACH ROW EXECUTE FUNCTION " + function + "()",
             {}}};
}

PgConnection::Statement VersionTriggerQuery(const std::string& schema) {
    return {"SELECT count(t.oid) > 0, count(t.oid) FILTER (WHERE t.tgenabled <> 'D') > 0,"
            " has_schema_privilege($3, 'CREATE') AND has_table_privilege($1, 'TRIGGER')"
            " FROM (SELECT) AS one LEFT JOIN pg_catalog.pg_trigger t"
            " ON t.tgrelid = pg_catalog.to_regclass($1) AND t.tgname = $2",
            PgParams().Text(schema + ".records").Text(kVersionTrigger).Text(schema)};
}

// Everything creation made, each by name (a register of an earlier build lacks the trigger function,
// hence IF EXISTS), and the schema without CASCADE: whatever else is in it or depends on what is goes
// nowhere, and its dependency makes the whole statement fail. The block turns the server's refusal into
// its detail, the list of what stands in the way, on one line.
std::string DropRegisterSql(std::int64_t id) {
    const std::string s = "velmo_r" + std::to_string(id);
    return "DO $velmo$ DECLARE why text; BEGIN"
           " DROP TABLE IF EXISTS " + s + ".records, " + s + ".blocks, " + s + ".state, " + s + ".fields;"
           " DROP SEQUENCE IF EXISTS " + s + ".rid_seq;"
           " DROP FUNCTION IF EXISTS " + s + "." + kVersionTrigger + "();"
           " DROP SCHEMA IF EXISTS " + s + ";"
           " DELETE FROM velmo.registers WHERE id = " + std::to_string(id) + ";"
           " EXCEPTION WHEN dependent_objects_still_exist THEN"
           " GET STACKED DIAGNOSTICS why = PG_EXCEPTION_DETAIL;"
           " RAISE EXCEPTION USING ERRCODE = 'dependent_objects_still_exist',"
           " MESSAGE = pg_catalog.replace(why, E'\\n', '; ');"
           " END $velmo$";
}

} // namespace store

TStatus TServerStore::Create(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                             std::unique_ptr<TServerStore>* store) {
    store->reset();
    VELMO_TRY(ValidateFieldDefs(fields));
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    std::int64_t id = 0;
    VELMO_TRY(BeginCreate(*conn, address, fields, &id));
    VELMO_TRY(conn->Run("COMMIT", {}, nullptr, "creating the register"));
    *store = Over(std::move(conn), address, id, fields, 0, 0, false);
    return TStatus::OK();
}

TStatus TServerStore::CreateFilled(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                                   const std::function<TStatus(TRecordStore&)>& body) {
    VELMO_TRY(ValidateFieldDefs(fields));
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    std::int64_t id = 0;
    VELMO_TRY(BeginCreate(*conn, address, fields, &id));
    // No one else sees the register before the commit: its state row needs no lock of its own.
    const std::unique_ptr<TServerStore> made = Over(std::move(conn), address, id, fields, 0, 0, false);
    return made->impl_->RunBatch(0, 0, [&] { return body(*made); });
}

} // namespace velmo
