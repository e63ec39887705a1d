// Creating a register: the catalog of registers, then the register's schema and tables, in one
// transaction (SERVER.md). The contract is in store.h.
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

// The statements that make register `id` with these fields, ending the creating transaction.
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
    add("COMMIT");
    return out;
}

} // namespace

TStatus TServerStore::Create(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                             std::unique_ptr<TServerStore>* store) {
    store->reset();
    VELMO_TRY(ValidateFieldDefs(fields));
    std::unique_ptr<PgConnection> conn;
    VELMO_TRY(PgConnection::Connect(address.conninfo, address.shown, &conn));
    const char* what = "creating the register";
    std::vector<PgResult> results;
    // Three round trips: the catalog is made or found and its owner checked before anything is written
    // to it; the catalog row gives the id the register's schema is named from.
    VELMO_TRY(conn->Run({{"SELECT getdatabaseencoding()::text", {}},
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
        conn->Rollback();
        return refused;
    }
    const TStatus listed =
        conn->Run("INSERT INTO velmo.registers (name, format) VALUES ($1, $2::bigint) RETURNING id",
                  PgParams().Text(address.registerName).Int(kFormatVersion), &results.emplace_back(), what);
    if (!listed.ok())
        return conn->SqlState() == "23505" ? Fail(Code::InvalidArgument, address.shown + " already exists")
                                           : listed;
    const std::int64_t id = results.back().Int(0, 0);
    VELMO_TRY(conn->Run(RegisterTables(id, fields), &results, what));
    return OpenOn(std::move(conn), address, TOpenMode::ReadWrite, store);
}

} // namespace velmo
