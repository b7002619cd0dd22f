#!/usr/bin/env bash
# The demo of scripts/run.sh without the build: starts the local development
# service with a demo account and runs the client against it, in a working
# folder of its own. Quitting the client stops the service. The folder is
# kept from run to run (settings, service data, results).
#
# Usage: scripts/demo.sh (after a build)
# Environment:
#   BRIVASTO_BUILD_DIR   build folder (default ./build)
#   BRIVASTO_DEMO_DIR    working folder (default ./demo)
#   BRIVASTO_DEMO_PORT   HTTPS port of the development service (default 8443;
#                        0 takes a free one)
#   BRIVASTO_DEMO_CLIENT a command run in the working folder instead of the
#                        client (needs no display; its end stops the service),
#                        e.g. a test that talks to the service itself
#   BRIVASTO_XVFB=1      without a display, run the client on a virtual one
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
port=${BRIVASTO_DEMO_PORT:-8443}
demo=${BRIVASTO_DEMO_DIR:-$root/demo}
demo_user=demo@brivasto.test
demo_password=brivasto-demo

client=$build_dir/brivasto-desktop
service=$build_dir/tools/devservice/brivasto-devservice
programs=("$service")
[ -n "${BRIVASTO_DEMO_CLIENT:-}" ] || programs+=("$client")
for program in "${programs[@]}"; do
    if [ ! -x "$program" ]; then
        echo "$program is missing: build first (bash scripts/run.sh builds and runs)." >&2
        exit 1
    fi
done

# Decide how the client is shown before starting anything.
virtual_screen=
if [ -z "${BRIVASTO_DEMO_CLIENT:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if [ "${BRIVASTO_XVFB:-}" = 1 ]; then
        virtual_screen=90
        while [ -e "/tmp/.X11-unix/X$virtual_screen" ] || [ -e "/tmp/.X$virtual_screen-lock" ]; do
            virtual_screen=$((virtual_screen + 1))
        done
    else
        cat <<EOF
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the client has
nowhere to show its window. Either
  - run this from a desktop session, or over 'ssh -X' (then DISPLAY is set), or
  - run the client on a virtual screen that nobody sees:
        BRIVASTO_XVFB=1 bash scripts/run.sh
    (stop it with Ctrl+C; scripts/screenshots.sh shows how it looks).
The build is ready in $build_dir.
EOF
        exit 2
    fi
fi

# The demo keeps everything in its folder: the service's data and
# certificate, host.txt, and the client's settings (not the user's own
# configuration).
mkdir -p "$demo/config" "$demo/service"
# A saved address wins over host.txt; the demo always talks to the service
# it has just started.
settings="$demo/config/Brivasto desktop/settings.xml"
if [ -f "$settings" ]; then
    sed -i '/<apiURL>/d' "$settings"
fi

# Something to process: a short two-channel tone, made once. Results land
# next to it, in the same folder.
mkdir -p "$demo/audio"
if [ ! -f "$demo/audio/demo-tone.wav" ]; then
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=330:duration=4" -ac 2 "$demo/audio/demo-tone.wav"
fi
# The system's own sound samples (alsa-utils, desktop themes), if any.
samples=
if [ -d /usr/share/sounds ]; then
    samples=$(find /usr/share/sounds -maxdepth 3 -type f \( -iname '*.wav' -o -iname '*.mp3' \) 2>/dev/null \
        | sort | head -3)
fi

ports_file=$demo/service/ports.json
rm -f "$ports_file"
# The service makes a fresh self-signed certificate; the client trusts it
# through ca-certificates.pem in its working folder, peer checks stay on.
# Its data folder is kept: job numbers go on after the ones it holds.
"$service" --https-port "$port" \
    --write-cert "$demo/ca-certificates.pem" \
    --account "$demo_user:$demo_password:500" \
    --data-dir "$demo/service" \
    --ports-file "$ports_file" \
    --quiet &
service_pid=$!
xvfb_pid=
stop_helpers() {
    kill "$service_pid" 2>/dev/null || true
    # It ends within a moment; one that does not (a sanitizer build holds
    # the signal back while the service idles) is not waited for forever.
    for _ in $(seq 1 50); do
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
}
trap stop_helpers EXIT

for _ in $(seq 1 100); do
    [ -s "$ports_file" ] && break
    if ! kill -0 "$service_pid" 2>/dev/null; then
        echo "The development service did not start (is port $port in use? set BRIVASTO_DEMO_PORT)." >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$ports_file" ]; then
    echo "The development service did not start within 10 seconds." >&2
    exit 1
fi
# The port it listens on (the one asked for, or the free one it took).
port=$(sed -n 's/.*"https": *\([0-9][0-9]*\).*/\1/p' "$ports_file")
url=https://127.0.0.1:$port
echo "$url" > "$demo/host.txt"

cat <<EOF

Development service: $url
Sign in with
    Username: $demo_user
    Password: $demo_password
The status line then reads "Running - Credit: ...".

Something to process: "Add file" (or drop a file on the window), choose
    $demo/audio/demo-tone.wav
press OK, and the processed file appears next to it, e.g.
    $demo/audio/demo-tone - 101_ Voice_ clean.wav
EOF
if [ -n "$samples" ]; then
    echo "The system's own sound samples work too (copy one into $demo/audio first:"
    echo "results are written next to the source), e.g."
    printf '%s\n' "$samples" | sed 's/^/    /'
fi
if [ -n "$virtual_screen" ]; then
    # A session of its own, so that Ctrl+C reaches the client (which then
    # saves its settings) and not the X server under it.
    setsid Xvfb ":$virtual_screen" -screen 0 1280x800x24 -nolisten tcp > "$demo/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$virtual_screen" ] && break; sleep 0.1; done
    export DISPLAY=":$virtual_screen"
    cat <<EOF
The client runs on the virtual screen $DISPLAY; stop it with Ctrl+C.
A look at it: ffmpeg -f x11grab -video_size 1280x800 -i $DISPLAY -frames:v 1 shot.png
EOF
fi
echo "Client log: $demo/client.log"
echo

cd "$demo"
status=0
if [ -n "${BRIVASTO_DEMO_CLIENT:-}" ]; then
    bash -c "$BRIVASTO_DEMO_CLIENT" || status=$?
else
    XDG_CONFIG_HOME=$demo/config "$client" > "$demo/client.log" 2>&1 || status=$?
fi
echo "Client ended ($status); stopping the development service."
exit "$status"
