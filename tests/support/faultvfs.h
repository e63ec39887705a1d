// A fault-injecting SQLite file layer, for tests only: the faults of a full disk and of a failing disk,
// injected deterministically under the engine.
//
// Where it sits. The layer wraps SQLite's default file layer (the platform's) and registers itself as
// SQLite's default. The engine's own layer (engine/file/walvfs.h) takes the default as its base on its
// first use, so it stands on this one: every read, write, sync and open of a record file, its write-ahead
// log and its journal passes through here, and an injected fault reaches the engine exactly as the
// operating system's would (SQLite's result code of the failed call, nothing else changed). Shared memory
// is passed on untouched. Memory-mapped reads are never offered, so every read of a page is an xRead.
//
// Registration. It must happen before the engine first opens a file. In a test executable it happens
// when the program starts (a static registrar in this library's object, which every program calling the
// functions below links), and every function below checks it again: arming a fault in a process whose
// engine took its base before (so faults would not reach it) aborts with a message saying so. The preload
// library registers it when it is loaded, before the program's main.
//
// The faults, as the operating system gives them (SQLite's default layer maps errno to these codes):
//   write ENOSPC  xWrite answers SQLITE_FULL            (the disk is full)
//   write EIO     xWrite answers SQLITE_IOERR_WRITE
//   sync  (either) xSync answers SQLITE_IOERR_FSYNC     (fsync fails, whatever its errno)
//   read  (either) xRead answers SQLITE_IOERR_READ
//   open  ENOSPC  xOpen answers SQLITE_CANTOPEN         (open(2) with O_CREAT on a full disk; as for EIO)
// A fault fails the call without touching the file: nothing of a refused write reaches the disk.
//
// In-process use (tests/engine/test_diskfaults.cpp):
//
//     StartCountingFaultCalls("REG.XDB");           // count first ...
//     store->Insert(...);
//     const int writes = FaultCalls(TFaultCall::Write);
//     for (int n = 1; n <= writes; ++n) {           // ... then fail each position
//         ArmFault({TFaultCall::Write, TFaultErrno::NoSpace, n, /*sticky=*/true, "REG.XDB"});
//         ... the operation is refused ...
//         DisarmFaults();
//         ... the retry succeeds ...
//     }
//
// The preload library (target velmo_faultpreload, built only with the tests) puts the layer into a real
// program: LD_PRELOAD it, with ASAN_OPTIONS=verify_asan_link_order=0 for a program built with the
// sanitizers (the library comes before the sanitizer's runtime in the list of libraries, which the
// sanitizer otherwise refuses), and name a control file in VELMO_TEST_FAULTS. The control file holds one
// fault a line, `<call> <errno> [<path substring>]` as ParseFaultLine reads it; lines that are empty or
// start with '#' say nothing, an empty or missing file arms no fault. Each fault there is sticky from the
// first matching call. The file is read again whenever its size or modification time changed, so a test
// fills the disk and frees it while the program runs (write the new content to another file and rename
// it over the control file, so that the program never reads half of it).
//
// Thread safety: the layer's state is guarded by one mutex; the functions may be called from any thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmo::testsupport {

enum class TFaultCall { Open, Read, Write, Sync };
enum class TFaultErrno { NoSpace, IO }; // ENOSPC, EIO

struct TFault {
    TFaultCall call = TFaultCall::Write;
    TFaultErrno error = TFaultErrno::NoSpace;
    // The n-th matching call after arming fails (1-based) ...
    int nth = 1;
    // ... and, when sticky, every matching call after it too (a full disk stays full until disarmed).
    bool sticky = false;
    // Only calls on files whose path contains this; empty: every file (temporary files have no path).
    std::string pathContains;
};

// Registers the layer as SQLite's default (once; later calls do nothing) and answers whether the engine's
// layer stands on it (false only when the engine took its base before: then faults cannot reach it).
bool InstallFaultVfs();

// Arms `fault` beside those armed already; its count of matching calls starts at 0.
void ArmFault(const TFault& fault);
// Replaces the armed faults by `faults` at once, each counting from 0.
void SetFaults(const std::vector<TFault>& faults);
// Disarms every fault; nothing fails after it.
void DisarmFaults();
// Faults injected since the process started: a test that arms one can tell that it fired.
int InjectedFaults();

// Starts counting the calls of every kind on files whose path contains `pathContains` (empty: all), from 0.
void StartCountingFaultCalls(const std::string& pathContains = "");
// Calls of `call` counted since StartCountingFaultCalls (injected faults included).
int FaultCalls(TFaultCall call);

// Reads one line of a control file: `<call> <errno> [<path substring>]`, the call one of open, read,
// write, sync and the errno ENOSPC or EIO; the substring is the rest of the line after one blank. The
// fault is sticky from the first call. False with `why` set for anything else.
bool ParseFaultLine(const std::string& line, TFault* fault, std::string* why);

// Called before the layer decides about each call, outside its mutex (null: nothing): the preload
// library polls its control file there.
void SetFaultPoll(void (*poll)());

// A control file (see "The preload library" above). Poll arms what the file says (SetFaults) when it
// was not read yet or changed since (its inode, size or modification time); a missing file arms nothing.
// A line it cannot read is reported on standard error, naming the file and line, and arms nothing.
class TFaultControlFile {
public:
    explicit TFaultControlFile(std::string path) : path_(std::move(path)) {}
    void Poll();

private:
    std::string path_;
    std::mutex mutex_; // Poll runs on whichever thread makes a call
    bool read_ = false;
    std::string seen_; // what told the file apart when it was read last
};

} // namespace velmo::testsupport
