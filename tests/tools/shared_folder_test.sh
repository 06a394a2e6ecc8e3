#!/usr/bin/env bash
# A shared folder with the sticky bit (as /tmp is). The person's own older PNG frames lie under
# the first names an export would write, and another user's file under a later one. Anyone may
# write that file, but only its owner may replace it, so the export fails part of the way through
# its moves, after it has already put new frames in place of the person's own. It must leave every
# file, the person's and the other user's, exactly as it was, and nothing of its own behind.
# Run as root: the export runs as the ordinary user 'nobody'. Exits 77 (skipped) otherwise.
# Usage: shared_folder_test.sh PATH_TO_QMZCONV PATH_TO_QMZMAKE
set -uo pipefail

qmzconv=$(realpath "$1")
qmzmake=$(realpath "$2")
if [[ $(id -u) -ne 0 ]] || ! command -v runuser >/dev/null ||
    ! runuser -u nobody -- test -x "$qmzconv"; then
    echo "skipped: needs root, runuser, and a qmzconv that user 'nobody' can run"
    exit 77
fi

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/shared_folder_test.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
chmod 755 "$work"
shared=$work/shared
mkdir -m 1777 "$shared"

"$qmzmake" --height 8 --frames 6 "$work/clip.qmz" >/dev/null || fail "could not make clip.qmz"
chmod 644 "$work/clip.qmz"
# The person's older frames 1 to 4, and the other user's (root's) file under frame 5's name.
for n in 1 2 3 4; do
    runuser -u nobody -- sh -c "echo 'your older frame $n' >'$shared/out-0000$n.png'"
done
echo "another user's file" >"$shared/out-00005.png"
chmod 666 "$shared/out-00005.png"
before=$(cd "$shared" && find . -mindepth 1 -printf '%p %u %m\n' | sort && md5sum ./* | sort)

runuser -u nobody -- "$qmzconv" export --quiet "$work/clip.qmz" "$shared/out.png" 2>"$work/err"
status=$?
[[ $status -eq 1 ]] || fail "export into the shared folder exited $status, not 1"
[[ $(wc -l <"$work/err") -eq 1 ]] || fail "not one line of error: $(cat "$work/err")"
after=$(cd "$shared" && find . -mindepth 1 -printf '%p %u %m\n' | sort && md5sum ./* | sort)
[[ $after == "$before" ]] || fail "the shared folder changed:
before:
$before
after:
$after"

exit_if_failed
echo "shared_folder_test: passed"
