#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the demo program, or with
# --example the record-card example (examples/recordcard), or with --fieldseditor the fields editor
# (examples/fieldseditor), or with --web the web record card (examples/webcard), which needs no display
# and says the address of its pages. Further arguments go to the program: a record file or a register's
# address for the demo and the examples (and --listen, --port, --allow-host, --max-sessions for the web
# record card).
set -euo pipefail
cd "$(dirname "$0")/.."

program=app/velmodemo
web=0
case "${1:-}" in
--example)
    program=examples/recordcard/velmorecordcard
    shift
    ;;
--fieldseditor)
    program=examples/fieldseditor/velmofieldseditor
    shift
    ;;
--web)
    program=examples/webcard/velmowebcard
    web=1
    shift
    ;;
esac

scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

demo="$build/$program"
if [ ! -x "$demo" ]; then
    echo "The suite's libraries are built; $program is not part of this version yet."
    exit 0
fi
if [ "$web" -eq 1 ]; then
    # The program prints the address of its pages; Ctrl+C stops it.
    exec "$demo" "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: run it under Xvfb with  xvfb-run -a -s '-screen 0 1280x800x24' $demo"
    exit 1
fi
exec "$demo" "$@"
