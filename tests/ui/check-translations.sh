#!/bin/bash
# The .ts files hold exactly the texts of the sources and forms as they are:
# lupdate run on a copy of each must change nothing. A text changed or added
# in the code without refreshing the .ts files (update_translations) would
# otherwise show in English under every translation, and a translated text
# whose source is gone would linger unnoticed.
# Usage: check-translations.sh <lupdate> <GenerateLUpdateProject.cmake> <project .cmake> <ts file>...
set -u
lupdate=$1 generator=$2 project=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -DIN_FILE="$project" -DOUT_FILE="$work/project.json" -P "$generator" || exit 2
status=0
for ts in "$@"; do
    copy="$work/$(basename "$ts")"
    cp "$ts" "$copy"
    if ! "$lupdate" -silent -project "$work/project.json" -ts "$copy" -no-obsolete -locations none 2>"$work/lupdate.err"; then
        cat "$work/lupdate.err" >&2
        exit 2
    fi
    if ! diff -u "$ts" "$copy"; then
        echo "$(basename "$ts") is not up to date with the sources: cmake --build <build> --target update_translations, then translate the new entries" >&2
        status=1
    fi
done
exit $status
