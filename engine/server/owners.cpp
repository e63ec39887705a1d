/*
 * Splits the ownership check into a query and a judgement of its rows, so the caller chooses when
 * to run the statement and passes the result on.
 */
#include "engine/server/owners.h"

#include "engine/storeerror.h"

namespace velmo::store {

// For an unregistered name the subquery yields NULL, which matches no schema, so just the catalog
// is checked.
PgConnection::Statement ForeignOwnersStatement(const std::string& registerName) {
    return {"SELECT n.nspname::text, r.rolname::text FROM pg_catalog.pg_namespace n"
            " JOIN pg_catalog.pg_roles r ON r.oid = n.nspowner"
            " WHERE (n.nspname = 'velmo' OR n.nspname = (SELECT 'velmo_r' || id FROM velmo.registers"
            " WHERE name = $1)) AND r.rolname <> current_user AND NOT r.rolsuper"
            " AND r.oid <> (SELECT datdba FROM pg_catalog.pg_database WHERE datname = current_database())"
            " ORDER BY 1",
            PgParams().Text(registerName)};
}

// Reads row 0 alone: with both schemas foreign, `velmo` sorts before `velmo_r7`, so the catalog is
// named.
TStatus CheckOwners(const std::string& shown, const PgResult& rows) {
    if (rows.Rows() == 0) return TStatus::OK();
    return Fail(Code::InvalidState, shown + " is refused: its schema " + rows.Bytes(0, 0) + " belongs to role '" +
                                        rows.Bytes(0, 1) +
                                        "', who is not this user, the database's owner or a superuser");
}

} // namespace velmo::store
