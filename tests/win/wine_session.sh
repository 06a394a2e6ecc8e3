# Shell functions for running the Windows programs under wine: on the build folder's own prefix
# (made once by make_prefix.sh), with wine's output always sent to files. Sourced by the tests.
#
# Pipes: once a wineserver runs, wine's background services (started by the first program) keep
# every descriptor they inherited open for as long as they live, so `$(wine ...)` or
# `wine ... | tail` would never end. Every wine command here writes to files, and the server is
# started with /dev/null.

# Sets wine and wineserver to the 64-bit wine's programs and exports the prefix's settings.
use_wine_prefix() { # BUILD
    wine=$(command -v wine64 || command -v wine || true)
    if [[ -z $wine && -x /usr/lib/wine/wine64 ]]; then wine=/usr/lib/wine/wine64; fi
    wineserver=$(command -v wineserver || true)
    if [[ -z $wineserver && -x /usr/lib/wine/wineserver64 ]]; then
        wineserver=/usr/lib/wine/wineserver64
    fi
    if [[ -z $wine || -z $wineserver ]]; then
        echo "no wine64 found" >&2
        return 1
    fi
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
    "$wineserver" -p </dev/null >/dev/null 2>&1
}

# Stops this prefix's server and every program on it, and removes the folder wine keeps the
# server's socket in under /tmp: Debian's wine names it in the prefix's file "wineserver"
# (/tmp/wine-XXXXXX, made anew when missing), upstream's is /tmp/.wine-UID; inside it, the
# server's own folder is named by the prefix's device and inode. The programs the server ends can
# stay zombies where nothing reaps them; nothing here waits for them.
stop_wineserver() {
    [[ -n ${wineserver:-} && -d ${WINEPREFIX:-} ]] || return 0
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    local base=/tmp/.wine-$(id -u)
    if [[ -s $WINEPREFIX/wineserver ]]; then
        base=/tmp/$(basename "$(<"$WINEPREFIX/wineserver")")
    fi
    local server_dir
    server_dir=$base/$(stat -c 'server-%D-%i' "$WINEPREFIX" |
        awk -F- '{ printf "%s-%s-%x", $1, $2, $3 }')
    for _ in $(seq 100); do
        [[ -e $server_dir/socket ]] || break
        sleep 0.05
    done
    rm -rf -- "$server_dir"
    rmdir "$base" 2>/dev/null || true
}

# Runs a Windows program to its end in folder $work, its output in $work/out and $work/err
# (carriage returns removed), and sets status to its exit code.
run_windows() { # PROGRAM ARGS...
    set +e
    (cd "$work" && "$wine" "$@" </dev/null >"$work/out.raw" 2>"$work/err.raw")
    status=$?
    set -e
    tr -d '\r' <"$work/out.raw" >"$work/out"
    tr -d '\r' <"$work/err.raw" >"$work/err"
}

# A Unix path as the Windows programs name it: wine's drive Z: is the Unix root.
windows_path() { # PATH
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}
