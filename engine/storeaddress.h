// Where a store lives: the one place that tells a record file from a register on a database server.
//
// An access name starting "postgresql://" or "postgres://" is a register on a PostgreSQL server, in
// libpq's own URI form plus one parameter of ours that names the register:
//
//     postgresql://[user@][host][:port]/dbname?register=NAME[&libpq parameters]
//     postgresql:///velmo?host=/run/postgresql&register=students      (a Unix socket's folder)
//
// NAME is percent-encoded UTF-8, any text of 1 to 200 characters ("register=%E5%AD%B8%E7%94%9F" is
// 學生). Passwords come from libpq's own sources (PGPASSWORD, ~/.pgpass, a service file), never from an
// address: one that holds a password is refused, and no message repeats it. Every other name is a file.
//
// Unless the address gives its own, a register's connection waits at most 10 s to connect
// (connect_timeout=10), keeps the connection alive (keepalives=1, keepalives_idle=30,
// keepalives_interval=10, keepalives_count=3), and its session waits at most 5 s for another session's
// lock, 60 s for one statement and leaves a transaction idle at most 60 s (lock_timeout,
// statement_timeout, idle_in_transaction_session_timeout, set through `options`; an address's own
// `options=-c%20lock_timeout%3D2s` adds to them and wins where it names the same setting).
//
// Messages name a register by its shown name, "register 'students' on db.office/velmo", built from the
// host, port and database; never from the address's text.
#pragma once

#include "engine/status.h"
#include "platform/core/types.h"

#include <filesystem>
#include <string>
#include <variant>

namespace velmo {

struct TRegisterAddress {
    // A libpq connection string (keyword = 'value' pairs) of the address's parameters after the
    // defaults above, with client_encoding UTF8 and, unless the address names one, application name
    // "velmodb". No password.
    std::string conninfo;
    std::string registerName; // UTF-8
    std::string shown;        // "register 'students' on db.office/velmo"

    friend bool operator==(const TRegisterAddress&, const TRegisterAddress&) = default;
};

using TStoreAddress = std::variant<std::filesystem::path, TRegisterAddress>;

// A register's address (postgresql://...) read into `address`; InvalidArgument saying why for a bad one.
// The server store reads it (engine/server/address.cpp); a build without it refuses every one
// (serverbranch.h).
TStatus ParseRegisterAddress(const std::string& utf8, TRegisterAddress* address);

// The store a name means, as a program's arguments give it (UTF-8): a register for a register URI
// (InvalidArgument, saying why, for a bad one: no or an empty register name, a password, what libpq
// refuses), else the file of that path, as it stands.
TStatus ParseAccessName(const std::string& utf8, TStoreAddress* address);

// The same for a name as forms and datasets store it (ANSI text): a file name is mapped by MapDataPath
// (platform/core/paths.h), raising what it raises.
TStatus ParseStoredAccessName(const String& stored, TStoreAddress* address);

// How messages name the store after "The ": "file '<path>'", or a register's shown name.
std::string ShownName(const TStoreAddress& address);

} // namespace velmo
