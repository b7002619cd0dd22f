#!/usr/bin/env bash
# Builds the Debian package of a build folder into a folder of its own and
# checks what it holds: the program and its link, the denoiser with its
# model, the desktop entry, the icons and the metainfo at their places, the
# computed dependencies plus ffmpeg, and the desktop files validated as
# installed.
# Usage: check-package.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app_id=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    exit 1
}
deb=$(ls "$work"/brivasto-desktop_*.deb)
contents=$(dpkg-deb -c "$deb")
failed=0
expect() {
    if ! grep -qE "$1" <<<"$contents"; then
        echo "missing in the package: $1"
        failed=1
    fi
}
expect '^-rwxr-xr-x .* \./usr/lib/brivasto-desktop/brivasto-desktop$'
expect '^lrwxrwxrwx .* \./usr/bin/brivasto-desktop -> \.\./lib/brivasto-desktop/brivasto-desktop$'
expect '^-rwxr-xr-x .* \./usr/lib/brivasto-desktop/brivasto-watch$'
expect '^lrwxrwxrwx .* \./usr/bin/brivasto-watch -> \.\./lib/brivasto-desktop/brivasto-watch$'
expect ' \./usr/lib/systemd/user/brivasto-watch\.service$'
expect '^-rwxr-xr-x .* \./usr/lib/brivasto-desktop/deepfilternet/deepfilternet$'
expect ' \./usr/lib/brivasto-desktop/deepfilternet/model/denoiser\.conf$'
expect " \./usr/share/applications/${app_id//./\\.}\.desktop$"
expect " \./usr/share/metainfo/${app_id//./\\.}\.metainfo\.xml$"
for size in 16 32 48 64 128 256; do
    expect " \./usr/share/icons/hicolor/${size}x${size}/apps/brivasto-desktop\.png$"
done
# Nothing of the tests or the development tools.
if grep -qE 'tst_|devservice|fakedenoiser|imagegen|bench' <<<"$contents"; then
    echo "development files in the package:"
    grep -E 'tst_|devservice|fakedenoiser|imagegen|bench' <<<"$contents"
    failed=1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for dep in ffmpeg qt6-qpa-plugins libqt6sql6-sqlite libqt6widgets6 libavfilter8 libsndfile1; do
    if ! grep -qE "(^|, )$dep( |,|$)" <<<"$depends"; then
        echo "Depends lacks $dep: $depends"
        failed=1
    fi
done

dpkg-deb -x "$deb" "$work/root"
grep -qx 'ExecStart=brivasto-watch' "$work/root/usr/lib/systemd/user/brivasto-watch.service" || {
    echo "the user unit does not start brivasto-watch"
    failed=1
}
desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" || failed=1
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml" || failed=1

if [ "$failed" -ne 0 ]; then
    echo "package contents:"
    echo "$contents"
    exit 1
fi
echo "package ok: $(basename "$deb")"
