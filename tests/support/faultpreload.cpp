// The fault layer put into a real program with LD_PRELOAD (faultvfs.h, "The preload library"): registered
// when the library is loaded, before the program's main, and armed from the control file named by
// VELMO_TEST_FAULTS, which is polled before every call the layer decides about.
#include "tests/support/faultvfs.h"

#include <cstdio>
#include <cstdlib>

namespace velmo::testsupport {

namespace {

TFaultControlFile* g_control = nullptr; // lives as long as the program

void Poll() {
    g_control->Poll();
}

struct AtLoad {
    AtLoad() {
        if (!InstallFaultVfs()) {
            std::fprintf(stderr, "faultvfs: the layer cannot be registered with SQLite\n");
            return;
        }
        const char* path = std::getenv("VELMO_TEST_FAULTS");
        if (!path || !*path) return;
        g_control = new TFaultControlFile(path);
        g_control->Poll();
        SetFaultPoll(Poll);
    }
} atLoad;

} // namespace

} // namespace velmo::testsupport
