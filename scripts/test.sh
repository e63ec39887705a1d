#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer, UndefinedBehaviorSanitizer,
# warnings as errors) and runs every test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=ON -DVELMO_WERROR=ON \
    -DVELMO_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# fontconfig keeps caches for the life of the process; nothing of ours is suppressed.
export LSAN_OPTIONS=suppressions=$PWD/tests/ui/lsan.supp
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
