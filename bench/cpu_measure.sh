# Shell functions for the benchmarks that measure a program's CPU per displayed frame under Xvfb;
# sourced by cpu_side_by_side.sh and players_cpu.sh.
#
# The CPU time of the whole process (every thread, user and system) is read from
# /proc/PID/task/*/schedstat (nanoseconds) at the start and end of a window and divided by the
# frames due in it, elapsed / tick_ms. The X server's CPU over the same window is the program's X
# share.

# On-CPU nanoseconds of every live thread of a process.
cpu_ns() {
    local sum=0 run rest
    for f in /proc/"$1"/task/*/schedstat; do
        read -r run rest <"$f" 2>/dev/null || continue
        sum=$((sum + run))
    done
    echo "$sum"
}
now_ns() { date +%s%N; }

# Measures process $app_pid (and the X server, $xvfb_pid) over a window of $seconds; sets app_us
# and x_us, microseconds of CPU per frame due at one frame per $tick_ms.
measure_window() {
    local c0 x0 t0 c1 x1 t1
    c0=$(cpu_ns "$app_pid") x0=$(cpu_ns "$xvfb_pid") t0=$(now_ns)
    sleep "$seconds"
    c1=$(cpu_ns "$app_pid") x1=$(cpu_ns "$xvfb_pid") t1=$(now_ns)
    kill -0 "$app_pid" # still playing: a process that ended early would make the figures wrong
    read -r app_us x_us < <(awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) \
        -v tick="$tick_ms" 'BEGIN { f = t / 1e6 / tick; printf "%.1f %.1f\n", c / 1e3 / f, x / 1e3 / f }')
}

# Median and mean of the numbers given.
summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1; s += $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %8.2f  mean %8.2f", m, s / NR }'; }
