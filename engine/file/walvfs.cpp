// The engine's SQLite file layer; the contract is in walvfs.h.
//
// The layer is a copy of SQLite's default one with its own xOpen: files other than write-ahead logs are
// opened by the default layer into the memory SQLite hands over, so that they are the default layer's
// files (its methods, no wrapper). A log is opened the same way into the memory after a LogFile, whose
// methods gather appends and pass everything else on. Before anything but another append reaches the log,
// what was gathered is written, so that the log always reads, syncs and measures as if every append had
// been written at once.
#include "engine/file/walvfs.h"

#include <cstring>
#include <sqlite3.h>

namespace velmo {

namespace {

// Bytes gathered at most; a longer run is written in pieces of this size. SQLite's default layer writes
// at most 128 KiB - 1 bytes per call (it masks the length), so this must stay below that.
constexpr int kGatherLimit = 64 * 1024;

sqlite3_vfs* g_base = nullptr; // SQLite's default layer, which does the work

struct LogFile {
    sqlite3_file base;           // its methods are kLogMethods
    sqlite3_file* real;          // the default layer's log file, right after this struct
    char* gathered;              // appends not written yet (sqlite3_malloc), or null
    int length;                  // bytes in `gathered`
    int capacity;                // bytes allocated for `gathered`
    sqlite3_int64 offset;        // where `gathered` goes in the log
    sqlite3_int64 unsynced;      // where the bytes written since the last sync begin; -1: none
};

// The default layer's file follows a LogFile in the same allocation, so it must stay aligned.
static_assert(sizeof(LogFile) % alignof(sqlite3_int64) == 0 && sizeof(LogFile) % alignof(void*) == 0);

LogFile* Log(sqlite3_file* file) {
    return reinterpret_cast<LogFile*>(file);
}

// A write or sync of the log that fails belongs to a transaction that SQLite then rolls back; what it
// wrote since the last sync is cut off again (under the write lock, which every write of the log holds),
// so that the log never holds a refused commit that a later recovery of the log would take for a good one.
int TakeBack(LogFile* log, int rc) {
    if (log->unsynced >= 0) log->real->pMethods->xTruncate(log->real, log->unsynced);
    log->unsynced = -1;
    return rc;
}

int WriteThrough(LogFile* log, const void* data, int amount, sqlite3_int64 offset) {
    if (log->unsynced < 0 || offset < log->unsynced) log->unsynced = offset;
    const int rc = log->real->pMethods->xWrite(log->real, data, amount, offset);
    return rc == SQLITE_OK ? rc : TakeBack(log, rc);
}

int Flush(LogFile* log) {
    if (log->length == 0) return SQLITE_OK;
    const int length = log->length;
    log->length = 0;
    return WriteThrough(log, log->gathered, length, log->offset);
}

// Keeps `data` for later when it continues the run gathered (or starts one); anything else is written
// now, after the run.
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    LogFile* log = Log(file);
    const bool continues = log->length > 0 && offset == log->offset + log->length;
    if (!continues || log->length + amount > kGatherLimit) {
        if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
        if (amount > kGatherLimit) return WriteThrough(log, data, amount, offset);
        log->offset = offset;
    }
    if (log->length + amount > log->capacity) {
        int capacity = log->capacity ? log->capacity : 16 * 1024;
        while (capacity < log->length + amount)
            capacity *= 2;
        capacity = capacity < kGatherLimit ? capacity : kGatherLimit;
        void* grown = sqlite3_realloc(log->gathered, capacity);
        if (!grown) {
            // Out of memory: write what was gathered and this append as they come.
            if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
            return WriteThrough(log, data, amount, offset);
        }
        log->gathered = static_cast<char*>(grown);
        log->capacity = capacity;
    }
    std::memcpy(log->gathered + log->length, data, static_cast<std::size_t>(amount));
    log->length += amount;
    return SQLITE_OK;
}

int Close(sqlite3_file* file) {
    LogFile* log = Log(file);
    const int flushed = Flush(log);
    const int closed = log->real->pMethods->xClose(log->real);
    sqlite3_free(log->gathered);
    log->gathered = nullptr;
    log->capacity = 0;
    return flushed != SQLITE_OK ? flushed : closed;
}

int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    LogFile* log = Log(file);
    if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
    return log->real->pMethods->xRead(log->real, data, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    LogFile* log = Log(file);
    if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
    if (log->unsynced >= size) log->unsynced = -1;
    return log->real->pMethods->xTruncate(log->real, size);
}

int Sync(sqlite3_file* file, int flags) {
    LogFile* log = Log(file);
    if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
    const int rc = log->real->pMethods->xSync(log->real, flags);
    if (rc != SQLITE_OK) return TakeBack(log, rc);
    log->unsynced = -1;
    return SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    LogFile* log = Log(file);
    if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
    return log->real->pMethods->xFileSize(log->real, size);
}

int Lock(sqlite3_file* file, int level) {
    return Log(file)->real->pMethods->xLock(Log(file)->real, level);
}

int Unlock(sqlite3_file* file, int level) {
    return Log(file)->real->pMethods->xUnlock(Log(file)->real, level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved) {
    return Log(file)->real->pMethods->xCheckReservedLock(Log(file)->real, reserved);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
    LogFile* log = Log(file);
    if (const int rc = Flush(log); rc != SQLITE_OK) return rc;
    return log->real->pMethods->xFileControl(log->real, op, arg);
}

int SectorSize(sqlite3_file* file) {
    return Log(file)->real->pMethods->xSectorSize(Log(file)->real);
}

int DeviceCharacteristics(sqlite3_file* file) {
    return Log(file)->real->pMethods->xDeviceCharacteristics(Log(file)->real);
}

// Version 1: SQLite maps no shared memory and no pages through a log's methods (it does both through the
// database file's).
const sqlite3_io_methods kLogMethods = {
    .iVersion = 1,
    .xClose = Close,
    .xRead = Read,
    .xWrite = Write,
    .xTruncate = Truncate,
    .xSync = Sync,
    .xFileSize = FileSize,
    .xLock = Lock,
    .xUnlock = Unlock,
    .xCheckReservedLock = CheckReservedLock,
    .xFileControl = FileControl,
    .xSectorSize = SectorSize,
    .xDeviceCharacteristics = DeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (!(flags & SQLITE_OPEN_WAL)) return g_base->xOpen(g_base, name, file, flags, outFlags);
    LogFile* log = Log(file);
    log->base.pMethods = nullptr;
    log->real = reinterpret_cast<sqlite3_file*>(log + 1);
    log->gathered = nullptr;
    log->length = 0;
    log->capacity = 0;
    log->offset = 0;
    log->unsynced = -1;
    const int rc = g_base->xOpen(g_base, name, log->real, flags, outFlags);
    // SQLite closes a file whose methods are set even when opening failed; the default layer sets them
    // only on success.
    if (log->real->pMethods) log->base.pMethods = &kLogMethods;
    return rc;
}

} // namespace

const char* EngineVfsName() {
    static const char* const name = []() -> const char* {
        g_base = sqlite3_vfs_find(nullptr);
        if (!g_base) return nullptr;
        static sqlite3_vfs vfs = *g_base;
        vfs.pNext = nullptr;
        vfs.zName = "velmo";
        vfs.szOsFile = static_cast<int>(sizeof(LogFile)) + g_base->szOsFile;
        vfs.xOpen = Open;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
    }();
    return name;
}

} // namespace velmo
