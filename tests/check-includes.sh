#!/bin/bash
# Includes name their folder from the one include root ("queue/journal.h"),
# and each folder includes only the folders below it (README, Build layout).
# Usage: check-includes.sh <source folder>
set -u
cd "$1" || exit 2
declare -A allowed=(
    [app]=""
    [audio]="app"
    [video]="app"
    [service]="app"
    [queue]="service app"
    [engine]="queue service audio video app"
    [ui]="engine queue service audio video app"
    [program]="ui engine queue service audio video app"
    [denoiser]=""
)
status=0
ours=$(ls ${!allowed[*]} | grep -E '\.(h|inc)$' | sort -u)
for folder in "${!allowed[@]}"; do
    for file in "$folder"/*.cpp "$folder"/*.h; do
        [ -e "$file" ] || continue
        while IFS= read -r name; do
            target=${name%%/*}
            if [ "$target" = "$name" ]; then
                # A bare name of one of our headers still compiles (the
                # including file's own folder is searched first), so it is
                # checked here.
                if grep -qxF "$name" <<<"$ours"; then
                    echo "$file: bare include \"$name\""
                    status=1
                fi
            elif [ "$target" != "$folder" ] && ! grep -qw "$target" <<<"${allowed[$folder]}"; then
                echo "$file: $folder/ may not include \"$name\""
                status=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done
done
exit $status
