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

# The tests carry their environment (offscreen Qt, the sanitizer options): cmake/VelmoOptions.cmake.
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
