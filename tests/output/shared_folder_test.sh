#!/usr/bin/env bash
# A shared folder with the sticky bit (as /tmp is). The person's own older PNG frames lie under
# the first names an export would write, and other files of another user under names the person
# asks for. Anyone may write those files, but only their owner may replace them, so each run must
# be refused before any work (no temporary folder is ever made), name the file and say why, and
# leave every file, the person's and the other user's, exactly as it was.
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
for name in out-00005.png their.gif their.png; do
    echo "another user's file" >"$shared/$name"
    chmod 666 "$shared/$name"
done
before=$(cd "$shared" && find . -mindepth 1 -printf '%p %u %m\n' | sort && md5sum ./* | sort)

# Each case: the file named in the refusal | the command after qmzconv.
cases=(
    "out-00005.png|export --quiet $work/clip.qmz $shared/out.png"
    "their.gif|export --quiet $work/clip.qmz $shared/their.gif"
    "their.png|thumbnail $work/clip.qmz $shared/their.png"
)
for case in "${cases[@]}"; do
    IFS='|' read -r refused command <<<"$case"
    read -r -a args <<<"$command"
    tracer=()
    if command -v strace >/dev/null; then
        tracer=(strace -f -qq -o "$work/trace" -e trace=mkdir,mkdirat)
    fi
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        "${tracer[@]}" runuser -u nobody -- "$qmzconv" "${args[@]}" 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "$command exited $status, not 1"
    [[ $(wc -l <"$work/err") -eq 1 ]] || fail "$command: not one line of error: $(cat "$work/err")"
    grep -q -F "$refused: it belongs to another user" "$work/err" ||
        fail "$command: the refusal does not say why: $(cat "$work/err")"
    if [[ ${#tracer[@]} -gt 0 ]] && grep -q -F '.qmzconv-' "$work/trace"; then
        fail "$command: a temporary folder was made before the refusal"
    fi
    after=$(cd "$shared" && find . -mindepth 1 -printf '%p %u %m\n' | sort && md5sum ./* | sort)
    [[ $after == "$before" ]] || fail "$command: the shared folder changed:
before:
$before
after:
$after"
done

exit_if_failed
echo "shared_folder_test: passed"
