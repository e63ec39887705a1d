// Whose schemas a register may stand in. The catalog (`velmo`) and a register's schema (`velmo_r<id>`)
// must belong to this session's user, the database's owner or a superuser: a role that could create a
// schema of that name first (any role with CREATE on the database) would otherwise own the tables the
// store writes to, and could hang triggers on them that run with the rights of every user who writes.
// A register found in schemas of another owner is refused, named with the owner, before anything is
// read from or written to it.
#pragma once

#include "engine/server/connection.h"

#include <string>

namespace velmo::store {

// Lists (schema, owner) of the catalog and of the register named `registerName`, among those whose owner
// is none of the above; no rows when all is well. Fails as a read of velmo.registers fails when the
// catalog does not exist.
PgConnection::Statement ForeignOwnersStatement(const std::string& registerName);

// OK when `rows` (the statement's result) is empty, else the refusal naming the first schema and owner.
TStatus CheckOwners(const std::string& shown, const PgResult& rows);

} // namespace velmo::store
