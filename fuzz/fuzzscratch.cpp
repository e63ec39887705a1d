/*
 * Makes one uniquely named folder per process on first use and deletes it with its contents at
 * normal exit.
 */
#include "fuzz/fuzzscratch.h"

#include "fuzz/fuzztarget.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace velmo::fuzz {

namespace {

std::filesystem::path MakeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmo-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so `pattern` then holds the real folder name.
    FuzzRequire(mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
    return pattern;
}

} // namespace

const std::filesystem::path& ScratchFolder() {
    // Never destroyed, so that the removal at exit can still read it.
    static const std::filesystem::path* const folder = [] {
        const auto* made = new std::filesystem::path(MakeFolder());
        std::atexit([] {
            // The error code overload keeps a failed removal from throwing during exit.
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

} // namespace velmo::fuzz
