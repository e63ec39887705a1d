#!/usr/bin/env bash
# A coverage-guided search on one fuzz target with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), for SECONDS (default 600):
#
#     scripts/fuzz.sh TARGET [SECONDS]        TARGET: csv, ansi, filterline, recordfile, form, ...
#
# Builds build/fuzz, starts from the committed corpus (fuzz/corpus/TARGET) and keeps what the search adds in
# build/fuzz/corpus/TARGET; a crash, hang or leak is written to build/fuzz/findings/TARGET/. Commit a finding,
# made small (the fuzz program's -minimize_crash=1), as a regression test of the ordinary suite with its mend.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-}"
seconds="${2:-600}"
if [ -z "$target" ] || [ ! -d "fuzz/corpus/$target" ]; then
    echo "usage: scripts/fuzz.sh TARGET [SECONDS]; targets: $(ls fuzz/corpus | tr '\n' ' ')" >&2
    exit 2
fi

# clang with its libFuzzer runtime.
scripts/deps.sh clang libclang-rt-dev

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMO_FUZZ=ON -DVELMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"

work="$build/corpus/$target"
findings="$build/findings/$target"
mkdir -p "$work" "$findings"
dict=()
if [ -f "fuzz/$target.dict" ]; then
    dict=("-dict=fuzz/$target.dict")
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/ui/lsan.supp}"
exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$work" "fuzz/corpus/$target"
