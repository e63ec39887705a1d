// The fault-injecting file layer; the contract is in faultvfs.h.
//
// The layer is a copy of SQLite's default one with its own xOpen (and xAccess, by which it is recognised
// under the engine's layer, which copies it): every file is opened by the default layer into the memory
// after a FaultFile, whose methods ask Decide before a read, write or sync and otherwise pass the call on.
#include "tests/support/faultvfs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>

namespace velmo::testsupport {

namespace {

struct Armed {
    TFault fault;
    int seen = 0; // matching calls since arming
};

struct State {
    std::mutex mutex;
    std::vector<Armed> armed;
    std::string countIn;
    int counts[4] = {};
    int injected = 0;
};

State& Shared() {
    static State state;
    return state;
}

std::atomic<void (*)()> g_poll{nullptr};
sqlite3_vfs* g_default = nullptr; // SQLite's default layer, which does the work
sqlite3_vfs g_vfs;                // this layer

int CodeOf(const TFault& fault) {
    switch (fault.call) {
    case TFaultCall::Open:
        return SQLITE_CANTOPEN;
    case TFaultCall::Read:
        return SQLITE_IOERR_READ;
    case TFaultCall::Write:
        return fault.error == TFaultErrno::NoSpace ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    case TFaultCall::Sync:
        return SQLITE_IOERR_FSYNC;
    }
    return SQLITE_IOERR;
}

// SQLITE_OK to let the call through, else the code it fails with.
int Decide(TFaultCall call, const char* path) {
    if (void (*poll)() = g_poll.load()) poll();
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto matches = [&](const std::string& part) { return std::strstr(path, part.c_str()) != nullptr; };
    if (matches(s.countIn)) ++s.counts[static_cast<int>(call)];
    int rc = SQLITE_OK;
    for (Armed& a : s.armed) {
        if (a.fault.call != call || !matches(a.fault.pathContains)) continue;
        ++a.seen;
        const bool fails = a.seen == a.fault.nth || (a.fault.sticky && a.seen > a.fault.nth);
        if (fails && rc == SQLITE_OK) rc = CodeOf(a.fault);
    }
    if (rc != SQLITE_OK) ++s.injected;
    return rc;
}

struct FaultFile {
    sqlite3_file base;  // its methods are kMethods
    sqlite3_file* real; // the default layer's file, right after this struct
    const char* path;   // as SQLite named it (valid until xClose); "" for a temporary file
};

static_assert(sizeof(FaultFile) % alignof(sqlite3_int64) == 0 && sizeof(FaultFile) % alignof(void*) == 0);

FaultFile* Of(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file);
}
sqlite3_file* Real(sqlite3_file* file) {
    return Of(file)->real;
}

int Close(sqlite3_file* file) {
    return Real(file)->pMethods->xClose(Real(file));
}
int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    if (const int rc = Decide(TFaultCall::Read, Of(file)->path); rc != SQLITE_OK) return rc;
    return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
}
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (const int rc = Decide(TFaultCall::Write, Of(file)->path); rc != SQLITE_OK) return rc;
    return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
    if (const int rc = Decide(TFaultCall::Sync, Of(file)->path); rc != SQLITE_OK) return rc;
    return Real(file)->pMethods->xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) {
    return Real(file)->pMethods->xLock(Real(file), level);
}
int Unlock(sqlite3_file* file, int level) {
    return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* reserved) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), reserved);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
    return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int SectorSize(sqlite3_file* file) {
    return Real(file)->pMethods->xSectorSize(Real(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int ShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
    Real(file)->pMethods->xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}
// No page is ever mapped: SQLite then reads it with xRead, where a read fault can reach it.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** page) {
    *page = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

// Version 3, as the default layer's files: the database file's shared memory passes through here.
const sqlite3_io_methods kMethods = {
    .iVersion = 3,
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
    .xShmMap = ShmMap,
    .xShmLock = ShmLock,
    .xShmBarrier = ShmBarrier,
    .xShmUnmap = ShmUnmap,
    .xFetch = Fetch,
    .xUnfetch = Unfetch,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    FaultFile* f = Of(file);
    f->base.pMethods = nullptr; // SQLite closes a file whose methods are set, even when opening failed
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    f->path = name ? name : "";
    if (flags & SQLITE_OPEN_CREATE)
        if (const int rc = Decide(TFaultCall::Open, f->path); rc != SQLITE_OK) return rc;
    const int rc = g_default->xOpen(g_default, name, f->real, flags, outFlags);
    if (f->real->pMethods) f->base.pMethods = &kMethods;
    return rc;
}

// The default layer's, under a function of this layer's own: the engine's layer copies it, which is how
// InstallFaultVfs tells that the engine stands on this layer.
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_default->xAccess(g_default, name, flags, out);
}

bool EngineStandsOnThisLayer() {
    const sqlite3_vfs* engine = sqlite3_vfs_find("velmo");
    return !engine || engine->xAccess == Access;
}

void RequireInstalled() {
    if (InstallFaultVfs()) return;
    std::fprintf(stderr, "faultvfs: the engine opened a file before the fault layer was registered, so no "
                         "fault can reach it; register it first (faultvfs.h)\n");
    std::abort();
}

// In every program that links this object (see "Registration" in faultvfs.h).
const bool g_registered = InstallFaultVfs();

} // namespace

bool InstallFaultVfs() {
    static const bool registered = [] {
        g_default = sqlite3_vfs_find(nullptr);
        if (!g_default) return false;
        g_vfs = *g_default;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "velmo_faults";
        g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_default->szOsFile;
        g_vfs.xOpen = Open;
        g_vfs.xAccess = Access;
        return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
    }();
    (void)g_registered;
    return registered && EngineStandsOnThisLayer();
}

void ArmFault(const TFault& fault) {
    RequireInstalled();
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed.push_back({fault, 0});
}

void SetFaults(const std::vector<TFault>& faults) {
    RequireInstalled();
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.armed.clear();
    for (const TFault& f : faults)
        s.armed.push_back({f, 0});
}

void DisarmFaults() {
    SetFaults({});
}

int InjectedFaults() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.injected;
}

void StartCountingFaultCalls(const std::string& pathContains) {
    RequireInstalled();
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.countIn = pathContains;
    for (int& n : s.counts)
        n = 0;
}

int FaultCalls(TFaultCall call) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts[static_cast<int>(call)];
}

bool ParseFaultLine(const std::string& line, TFault* fault, std::string* why) {
    std::istringstream in(line);
    std::string call, error;
    in >> call >> error;
    TFault f;
    f.sticky = true;
    if (call == "open")
        f.call = TFaultCall::Open;
    else if (call == "read")
        f.call = TFaultCall::Read;
    else if (call == "write")
        f.call = TFaultCall::Write;
    else if (call == "sync")
        f.call = TFaultCall::Sync;
    else {
        *why = "the call '" + call + "' is none of open, read, write, sync";
        return false;
    }
    if (error == "ENOSPC")
        f.error = TFaultErrno::NoSpace;
    else if (error == "EIO")
        f.error = TFaultErrno::IO;
    else {
        *why = "the errno '" + error + "' is neither ENOSPC nor EIO";
        return false;
    }
    if (in.get() == ' ') std::getline(in, f.pathContains);
    *fault = f;
    return true;
}

void SetFaultPoll(void (*poll)()) {
    g_poll.store(poll);
}

void TFaultControlFile::Poll() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A file renamed over it has another inode, a file written again another size or modification time.
    struct stat st{};
    std::string seen = "missing";
    if (::stat(path_.c_str(), &st) == 0)
        seen = std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
               "." + std::to_string(st.st_mtim.tv_nsec);
    if (read_ && seen == seen_) return;
    read_ = true;
    seen_ = seen;
    std::vector<TFault> faults;
    std::ifstream in(path_);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        TFault fault;
        std::string why;
        if (ParseFaultLine(line, &fault, &why))
            faults.push_back(fault);
        else
            std::fprintf(stderr, "faultvfs: %s, line %d: %s\n", path_.c_str(), number, why.c_str());
    }
    SetFaults(faults);
}

} // namespace velmo::testsupport
