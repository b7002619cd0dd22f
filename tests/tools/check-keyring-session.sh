#!/usr/bin/env bash
# scripts/keyring-session.sh gives its command a working keyring and leaves
# the caller's HOME and the temporary folder as they were.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"
answer=$(HOME=$work/home TMPDIR=$work/tmp bash "$script" bash -c '
    echo -n kept-secret | secret-tool store --label=check service brivasto-keyring-check account a
    secret-tool lookup service brivasto-keyring-check account a')
if [ "$answer" != kept-secret ]; then
    echo "the keyring did not keep the secret: '$answer'" >&2
    exit 1
fi
left=$(find "$work/home" "$work/tmp" -mindepth 1)
if [ -n "$left" ]; then
    echo "left behind:" >&2
    echo "$left" >&2
    exit 1
fi
# The command's own exit status comes through.
status=0
HOME=$work/home TMPDIR=$work/tmp bash "$script" bash -c 'exit 3' || status=$?
if [ "$status" != 3 ]; then
    echo "exit status $status instead of 3" >&2
    exit 1
fi
echo "keyring session: private and removed"
