#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: once in the normal build with
# warnings as errors, once with AddressSanitizer, UndefinedBehaviorSanitizer and leak detection;
# then cross-builds the Windows programs and runs their tests under wine (scripts/windows.sh).
# The real-window tests run under a virtual display. All three parts always run, so a failure in
# one still shows what the others find; the script then exits non-zero.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" || exit 1

normal() {
    BUILD_DIR=$root/build BUILD_TYPE=Release bash "$root/scripts/build.sh" -DQMZ_WERROR=ON &&
        (cd "$root/build" && ctest --output-on-failure -j"$(nproc)")
}

sanitized() {
    BUILD_DIR=$root/build-asan BUILD_TYPE=Debug bash "$root/scripts/build.sh" \
        -DQMZ_WERROR=ON -DQMZ_SANITIZE=ON -DQMZ_BUILD_BENCH=OFF &&
        (cd "$root/build-asan" &&
            ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --output-on-failure -j"$(nproc)")
}

echo "== normal build"
normal
normal_status=$?

echo "== sanitizer build (ASan + UBSan, leaks on)"
sanitized
sanitized_status=$?

echo "== Windows build, tested under wine"
bash "$root/scripts/windows.sh"
windows_status=$?

verdict() { if (($1 == 0)); then echo passed; else echo "FAILED (exit $1)"; fi; }
echo "== normal build: $(verdict $normal_status)"
echo "== sanitizer build: $(verdict $sanitized_status)"
echo "== Windows build under wine: $(verdict $windows_status)"
((normal_status == 0 && sanitized_status == 0 && windows_status == 0))
