#!/usr/bin/env bash
# The packages as a person installs them, in a system of the test's own made from this machine's
# (tests/support/private_system.sh): whatever players and packages the machine has, and none of
# ours to begin with. There dpkg installs each plugin package alone with the file type's package,
# and each alone makes a .qmz file a video. Then the player's, over one that held the file type
# itself as the first packages did: it becomes the file's default and stays it when both plugins
# join it. On an X display, started as a desktop session starts them, cvlc and gst-play-1.0 play a
# .qmz file through the installed plugins to its end. dpkg then removes the packages, and VLC and
# the MIME database forget them. Outside, the real system is checked to be as it was. Only where
# no private system can be made (a container without the right to mount) does the test install
# into the real system, if none of our packages is installed there, and remove them again however
# it ends.
#
#   players_test.sh CMAKE CPACK BUILD_DIR QMZMAKE
set -euo pipefail
support=$(cd "$(dirname "$0")/../support" && pwd)
source "$support/checks.sh"
source "$support/x11_driver.sh"
source "$support/private_system.sh"
die() {
    echo "FAIL: $*" >&2
    exit 1
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
vlc_plugins=/usr/lib/$multiarch/vlc/plugins
gst_plugins=/usr/lib/$multiarch/gstreamer-1.0
ours=(qmzplayer qmzplayer-common vlc-plugin-qmz gstreamer1.0-qmz)
# Seconds apt waits for another package operation to end, in the real system.
lock_wait=600
installed() { dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

# What a desktop application takes a file for, and which application it opens it with, on a
# desktop xdg-utils does not know (it asks `mimetype`, from the shared MIME database).
in_session() {
    env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_DATA_DIRS=/usr/share "$@" 2>/dev/null || true
}
file_type() { in_session xdg-mime query filetype "$work/clip.qmz"; }
default_application() { in_session xdg-mime query default video/x-qmz; }

# ==================================================================================================
# Inside the private system, as root: dpkg changes only the test's own copy of the system.
inside() {
    local debs=$work/pkg
    deb() { echo "$debs/$1"_*.deb; }
    dpkg_logged() {
        "$@" >"$work/dpkg.log" 2>&1 || die "$* failed: $(tail -5 "$work/dpkg.log")"
    }
    # In the private system dpkg has a database and a lock of its own. In the real system apt
    # waits at every step for the lock that another package operation holds.
    install_debs() { # DEB...
        if [[ $where == private ]]; then
            dpkg_logged dpkg -i "$@"
        else
            # Nothing else, and so nothing from the network: only ours, their needs installed.
            local others
            others=$(apt-get install --simulate --reinstall --no-install-recommends "$@" 2>&1 |
                awk '$1 == "Inst" {print $2}' | grep -v -x -F -f <(printf '%s\n' "${ours[@]}") || true)
            [[ -z $others ]] || die "installing $* would install $(echo $others) as well"
            dpkg_logged apt-get install --yes --reinstall --no-install-recommends \
                -o DPkg::Lock::Timeout="$lock_wait" "$@"
        fi
    }
    purge() { # PACKAGE...
        if [[ $where == private ]]; then
            dpkg_logged dpkg --purge "$@"
        else
            dpkg_logged apt-get purge --yes -o DPkg::Lock::Timeout="$lock_wait" "$@"
        fi
    }

    # Ours, whatever the person installed, are gone from this copy; everything else stays.
    local present=()
    for package in "${ours[@]}"; do
        installed "$package" && present+=("$package")
    done
    if [[ ${#present[@]} -gt 0 ]]; then
        purge "${present[@]}"
    fi
    local before
    before=$(file_type)
    [[ $before != video/x-qmz ]] || fail "with no QMZ package a .qmz file is already video/x-qmz"

    # --- each plugin package alone, with the file type it depends on ------------------------------
    for alone in vlc-plugin-qmz gstreamer1.0-qmz; do
        install_debs "$(deb qmzplayer-common)" "$(deb "$alone")"
        [[ $(file_type) == video/x-qmz ]] ||
            fail "with $alone alone a .qmz file is '$(file_type)', expected video/x-qmz"
        purge "$alone" qmzplayer-common
        [[ $(file_type) == "$before" ]] ||
            fail "after $alone was removed a .qmz file is '$(file_type)', expected '$before'"
    done

    # --- the player, then the plugins beside it: the player stays the file's default --------------
    # Installed over a player package of the same version that held the file type itself, as the
    # first packages did.
    install_debs "$work/earlier/qmzplayer.deb"
    install_debs "$(deb qmzplayer-common)" "$(deb qmzplayer)"
    local owner
    owner=$(dpkg-query -S /usr/share/mime/packages/qmzplayer.xml 2>&1 || true)
    [[ $owner == "qmzplayer-common: /usr/share/mime/packages/qmzplayer.xml" ]] ||
        fail "over the earlier player the file type belongs to: $owner"
    [[ $(file_type) == video/x-qmz ]] || fail "with qmzplayer a .qmz file is '$(file_type)'"
    [[ $(default_application) == qmzplayer.desktop ]] ||
        fail "with qmzplayer installed the default for .qmz files is '$(default_application)'"
    install_debs "$(deb vlc-plugin-qmz)" "$(deb gstreamer1.0-qmz)"
    [[ $(default_application) == qmzplayer.desktop ]] ||
        fail "with the plugins installed the default for .qmz files is '$(default_application)'"
    [[ -f $gst_plugins/libgstqmz.so ]] || fail "no $gst_plugins/libgstqmz.so"
    [[ -f $vlc_plugins/demux/libqmz_plugin.so ]] || fail "no $vlc_plugins/demux/libqmz_plugin.so"
    # libvlc-bin's trigger refreshes VLC's plugin cache.
    grep -q -a libqmz_plugin "$vlc_plugins/plugins.dat" ||
        fail "VLC's plugin cache does not list the module after install"

    # --- play through each player, as user nobody (VLC refuses root) ------------------------------
    # A desktop session gives its programs a runtime folder of their own (XDG_RUNTIME_DIR, mode
    # 0700, owned by the user), where sinks and players keep their sockets.
    # Their temporary files (grilo's caches, for one) go in the test's folder.
    mkdir -m 700 "$work/runtime" "$work/tmp"
    chown nobody "$work/runtime" "$work/tmp"
    as_nobody() {
        timeout 60 runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$work/home" \
            DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" "$@"
    }
    local status=0
    as_nobody cvlc --play-and-exit -vv "$work/clip.qmz" >"$work/cvlc.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || fail "cvlc clip.qmz exited $status: $(grep -i error "$work/cvlc.log" | tail -5)"
    grep -q 'using demux module "qmz"' "$work/cvlc.log" ||
        fail "cvlc did not read clip.qmz with the installed module"
    grep -q 'using vout display module' "$work/cvlc.log" ||
        fail "cvlc showed no video: $(grep -i -E 'vout|error' "$work/cvlc.log" | tail -5)"
    # The input ends at the end of the file, not on an error.
    grep -q 'EOF reached' "$work/cvlc.log" || fail "cvlc did not play clip.qmz to its end"

    status=0
    as_nobody gst-play-1.0 "$work/clip.qmz" >"$work/gst.log" 2>&1 || status=$?
    [[ $status -eq 0 ]] || fail "gst-play-1.0 clip.qmz exited $status: $(tail -5 "$work/gst.log")"
    tr '\r' '\n' <"$work/gst.log" >"$work/gst.lines"
    # gst-play-1.0 reports a stream it could not play as "ERROR <message> for <uri>" and goes on
    # with the next, so the end of the list alone would not do.
    grep -q -F "for file://$work/clip.qmz" "$work/gst.lines" &&
        fail "gst-play-1.0 could not play clip.qmz: $(grep -F 'for file://' "$work/gst.lines")"
    # Ten records of 78 ms: the length the plugin reports is the clip's own.
    grep -q '/ 0:00:00\.7' "$work/gst.lines" ||
        fail "gst-play-1.0 did not show the clip's length (0.78 s): $(tail -3 "$work/gst.lines")"
    grep -q -x 'Reached end of play list.' "$work/gst.lines" ||
        fail "gst-play-1.0 did not play to the end of its list: $(tail -3 "$work/gst.lines")"

    # --- removed: nothing left behind, and VLC's cache and the MIME database forget them ----------
    purge qmzplayer vlc-plugin-qmz gstreamer1.0-qmz qmzplayer-common
    for package in "${ours[@]}"; do
        installed "$package" && fail "$package is still installed"
    done
    if grep -q -a libqmz_plugin "$vlc_plugins/plugins.dat" 2>/dev/null; then
        fail "VLC's plugin cache still lists the module after removal"
    fi
    [[ -e $vlc_plugins/demux/libqmz_plugin.so ]] && fail "the VLC module is still installed"
    [[ $(file_type) == "$before" ]] || fail "after removal a .qmz file is '$(file_type)'"
    exit_if_failed
}

if [[ ${1:-} == --inside ]]; then
    work=$2 DISPLAY=$3 where=$4
    export DISPLAY
    inside
    exit 0
fi
cpack=$2 build=$3 qmzmake=$4

# ==================================================================================================
# Outside, in the real system.
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: dpkg and a private system need root"
    exit 77
fi
# Read by user nobody: the clip, its home and runtime folder. The private system's changes are
# kept in the build tree.
work=$(mktemp -d "${TMPDIR:-/tmp}/players_test.XXXXXX")
# Whatever the programs run here leave in the temporary folder (lintian leaves its caches)
# goes with the test's own folder.
export TMPDIR=$work
system=$(mktemp -d "$build/players_test_system.XXXXXX")
xvfb_pid='' inner_pid='' where=private
# Only where no private system can be made: the packages go into the real system, and whatever of
# them is installed when the test ends, however it ends, is removed again, apt waiting for the lock.
put_back() {
    [[ $where == real ]] || return 0
    if [[ -n $inner_pid ]]; then
        kill "$inner_pid" 2>/dev/null || true
        wait "$inner_pid" 2>/dev/null || true
    fi
    local left=() package
    for package in "${ours[@]}"; do
        installed "$package" && left+=("$package")
    done
    [[ ${#left[@]} -eq 0 ]] && return 0
    apt-get purge --yes -o DPkg::Lock::Timeout="$lock_wait" "${left[@]}" >"$work/put_back.log" 2>&1 ||
        echo "FAIL: ${left[*]} could not be removed from this system: $(tail -5 "$work/put_back.log")" >&2
}
trap 'put_back; end_x11_session "$work"; rm -rf -- "$system"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if ! in_private_system "$system/probe" true >"$work/probe.log" 2>&1; then
    for package in "${ours[@]}"; do
        if installed "$package"; then
            echo "skipped: no private system can be made here ($(cat "$work/probe.log")), and" \
                "$package is installed in the real one, which the test could not put back as it was"
            exit 77
        fi
    done
    echo "note: no private system can be made here ($(cat "$work/probe.log")): installing into" \
        "this system, and removing the packages again"
    where=real
fi

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    die "cpack failed: $(cat "$work/cpack.log")"
for package in "${ours[@]}"; do
    [[ -n $(compgen -G "$work/pkg/${package}_*.deb") ]] ||
        die "cpack made no $package package: $(cd "$work/pkg" && echo *.deb)"
done

# What a run must leave as it was in the real system, as far as our packages touch it; other
# programs may change the rest of it meanwhile.
snapshot() {
    local package file
    for package in "${ours[@]}"; do
        echo "$package: $(dpkg-query -W -f '${Version} ${Status}' "$package" 2>/dev/null || echo none)"
    done
    for deb_file in "$work"/pkg/*.deb; do
        dpkg-deb -c "$deb_file" | awk '$1 !~ /^d/ {print substr($6, 2)}'
    done | LC_ALL=C sort -u | while read -r file; do
        if [[ -e $file ]]; then echo "$file $(md5sum <"$file" | cut -d' ' -f1)"; else echo "$file absent"; fi
    done
    echo "VLC's cache: $(grep -c -a libqmz_plugin "$vlc_plugins/plugins.dat" 2>/dev/null || true)"
    echo "MIME globs: $(grep -F 'video/x-qmz' /usr/share/mime/globs2 2>/dev/null || true)"
    echo "desktop cache: $(grep -F 'video/x-qmz' /usr/share/applications/mimeinfo.cache 2>/dev/null || true)"
    for registry in "${XDG_CACHE_HOME:-$HOME/.cache}"/gstreamer-1.0/registry.*.bin; do
        [[ -f $registry ]] &&
            echo "$registry: $(grep -c -a -F "$gst_plugins/libgstqmz.so" "$registry" || true)"
    done
    echo "users: $(getent passwd | cut -d: -f1 | LC_ALL=C sort | tr '\n' ' ')"
}
snapshot >"$work/before.txt"

# The player's package as it was before the file type had a package of its own: the same, with
# the MIME definition and without the dependency.
earlier=$work/earlier/tree
mkdir -p "$work/earlier"
dpkg-deb -R "$(echo "$work"/pkg/qmzplayer_*.deb)" "$earlier"
dpkg-deb --fsys-tarfile "$(echo "$work"/pkg/qmzplayer-common_*.deb)" |
    tar -x -C "$earlier" ./usr/share/mime/packages/qmzplayer.xml
sed -i 's/, qmzplayer-common ([^)]*)//; s/qmzplayer-common ([^)]*), //' "$earlier/DEBIAN/control"
(cd "$earlier" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
dpkg-deb -b "$earlier" "$work/earlier/qmzplayer.deb" >"$work/earlier.log" 2>&1 ||
    die "cannot make the earlier player's package: $(cat "$work/earlier.log")"

chmod 755 "$work"
"$qmzmake" --height 64 --frames 10 --pattern random "$work/clip.qmz" >/dev/null
chmod 644 "$work/clip.qmz"
mkdir -m 777 "$work/home"
start_xvfb 640x480x24 "$work" || die "Xvfb did not start"

status=0
if [[ $where == private ]]; then
    in_private_system "$system/run" bash "$(realpath "$0")" --inside "$work" "$DISPLAY" private ||
        status=$?
else
    bash "$(realpath "$0")" --inside "$work" "$DISPLAY" real &
    inner_pid=$!
    wait "$inner_pid" || status=$?
    inner_pid=''
    put_back
fi

snapshot >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/changed.txt" ||
    fail "the real system changed (< before, > after): $(cat "$work/changed.txt")"
[[ $status -eq 0 ]] || fail "the checks in the $where system failed (exit $status)"
exit_if_failed
echo "players_test: installed, played and removed in the $where system: $(cd "$work/pkg" && echo *.deb)"
