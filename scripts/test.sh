#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once in the normal build with
# warnings as errors, once with AddressSanitizer, UndefinedBehaviorSanitizer and leak detection.
# The real-window tests run under a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"

echo "== normal build"
BUILD_DIR=$root/build bash "$root/scripts/build.sh" -DQMZ_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")

echo "== sanitizer build (ASan + UBSan, leaks on)"
BUILD_DIR=$root/build-asan BUILD_TYPE=Debug bash "$root/scripts/build.sh" \
    -DQMZ_WERROR=ON -DQMZ_SANITIZE=ON -DQMZ_BUILD_BENCH=OFF
(cd "$root/build-asan" &&
    ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --output-on-failure -j"$(nproc)")
