# Shell functions for running the Windows programs under wine: on the build folder's own prefix
# (made once by make_prefix.sh), with wine's output always sent to files. Sourced by the tests.
#
# Pipes: once a wineserver runs, wine's background services (started by the first program) keep
# every descriptor they inherited open for as long as they live, so `$(wine ...)` or
# `wine ... | tail` would never end. Every wine command here writes to files, and the server is
# started with /dev/null.

# shellcheck source=../../scripts/wine.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/wine.sh"

# Sets wine and wineserver (find_wine) and exports the prefix's settings.
use_wine_prefix() { # BUILD
    find_wine || return 1
    export WINEPREFIX=$1/wineprefix
    export WINEDEBUG=-all
    # No Mono or Gecko: the programs need neither, and their installers would be offered.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # Unix names are UTF-8 to wine only in a UTF-8 locale.
    export LC_ALL=C.UTF-8
}

# Starts this prefix's server, kept running between programs (a program then starts in 0.3 s
# instead of 0.8 s).
start_wineserver() {
    if ! "$wineserver" -p </dev/null >/dev/null 2>&1; then
        echo "the prefix's wineserver did not start (is one still running?)" >&2
        return 1
    fi
}

# Stops this prefix's server and every program on it, and removes its folder under /tmp.
stop_wineserver() {
    stop_wine_server "${wineserver:-}"
}

# Runs a Windows program to its end in folder $work, its output in $work/out and $work/err
# (carriage returns removed), and sets status to its exit code.
run_windows() { # PROGRAM ARGS...
    # A program's failure is its caller's to judge: neither set -e nor the ERR trap acts on it.
    status=0
    (cd "$work" && "$wine" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw") || status=$?
    tr -d '\r' <"$work/out.raw" >"$work/out"
    tr -d '\r' <"$work/err.raw" >"$work/err"
}

# A Unix path as the Windows programs name it: wine's drive Z: is the Unix root.
windows_path() { # PATH
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}
