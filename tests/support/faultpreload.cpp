// The fault layer put into a real program with LD_PRELOAD (faultvfs.h, "The preload library"): registered
// when the library is loaded, armed from the control file named by VELMO_TEST_FAULTS, which is read again
// before a call whenever it changed.
#include "tests/support/faultvfs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmo::testsupport {

namespace {

// What tells a control file from its last reading: a file renamed over it has another inode, a file
// written again another size or modification time.
struct Seen {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};

    bool operator==(const Seen& o) const {
        return exists == o.exists && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::vector<TFault> ReadControlFile(const char* path) {
    std::vector<TFault> faults;
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        TFault fault;
        std::string why;
        if (ParseFaultLine(line, &fault, &why))
            faults.push_back(fault);
        else
            std::fprintf(stderr, "faultvfs: %s, line %d: %s\n", path, number, why.c_str());
    }
    return faults;
}

void Poll() {
    static const char* const path = std::getenv("VELMO_TEST_FAULTS");
    static std::mutex mutex;
    static bool read = false;
    static Seen last;
    if (!path || !*path) return;
    std::lock_guard<std::mutex> lock(mutex);
    Seen now;
    struct stat st{};
    if (::stat(path, &st) == 0) now = {true, st.st_ino, st.st_size, st.st_mtim};
    if (read && now == last) return;
    read = true;
    last = now;
    SetFaults(now.exists ? ReadControlFile(path) : std::vector<TFault>{});
}

struct AtLoad {
    AtLoad() {
        if (!InstallFaultVfs()) {
            std::fprintf(stderr, "faultvfs: the layer cannot be registered with SQLite\n");
            return;
        }
        SetFaultPoll(Poll);
        Poll();
    }
} atLoad;

} // namespace

} // namespace velmo::testsupport
