#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (address and undefined
# sanitizers) into ./build-fuzz and runs them, a few at a time.
# Usage: scripts/fuzz.sh [--time SECONDS] [--jobs N] [TARGET...]
#   TARGET   e.g. settings_xml; none: every folder of fuzz/corpus
#   --time   seconds per target (default 300); 0 replays the seeds once
#   --jobs   targets run side by side (default 2)
# Extra CMake arguments: BRIVASTO_FUZZ_CMAKE_ARGS. Build folder:
# BRIVASTO_FUZZ_BUILD_DIR. Compiler: CXX (default clang++-14).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=300
jobs=2
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --time) seconds=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        -*) echo "Unknown option: $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
if [ ${#targets[@]} -eq 0 ]; then
    for dir in "$root"/fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi
for target in "${targets[@]}"; do
    if [ ! -d "$root/fuzz/corpus/$target" ]; then
        echo "No such target: $target (see fuzz/corpus)" >&2
        exit 2
    fi
done

cxx=${CXX:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
    echo "$cxx not found: install clang-14 and libclang-rt-14-dev, or set CXX" >&2
    exit 1
fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DBRIVASTO_FUZZ=ON \
    -DBRIVASTO_BUILD_BENCHMARKS=OFF ${BRIVASTO_FUZZ_CMAKE_ARGS:-}
cmake --build "$build_dir" --target brivasto_fuzzers --parallel "${BRIVASTO_BUILD_JOBS:-6}"

if [ "$seconds" = 0 ]; then
    ctest --test-dir "$build_dir" -L fuzz --output-on-failure
    exit
fi

# New inputs go to build-fuzz/fuzz-corpus/<target>; the seeds in the
# repository are only read. A crash, leak or hang leaves its input in
# build-fuzz/fuzz-artifacts/<target>/.
run_one() {
    local target=$1 seeds=$root/fuzz/corpus/$1 dict=$root/fuzz/dict/$1.dict
    local work=$build_dir/fuzz-corpus/$target artifacts=$build_dir/fuzz-artifacts/$target
    local log=$build_dir/fuzz-logs/$target.log
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                -artifact_prefix="$artifacts/")
    [ -f "$dict" ] && args+=(-dict="$dict")
    local status=0
    "$build_dir/fuzz/fuzz_$target" "${args[@]}" "$work" "$seeds" >"$log" 2>&1 || status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    if [ "$status" = 0 ]; then
        echo "$target: ${seconds} s, ${runs:-?} executions, no crash, leak or hang"
    else
        echo "$target: FAILED (exit $status) after ${runs:-?} executions; see $log and $artifacts"
    fi
    return "$status"
}

failed=0
running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
