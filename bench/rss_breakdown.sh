#!/usr/bin/env bash
# Where qmzplayer's resident memory goes, in a real X window under Xvfb, beside the floor
# (bench/floor_player) playing the same clip: the peak (VmHWM) and the resident pages of each
# kind of mapping, read from /proc/PID/smaps while the clip plays.
#
#   rss_breakdown.sh BUILD_DIR
#
# Exit status 1 when the player's peak through the dialog is 30,000 KiB or more (the goal is below).
#
# The player is measured twice: started with the clip on its command line, and opened through
# its dialog (whose widgets, file model and icons raise the peak while it is up). Library pages
# are shared with every other program using the same library, so on a desktop already running Qt
# programs much of the first rows costs nothing extra; a lone process on a bare display, as here,
# is charged for all of it.
set -euo pipefail
# shellcheck source=../tests/support/x11_driver.sh
source "$(dirname "$0")/../tests/support/x11_driver.sh"

build=$(realpath "$1")
work=$(mktemp -d)
app_pid=
trap 'end_x11_session "$work"' EXIT

"$build/tools/qmzmake" --pattern testcard --height 192 --frames 3000 "$work/clip.qmz" >/dev/null
start_xvfb 1280x1024x24 "$work"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

goal_kib=30000
# Prints the peak and the resident KiB of each kind of mapping of process $app_pid; sets peak.
breakdown() { # TITLE
    peak=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' /proc/"$app_pid"/status)
    echo "$1: peak ${peak} KiB"
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / {
            name = $6
            if (name == "" || name == "[heap]" || name ~ /^\[(anon|stack)/) kind = "heap, stacks and other anonymous memory"
            else if (name ~ /libQt6|\/qt6\/plugins\//) kind = "Qt libraries and plugins"
            else if (name ~ /\/(libc|libm|libstdc\+\+|libgcc_s|ld-linux-x86-64)[.-]/) kind = "C and C++ runtime"
            else if (name ~ /\.so/) kind = "libraries Qt uses (ICU, HarfBuzz, FreeType, X, GLib, D-Bus, ...)"
            else if (name ~ /^\/usr\/share\/fonts\/|fontconfig/) kind = "fonts and their caches"
            else if (name ~ /^\/memfd:|SYSV/) kind = "window surfaces shared with the X server"
            else if (name ~ /^\[(vdso|vvar|vsyscall)\]/) kind = "kernel pages"
            else if (name ~ /qmzplayer|floor_player/) kind = "the program itself"
            else kind = "other files (locale, MIME cache, ...)"
            next
        }
        /^Rss:/ { rss[kind] += $2 }
        END { for (k in rss) printf "  %8d KiB  %s\n", rss[k], k }
    ' /proc/"$app_pid"/smaps | sort -rn
}

"$build/ui/qmzplayer" "$work/clip.qmz" 2>/dev/null &
app_pid=$!
sleep 3
breakdown "qmzplayer, clip on the command line"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

"$build/ui/qmzplayer" 2>/dev/null &
app_pid=$!
player_window_position
open_through_dialog "$app_pid" "$X" "$Y" "$work/clip.qmz"
sleep 3
breakdown "qmzplayer, clip opened through the dialog"
dialog_peak=$peak
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true

"$build/bench/floor_player" "$work/clip.qmz" 2 568 436 2>/dev/null &
app_pid=$!
sleep 3
breakdown "floor, zoom 2"

if ((dialog_peak >= goal_kib)); then
    echo "goal missed: the player's peak through the dialog is ${dialog_peak} KiB, not below ${goal_kib}"
    exit 1
fi
