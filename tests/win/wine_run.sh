#!/usr/bin/env bash
# Runs one Windows program under wine on the build folder's prefix, for ctest, which starts the
# project's Windows programs through it: the program's output goes to files and is shown once it
# has ended, since ctest reads it through a pipe that wine's services would hold open.
#
#   wine_run.sh BUILD PROGRAM ARGS...
set -uo pipefail
build=$1
shift
# shellcheck source=wine_session.sh
source "$(cd "$(dirname "$0")" && pwd)/wine_session.sh"
use_wine_prefix "$build" || exit 1
work=$(mktemp -d "$build/wine-run.XXXXXX")
trap 'stop_wineserver; rm -rf -- "$work"' EXIT
start_wineserver
# The program runs in the caller's folder, which names its files.
set +e
"$wine" "$@" </dev/null >"$work/out" 2>"$work/err"
status=$?

cat "$work/out"
cat "$work/err" >&2
exit "$status"
