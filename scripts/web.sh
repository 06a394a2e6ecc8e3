#!/usr/bin/env bash
# Builds the web page, one self-contained HTML file, with Debian's emscripten in build-web/ (or
# $BUILD_DIR) and prints where it is. With --serve it then serves it on 127.0.0.1 (port 8078, or
# $PORT) until interrupted; the file also works opened straight from disk. Other arguments go to
# CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
serve=0
cmake_args=()
for arg in "$@"; do
    if [[ $arg == --serve ]]; then serve=1; else cmake_args+=("$arg"); fi
done
build=${BUILD_DIR:-$root/build-web}
if ! command -v emcmake >/dev/null; then
    bash "$root/scripts/deps.sh"
fi
# emscripten's JS optimiser needs Debian's acorn modules, which a node from elsewhere cannot see.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQMZ_WITH_QT=OFF \
    -DQMZ_BUILD_TESTS=OFF -DQMZ_BUILD_BENCH=OFF -DQMZ_BUILD_CONV=OFF ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
cmake --build "$build" -j"$(nproc)"
page=$build/web/qmzplayer.html
echo "web page: $page ($(stat -c %s "$page") bytes)"
if ((serve)); then
    port=${PORT:-8078}
    echo "serving on http://127.0.0.1:$port/qmzplayer.html (Ctrl+C ends)"
    cd "$build/web" && exec python3 -m http.server --bind 127.0.0.1 "$port"
fi
