#!/usr/bin/env bash
# Builds everything, starts the local development service with a demo
# account and runs the client against it, in a working folder of its own
# (./demo). Quitting the client stops the service.
#
# Usage: scripts/run.sh [extra cmake arguments]
# Environment: BRIVASTO_BUILD_DIR, and those of scripts/demo.sh (the demo
# itself, without the build).
set -euo pipefail
cd "$(dirname "$0")/.."
export BRIVASTO_BUILD_DIR=${BRIVASTO_BUILD_DIR:-$(pwd)/build}
bash scripts/setup.sh "$@"
exec bash scripts/demo.sh
