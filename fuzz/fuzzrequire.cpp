/*
 * Ends the process on a failed check; a target's catch blocks cannot swallow an abort.
 */
#include "fuzz/fuzztarget.h"

#include <cstdio>
#include <cstdlib>

namespace velmo::fuzz {

void FuzzRequire(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
    std::abort();
}

} // namespace velmo::fuzz
