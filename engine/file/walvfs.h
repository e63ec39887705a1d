// The SQLite file layer of the engine's connections: the platform's own, except that what SQLite appends
// to a write-ahead log is gathered and written to the log with one system call when SQLite next syncs,
// reads, truncates or asks the size of it (or closes it, or after 64 KiB).
//
// SQLite writes each page it commits to the log as two writes (a 24-byte frame header, then the page),
// then syncs the log: a write of four pages costs nine system calls, of which one remains. Nothing
// changes on disk: the log holds the same bytes when SQLite syncs it, so a commit is exactly as durable,
// and other processes (which see a commit only after the sync) read the same log. The database file,
// the index of the log and every other file are SQLite's own, unchanged.
//
// A write or sync of the log that fails cuts the log back to where it stood at the last sync: the
// transaction it belonged to is refused and rolled back, and its frames (a complete commit, when only the
// sync failed) must not stay in the log, where recovering the log after the program closed it on a disk
// that still failed, or after a crash, would take them for a commit. This takes every connection to sync
// the log at each commit (synchronous FULL, as the engine sets on every connection that writes).
#pragma once

namespace velmo {

// The name under which the layer is registered with SQLite, for sqlite3_open_v2; registered on the first
// call (thread-safe). Null when SQLite refused to register it: SQLite's default layer is used then.
const char* EngineVfsName();

} // namespace velmo
