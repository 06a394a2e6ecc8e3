#!/usr/bin/env bash
# Runs a test program as an ordinary user, so tests about files without read permission mean
# something even when the suite runs as root (root reads any file). Exits 77, which CTest counts
# as skipped, when no ordinary user can reach the program.
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
    exec "$@"
fi
if ! command -v runuser >/dev/null || ! runuser -u nobody -- test -x "$1"; then
    echo "skipped: running as root and user 'nobody' cannot run $1"
    exit 77
fi
exec runuser -u nobody -- env HOME=/tmp QT_QPA_PLATFORM=offscreen "$@"
