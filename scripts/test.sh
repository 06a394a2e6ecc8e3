#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test, the real-window
# ones under a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" -DQMZ_WERROR=ON
build=${BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -j"$(nproc)"
