// A folder of the fuzz process's own for the files a target makes, removed when the process ends.
#pragma once

#include <filesystem>

namespace velmo::fuzz {

// Made on the first call (under $TMPDIR or /tmp); the same folder afterwards.
const std::filesystem::path& ScratchFolder();

} // namespace velmo::fuzz
