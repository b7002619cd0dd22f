#!/usr/bin/env bash
# Sets everything up and starts the client.
# Usage: scripts/run.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
BRIVASTO_BUILD_DIR=$build_dir bash scripts/setup.sh "$@"
exec "$build_dir/brivasto-desktop"
