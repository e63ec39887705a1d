#!/usr/bin/env bash
# Runs the model-based test of the demo's form (tests/model) on fresh random seeds for SECONDS (default
# 600), in the test build (sanitizers), each run a few hundred sequences of user actions:
#
#     scripts/modeltest.sh [SECONDS]
#
# Ends at the first failure, where RapidCheck reports its random seed, the smallest list of actions that
# still fails and the RC_PARAMS that run it again (in CTest's environment:
# build/test/tests/model/formmodel_tests). A search that passes ends with a count of its runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
scripts/deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=ON -DVELMO_WERROR=ON \
    -DVELMO_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target formmodel_tests

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/ui/lsan.supp}"
end=$((SECONDS + seconds))
runs=0
while [ "$SECONDS" -lt "$end" ]; do
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    echo "seed $seed"
    RC_PARAMS="seed=$seed max_success=300 max_size=80" "$build/tests/model/formmodel_tests"
    runs=$((runs + 1))
done
echo "$runs runs of 300 sequences passed in ${seconds} s"
