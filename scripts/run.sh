#!/usr/bin/env bash
# Installs what is missing, builds the player, qmzmake and qmzconv (only those, so the window comes up
# soon; scripts/test.sh builds the rest), makes a sample video in samples/ and starts the player
# on it, so it plays at once; "Open QMZ..." then opens in samples/ too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
BUILD_TARGETS="qmzplayer qmzmake qmzconv" bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}

mkdir -p "$root/samples"
"$build/tools/qmzmake" --pattern testcard --height 192 --frames 300 "$root/samples/testcard.qmz"
echo "sample: $root/samples/testcard.qmz"

cd "$root/samples"
# Without a display the player itself says so and stops.
exec "$build/ui/qmzplayer" testcard.qmz
