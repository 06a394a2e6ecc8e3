# Shell functions for the scripts that run wine on a prefix of their own (scripts/windows.sh,
# the Windows tests, bench/windows_cpu.sh): sourced, not run.

wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Prints the path of wine's 64-bit loader. Debian's wine64 puts it in /usr/lib/wine, outside PATH.
wine_loader() {
    local loader
    loader=$(command -v wine64 || command -v wine || true)
    if [[ -z $loader && -x /usr/lib/wine/wine64 ]]; then loader=/usr/lib/wine/wine64; fi
    [[ -n $loader ]] && echo "$loader"
}

# Sets wine to the command that runs a Windows program (wine64.sh, which starts the loader) and
# wineserver to the server's; fails, saying so, when wine64 is not installed.
find_wine() {
    wine=$wine_scripts/wine64.sh
    wineserver=$(command -v wineserver || true)
    if [[ -z $wineserver && -x /usr/lib/wine/wineserver64 ]]; then
        wineserver=/usr/lib/wine/wineserver64
    fi
    if [[ -z $(wine_loader) || -z $wineserver ]]; then
        echo "no wine64 found (bash scripts/deps.sh wine64)" >&2
        return 1
    fi
}

# Stops the server of prefix $WINEPREFIX, with every program on it, and removes the folder wine
# keeps the server's socket in under /tmp, which it leaves behind: Debian's wine names that
# folder in the prefix's file "wineserver" (/tmp/wine-XXXXXX), upstream's is /tmp/.wine-UID;
# inside it the server's own folder is named by the prefix's device and inode. Programs the server
# ends can stay zombies where nothing reaps them; nothing here waits for them.
stop_wine_server() { # WINESERVER
    [[ -n ${1:-} && -d ${WINEPREFIX:-} ]] || return 0
    "$1" -k </dev/null >/dev/null 2>&1 || true
    # -k only asks: the server may live on for a moment, and a new one cannot start beside it.
    timeout 30 "$1" -w </dev/null >/dev/null 2>&1 || true
    local base=/tmp/.wine-$(id -u) server_dir
    if [[ -s $WINEPREFIX/wineserver ]]; then
        base=/tmp/$(basename "$(<"$WINEPREFIX/wineserver")")
    fi
    server_dir=$base/$(stat -c 'server-%D-%i' "$WINEPREFIX" |
        awk -F- '{ printf "%s-%s-%x", $1, $2, $3 }')
    for _ in $(seq 100); do
        [[ -e $server_dir/socket ]] || break
        sleep 0.05
    done
    rm -rf -- "$server_dir"
    rmdir "$base" 2>/dev/null || true
}
