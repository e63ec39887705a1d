// A fuzz target: one function that must answer any bytes without crashing, hanging, leaking or raising
// what its reader's contract does not allow. Each target is built two ways (fuzz/CMakeLists.txt): with
// libFuzzer (clang, -DVELMO_FUZZ=ON; scripts/fuzz.sh) for a coverage-guided search, and in the test build
// with fuzzdriver.cpp, which runs the target's committed corpus and then random mutations of it for a
// bounded time (CTest label fuzz).
//
// A target states what must hold with FuzzRequire: a broken promise aborts, and both builds keep the
// input that did it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target may also define `extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)`, run once before
// the first input (both builds call it when it is there).

namespace velmo::fuzz {

// Aborts with `what` on standard error when `condition` is false.
void FuzzRequire(bool condition, const char* what);

} // namespace velmo::fuzz
