#!/usr/bin/env bash
# Installs a build tree into a scratch root as the package would, then asks a real thumbnail
# service for previews of .qmz files, as a file manager does: Debian's tumbler on a session bus of
# the test's own, with XDG_DATA_DIRS pointing into the root (its thumbnailers/ and MIME database).
# The PNG that appears in the thumbnail cache must be the installed `qmzconv thumbnail`'s picture
# of the file: for a clip starting on a black frame, a later frame of its own. A file the player
# refuses gets no thumbnail, and a 6 GiB file one as quickly as a small one.
#
#   thumbnail_service_test.sh CMAKE BUILD_DIR QMZMAKE
set -euo pipefail

# A session bus that ends with the test, and tumbler on it.
if [[ ${1:-} != --on-own-bus ]]; then
    exec dbus-run-session -- bash "$0" --on-own-bus "$@" 2>&1
fi
shift
if [[ $# -ne 3 || ! -x $3 ]]; then
    echo "usage: $0 CMAKE BUILD_DIR QMZMAKE" >&2
    exit 2
fi
cmake=$1 build=$2 qmzmake=$3
source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"
# shellcheck source=../support/install_root.sh
source "$(cd "$(dirname "$0")/../support" && pwd)/install_root.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/thumbnail_service_test.XXXXXX")
# Whatever the programs run here leave in the temporary folder (lintian leaves its caches)
# goes with the test's own folder.
export TMPDIR=$work
tumbler_pid='' monitor_pid=''
cleanup() {
    local p
    for p in "$tumbler_pid" "$monitor_pid"; do
        if [[ -n $p ]]; then kill "$p" 2>/dev/null || true; fi
    done
    rm -rf -- "$work"
}
trap cleanup EXIT
# Under set -e a failing command would end the test without a word.
trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR
die() {
    echo "FAIL: $*" >&2
    exit 1
}

install_into_root "$cmake" "$build" "$work"

mkdir -p "$work/home" "$work/files"
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_DIRS=$share:/usr/share
export PATH=$root/usr/bin:$PATH
unset DISPLAY WAYLAND_DISPLAY

# A clip that starts on a black frame (as a fade in does): the testcard's records after one of
# zeros (every palette entry black).
height=60
"$qmzmake" --pattern testcard --height $height --frames 12 "$work/testcard.qmz" >/dev/null
fade=$work/files/fade.qmz
{
    head -c 512 "$work/testcard.qmz"
    head -c $((512 + 256 * height)) /dev/zero
    tail -c +513 "$work/testcard.qmz"
} >"$fade"
# Too short for the player.
refused=$work/files/refused.qmz
head -c 1000 "$work/testcard.qmz" >"$refused"
# The testcard, then a hole up to 6 GiB.
huge=$work/files/huge.qmz
cp "$work/testcard.qmz" "$huge"
truncate -s 6G "$huge"

service=org.freedesktop.thumbnails.Thumbnailer1
object=/org/freedesktop/thumbnails/Thumbnailer1
/usr/lib/"$(dpkg-architecture -qDEB_HOST_MULTIARCH)"/tumbler-1/tumblerd >"$work/tumbler.log" 2>&1 &
tumbler_pid=$!
# Asked before it owns its name, the bus would start the system's tumbler instead, which knows
# nothing of the root.
owned=''
for _ in $(seq 100); do
    if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$service" 2>/dev/null | grep -q true; then
        owned=yes
        break
    fi
    sleep 0.1
done
[[ -n $owned ]] || die "tumblerd did not take the bus name: $(cat "$work/tumbler.log")"

gdbus call --session --dest "$service" --object-path "$object" \
    --method "$service.GetSupported" >"$work/supported.txt"
grep -q "'video/x-qmz'" "$work/supported.txt" ||
    die "tumbler offers no thumbnailer for video/x-qmz: $(cat "$work/tumbler.log")"

# The service's signals. It sends each to the program that asked, not to all, so only a monitor
# of the bus's own sees them.
stdbuf -oL dbus-monitor --session "type='signal',interface='$service'" >"$work/monitor.txt" 2>&1 &
monitor_pid=$!
for _ in $(seq 50); do
    [[ -s $work/monitor.txt ]] && break
    sleep 0.1
done
# Prints each signal as its name and request handle (its first argument): "Finished 3".
signals() {
    awk '/member=/ { sub(/.*member=/, ""); member = $0; next }
         member != "" && $1 == "uint32" { print member, $2; member = "" }' "$work/monitor.txt"
}

# Queues FILE for a normal-size thumbnail and waits until the service has finished with it; sets
# handle and thumbnail (where the cache must hold the PNG).
ask_for() { # FILE
    local uri=file://$1 reply
    reply=$(gdbus call --session --dest "$service" --object-path "$object" \
        --method "$service.Queue" "['$uri']" "['video/x-qmz']" normal default 0)
    handle=$(sed -n 's/^(uint32 \([0-9]*\),)$/\1/p' <<<"$reply")
    [[ -n $handle ]] || die "Queue answered '$reply'"
    thumbnail=$XDG_CACHE_HOME/thumbnails/normal/$(printf '%s' "$uri" | md5sum | cut -d' ' -f1).png
    for _ in $(seq 600); do
        signals | grep -q -x "Finished $handle" && return
        sleep 0.1
    done
    die "the service did not finish $1 within 60 s: $(tail -5 "$work/tumbler.log")"
}

ask_for "$fade"
if [[ ! -f $thumbnail ]]; then
    fail "no thumbnail of fade.qmz in the cache; the service said: $(signals | grep " $handle\$")"
else
    qmzconv thumbnail -s 128 "$fade" "$work/direct.png"
    got=$(identify -format '%m %wx%h' "$thumbnail")
    [[ $got == "PNG 128x$((height / 2))" ]] || fail "the cached thumbnail is '$got'"
    # Pixel for pixel the program's own picture.
    differ=$(compare -metric AE "$work/direct.png" "$thumbnail" null: 2>&1) || true
    [[ $differ == 0 ]] || fail "the cached thumbnail differs from qmzconv's in $differ pixels"
    # Not the black first frame.
    colours=$(convert "$thumbnail" -format %k info:)
    [[ $colours -gt 1 ]] || fail "the thumbnail of a clip starting black is of one colour"
    echo "thumbnail_service_test: fade.qmz: $got, $colours colours"
fi

ask_for "$refused"
signals | grep -q -x "Error $handle" ||
    fail "no error for a file the player refuses; the service said: $(signals | grep " $handle\$")"
[[ ! -f $thumbnail ]] || fail "a thumbnail appeared for a file the player refuses"

ask_for "$huge"
[[ -f $thumbnail ]] || fail "no thumbnail of the 6 GiB huge.qmz"

exit_if_failed
echo "thumbnail_service_test: passed"
