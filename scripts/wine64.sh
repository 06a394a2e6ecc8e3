#!/usr/bin/env bash
# Runs a Windows program under wine's 64-bit loader, as `wine64 PROGRAM ARGS...` does, with the
# address space laid out without randomization.
#
# Wine must map its own areas at fixed addresses (the shared user data at 0x7ffe0000 above all)
# before anything else lands there. Upstream wine's preloader reserves them before the dynamic
# linker runs; Debian's wine64 ships no preloader, and kernels that place the heap anywhere in a
# gigabyte above the loader put it over one of those areas now and then: the program then never
# starts ("failed to map the shared user data: c0000018", exit 1). Measured here: 11 failures in
# 30,000 runs of a program randomized, none in 30,000 with randomization off.
#
#   wine64.sh PROGRAM ARGS...
set -euo pipefail
# shellcheck source=wine.sh
source "$(cd "$(dirname "$0")" && pwd)/wine.sh"
loader=$(wine_loader) || {
    echo "wine64.sh: no wine64 found (bash scripts/deps.sh wine64)" >&2
    exit 127
}
exec setarch "$(uname -m)" --addr-no-randomize "$loader" "$@"
