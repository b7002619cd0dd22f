#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked
# gnome-keyring of its own, for tests of the remembered password. The
# keyring's files live in a temporary folder removed afterwards, never under
# the user's HOME: a login keyring made there, locked with this script's
# password, would leave the desktop's own keychain unable to remember
# anything.
# Usage: scripts/keyring-session.sh COMMAND [ARG...]
set -euo pipefail
private=$(mktemp -d "${TMPDIR:-/tmp}/brivasto-keyring.XXXXXX")
trap 'rm -rf "$private"' EXIT
mkdir -m 700 "$private/home" "$private/data" "$private/runtime"
BRIVASTO_KEYRING_DIR=$private dbus-run-session -- bash -c '
    set -e
    dir=$BRIVASTO_KEYRING_DIR
    unset BRIVASTO_KEYRING_DIR
    # Only the daemon sees the private folders; it ends with the session bus.
    echo -n brivasto-test | HOME=$dir/home XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/runtime \
        gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # The daemon registers on the bus a moment after it returns.
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
            | grep -q "boolean true" && break
        sleep 0.1
    done
    "$@"
' keyring-session "$@"
