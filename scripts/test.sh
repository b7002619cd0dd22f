#!/usr/bin/env bash
# Sets everything up and runs the whole test suite inside a private D-Bus
# session with an unlocked gnome-keyring, widgets on the offscreen platform.
# Usage: scripts/test.sh [extra cmake arguments], e.g.
#   BRIVASTO_BUILD_DIR=build-tsan bash scripts/test.sh -DBRIVASTO_SANITIZE=thread
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
BRIVASTO_BUILD_DIR=$build_dir bash scripts/setup.sh "$@"

export QT_QPA_PLATFORM=offscreen
export BRIVASTO_TEST_BUILD_DIR=$build_dir
dbus-run-session -- bash -c '
    set -e
    echo -n brivasto-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # The daemon registers on the bus a moment after it returns.
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
            | grep -q "boolean true" && break
        sleep 0.1
    done
    cd "$BRIVASTO_TEST_BUILD_DIR"
    ctest --output-on-failure --parallel "${BRIVASTO_JOBS:-$(nproc)}" --timeout 600
'
