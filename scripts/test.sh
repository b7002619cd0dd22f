#!/usr/bin/env bash
# Sets everything up and runs the whole test suite inside a private D-Bus
# session with an unlocked gnome-keyring of its own (scripts/keyring-session.sh:
# the user's own keyring is never touched), widgets on the offscreen platform.
# Usage: scripts/test.sh [extra cmake arguments], e.g.
#   BRIVASTO_BUILD_DIR=build-tsan bash scripts/test.sh -DBRIVASTO_SANITIZE=thread
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
BRIVASTO_BUILD_DIR=$build_dir bash scripts/setup.sh "$@"

export QT_QPA_PLATFORM=offscreen
export BRIVASTO_TEST_BUILD_DIR=$build_dir
cd "$build_dir"
bash "$root/scripts/keyring-session.sh" \
    ctest --output-on-failure --parallel "${BRIVASTO_JOBS:-$(nproc)}" --timeout 600
