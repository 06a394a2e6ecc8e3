#!/usr/bin/env bash
# The packages on this system as a person installs them: dpkg installs the player's package and the
# plugin packages the tree makes, then, on an X display with nothing set by hand, cvlc and
# gst-play-1.0 play a .qmz file through the installed plugins, and the file's default application
# stays the player. dpkg then removes the packages, and VLC no longer knows the module.
#
#   players_test.sh CMAKE CPACK BUILD_DIR QMZMAKE
#
# Installs into the real system, so it needs root and skips (77) where that would replace
# packages someone installed.
set -euo pipefail
cpack=$2 build=$3 qmzmake=$4

if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: dpkg needs root"
    exit 77
fi
for package in qmzplayer vlc-plugin-qmz gstreamer1.0-qmz; do
    if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        echo "skipped: $package is installed on this system already"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/players_test.XXXXXX")
source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"
source "$(cd "$(dirname "$0")/../support" && pwd)/x11_driver.sh"
installed=()
cleanup() {
    if [[ ${#installed[@]} -gt 0 ]]; then
        dpkg --purge "${installed[@]}" >/dev/null 2>&1 || true
    fi
    end_x11_session "$work"
}
trap cleanup EXIT
die() {
    echo "FAIL: $*" >&2
    exit 1
}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
vlc_plugins=/usr/lib/$multiarch/vlc/plugins
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    die "cpack failed: $(cat "$work/cpack.log")"
debs=("$work"/pkg/*.deb)
for deb in "${debs[@]}"; do
    installed+=("$(dpkg-deb -f "$deb" Package)")
done
has() { [[ " ${installed[*]} " == *" $1 "* ]]; }
for package in qmzplayer vlc-plugin-qmz gstreamer1.0-qmz; do
    has "$package" || die "cpack made no $package package (made: ${installed[*]})"
done

# dpkg holds a lock while another program installs; wait for it rather than fail.
dpkg_wait() {
    local status
    for _ in $(seq 600); do
        status=0
        "$@" >"$work/dpkg.log" 2>&1 || status=$?
        grep -q 'dpkg frontend lock\|dpkg status database is locked' "$work/dpkg.log" || return $status
        sleep 1
    done
    return 1
}
dpkg_wait dpkg -i "${debs[@]}" || die "dpkg -i failed: $(cat "$work/dpkg.log")"

# --- installed: the plugins where their hosts look, VLC's cache refreshed by its own trigger -------
gst_plugins=/usr/lib/$multiarch/gstreamer-1.0
[[ -f $gst_plugins/libgstqmz.so ]] || fail "no $gst_plugins/libgstqmz.so"
if has vlc-plugin-qmz; then
    [[ -f $vlc_plugins/demux/libqmz_plugin.so ]] || fail "no $vlc_plugins/demux/libqmz_plugin.so"
    grep -q -a libqmz_plugin "$vlc_plugins/plugins.dat" ||
        fail "VLC's plugin cache does not list the module after install"
fi
# The file type's default application is still the player, with VLC installed beside it.
default=$(XDG_DATA_DIRS=/usr/share xdg-mime query default video/x-qmz 2>/dev/null || true)
[[ $default == qmzplayer.desktop ]] || fail "the default application for .qmz files is '$default'"

# --- play through each player on an X display, as user nobody (VLC refuses root) ------------------
chmod 755 "$work"
"$qmzmake" --height 64 --frames 10 --pattern random "$work/clip.qmz" >/dev/null
chmod 644 "$work/clip.qmz"
mkdir -m 777 "$work/home"
start_xvfb 640x480x24 "$work" || die "Xvfb did not start"

if has vlc-plugin-qmz; then
    status=0
    timeout 60 runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" \
        cvlc --play-and-exit -vv "$work/clip.qmz" >"$work/cvlc.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || fail "cvlc clip.qmz exited $status: $(grep -i error "$work/cvlc.log" | tail -5)"
    grep -q 'using demux module "qmz"' "$work/cvlc.log" ||
        fail "cvlc did not read clip.qmz with the installed module"
    grep -q 'using vout display module' "$work/cvlc.log" ||
        fail "cvlc showed no video: $(grep -i -E 'vout|error' "$work/cvlc.log" | tail -5)"
fi
if has gstreamer1.0-qmz; then
    status=0
    timeout 60 runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" \
        gst-play-1.0 "$work/clip.qmz" >"$work/gst.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || fail "gst-play-1.0 clip.qmz exited $status: $(tail -5 "$work/gst.log")"
    grep -q -i 'error' "$work/gst.log" && fail "gst-play-1.0 reported: $(grep -i error "$work/gst.log")"
    # Ten records of 78 ms: the length the plugin reports is the clip's own.
    grep -q '/ 0:00:00\.7' "$work/gst.log" ||
        fail "gst-play-1.0 did not show the clip's length (0.78 s): $(tail -3 "$work/gst.log")"
fi

# --- removed: nothing left behind, and VLC's cache forgets the module ------------------------------
dpkg_wait dpkg --purge "${installed[@]}" || fail "dpkg --purge failed: $(cat "$work/dpkg.log")"
for package in "${installed[@]}"; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' &&
        fail "$package is still installed"
done
installed=()
if grep -q -a libqmz_plugin "$vlc_plugins/plugins.dat" 2>/dev/null; then
    fail "VLC's plugin cache still lists the module after removal"
fi
[[ -e $vlc_plugins/demux/libqmz_plugin.so ]] && fail "the module is still installed"

exit_if_failed
echo "players_test: installed, played and removed: $(cd "$work/pkg" && echo *.deb)"
