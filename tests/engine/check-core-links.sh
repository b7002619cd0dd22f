#!/usr/bin/env bash
# Fails when a program built on the core libraries alone (no ui/) needs
# Qt's GUI, widget or D-Bus libraries: those belong to ui/ and above.
set -euo pipefail
status=0
for program in "$@"; do
    found=$(readelf -d "$program" | grep NEEDED | grep -oE 'libQt6(Gui|Widgets|DBus|OpenGL)[^]]*' || true)
    if [ -n "$found" ]; then
        echo "$(basename "$program") needs: $found"
        status=1
    fi
done
[ $status -eq 0 ] && echo "core programs need Qt Core and Network only"
exit $status
