#!/usr/bin/env bash
# qmzconv's man page is made by help2man from its --help (cmake/man_pages.cmake), so the help's
# layout decides the page's. Makes the page as the build does and checks, as man shows it, that
# the SYNOPSIS holds every usage line, each on its own line, that every command and option is an
# entry of its own, and that the notes about every format are not taken for part of the last
# format's entry.
# Usage: man_layout_test.sh PATH_TO_QMZCONV
set -uo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
    echo "usage: $0 PATH_TO_QMZCONV" >&2
    exit 2
fi
qmzconv=$(realpath "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/man_layout_test.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

command -v help2man >/dev/null && command -v man >/dev/null ||
    { fail "help2man or man is missing (scripts/deps.sh installs them)"; exit_if_failed; }
help2man --no-info --section=1 "--name=converts QMZ video files" --output="$work/qmzconv.1" \
    "$qmzconv" || fail "help2man failed"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/qmzconv.1" 2>"$work/man.err" |
    sed 's/[‐−]/-/g' >"$work/man.txt"
[[ -s $work/man.err ]] && fail "man warns: $(cat "$work/man.err")"

# The SYNOPSIS: one line per usage line of --help, in its order.
sed -n '/^SYNOPSIS/,/^[A-Z]/{/^ /p}' "$work/man.txt" | sed 's/^ *//' >"$work/synopsis"
sed -n '/^Usage:/,/^$/p' <("$qmzconv" --help) | sed -e 's/^Usage: *//' -e 's/^ *or: *//' -e '/^$/d' \
    >"$work/usage"
[[ $(wc -l <"$work/usage") -ge 5 ]] || fail "--help has $(wc -l <"$work/usage") usage lines"
diff -u "$work/usage" "$work/synopsis" >"$work/diff" ||
    fail "the SYNOPSIS differs from --help's usage lines: $(cat "$work/diff")"
for verb in info export import; do
    grep -q "^qmzconv $verb " "$work/synopsis" || fail "the SYNOPSIS lacks '$verb'"
done

# Every command and option of --help is an entry of its own: its term at the list's indent, as
# written, not run into the entry before it nor set as plain text. help2man takes a term from a
# line of --help only when two spaces or more part it from its description, so a term is what
# stands before the first such gap.
sed -n '/^Commands:/,/^Formats:/p; /^Options:/,/^$/p' <("$qmzconv" --help) |
    sed -n 's/^  \([^ ].*\)$/\1/p' | sed 's/   *.*//' >"$work/terms"
[[ $(wc -l <"$work/terms") -ge 15 ]] || fail "--help lists only $(wc -l <"$work/terms") terms"
while IFS= read -r term; do
    grep -q -x -F -e "       $term" "$work/man.txt" ||
        grep -q -e "^       $(printf '%s' "$term" | sed 's/[][\.*^$/]/\\&/g') " "$work/man.txt" ||
        fail "'$term' is not an entry of its own: $(grep -F -e "$term" "$work/man.txt" | head -2)"
done <"$work/terms"

# Text at the section's own indent, not at the indent of a format's entry.
note=$(grep -m1 -E "Colours +are +the" "$work/man.txt")
[[ $note == "       Colours"* && $note != "        "* ]] ||
    fail "the note on colours sits inside an entry: '$note'"

exit_if_failed
echo "qmzconv's man page is laid out as its --help"
