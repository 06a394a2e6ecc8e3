# Shell functions for tests that run many checks and report every failure, not only the first;
# sourced by the command-line and install tests.

failures=0

# Reports a failed check and goes on with the next.
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Exits 1 if any check failed.
exit_if_failed() {
    if [[ $failures -ne 0 ]]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
}

# Checks a program's answers to mistakes on its command line. Each CASE is "TEXT|ARGUMENTS". Each
# must exit 2 and print two lines on stderr, "PROGRAM: ..." holding TEXT and then the hint every
# program of the project gives, nothing on stdout, and leave FOLDER (if named) empty. The caller's
# run function runs the program, setting status and writing $work/stdout and $work/stderr.
check_usage_errors() { # PROGRAM FOLDER CASE...
    local program=$1 folder=$2 case expected label
    shift 2
    for case in "$@"; do
        expected=${case%%|*}
        read -r -a args <<<"${case#*|}"
        run "${args[@]}"
        label="$program ${args[*]}"
        [[ $status -eq 2 ]] || fail "'$label' exited $status, expected 2: $(cat "$work/stderr")"
        [[ $(head -1 "$work/stderr") == "$program: "*"$expected"* ]] ||
            fail "'$label' stderr is '$(cat "$work/stderr")', expected it to name \"$expected\""
        [[ $(tail -n +2 "$work/stderr") == "Try '$program --help' for more information." ]] ||
            fail "'$label' stderr does not end in the one hint: $(cat "$work/stderr")"
        [[ -s $work/stdout ]] && fail "'$label' wrote to stdout: $(cat "$work/stdout")"
        if [[ -n $folder && -n $(ls -A "$folder") ]]; then
            fail "'$label' created files: $(ls -A "$folder")"
        fi
    done
}
