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
