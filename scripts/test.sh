#!/usr/bin/env bash
# Sets everything up and runs the whole test suite inside a private D-Bus
# session with an unlocked gnome-keyring, widgets on the offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
BRIVASTO_BUILD_DIR=$build_dir scripts/setup.sh "$@"

export QT_QPA_PLATFORM=offscreen
export BRIVASTO_TEST_BUILD_DIR=$build_dir
dbus-run-session -- bash -c '
    set -e
    echo -n brivasto-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    cd "$BRIVASTO_TEST_BUILD_DIR"
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
'
