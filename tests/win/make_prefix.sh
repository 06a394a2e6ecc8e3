#!/usr/bin/env bash
# Makes the build folder's wine prefix, once: the tests of the Windows programs share it. A new
# prefix costs 7-8 s and about 700 MB, so it is kept; a prefix whose making was cut short (no
# mark) is made again from nothing.
#
#   make_prefix.sh BUILD
set -euo pipefail
build=$1
# shellcheck source=wine_session.sh
source "$(cd "$(dirname "$0")" && pwd)/wine_session.sh"
use_wine_prefix "$build"
mark=$WINEPREFIX/.made-by-qmzplayer-tests
if [[ -e $mark ]]; then
    echo "make_prefix: $WINEPREFIX is there"
    exit 0
fi
work=$build/wine-logs
mkdir -p "$work"
trap stop_wineserver EXIT
rm -rf -- "$WINEPREFIX"
start=$SECONDS
# No display: the prefix needs none, and the one window wineboot may show would need one.
unset DISPLAY
run_windows wineboot --init
# The server writes the prefix's registry out when it ends, a few seconds after the last program.
timeout 60 "$wineserver" -w </dev/null >/dev/null 2>&1 || true
if [[ $status -ne 0 || ! -s $WINEPREFIX/system.reg ]]; then
    echo "make_prefix: wineboot exited $status: $(cat "$work/err")" >&2
    exit 1
fi
touch "$mark"
echo "make_prefix: made $WINEPREFIX in $((SECONDS - start)) s, $(du -sm "$WINEPREFIX" | cut -f1) MB"
