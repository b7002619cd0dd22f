#!/usr/bin/env bash
# Runs one part of a QtTest program: of its cases (each data row, or each
# test function without rows, in the program's order) every PARTS-th one,
# starting with the PART-th (counted from 0). CTest runs the parts of a long
# program side by side; together they run every case, new ones included.
# Usage: run-part.sh PROGRAM PART PARTS [QtTest options...]
set -euo pipefail
program=$1 part=$2 parts=$3
shift 3
cases=()
index=0
# -datatags prints "<class> <function>" or "<class> <function> <row tag>".
while IFS= read -r line; do
    rest=${line#* }
    function=${rest%% *}
    if [ "$rest" = "$function" ]; then
        selector=$function
    else
        selector="$function:${rest#* }"
    fi
    if [ $((index % parts)) -eq "$part" ]; then
        cases+=("$selector")
    fi
    index=$((index + 1))
done < <("$program" -datatags)
if [ ${#cases[@]} -eq 0 ]; then
    echo "No cases in part $part of $parts"
    exit 0
fi
exec "$program" "$@" "${cases[@]}"
