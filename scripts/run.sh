#!/usr/bin/env bash
# Installs what is missing, builds, makes a sample video in samples/ and starts the player there,
# so "Open QMZ..." opens on the sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}

mkdir -p "$root/samples"
"$build/tools/qmzmake" --pattern testcard --height 192 --frames 300 "$root/samples/testcard.qmz"
echo "sample: $root/samples/testcard.qmz"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "qmzplayer: no display found (DISPLAY is not set), so the window cannot be shown." >&2
    echo "Run it on a desktop, or under a virtual display: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi
cd "$root/samples"
exec "$build/ui/qmzplayer"
