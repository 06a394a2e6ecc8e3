#!/usr/bin/env bash
# Renders qmzplayer.svg into the PNG sizes the hicolor theme and the window icon use, next to it
# under hicolor/NxN/apps/, and packs them into qmzplayer.ico for the Windows program. The PNGs and
# the .ico are committed, so neither the build nor the tests need an SVG renderer: run this only
# after changing the SVG, then look at the results and commit them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v rsvg-convert >/dev/null; then
    echo "render_icons: installing librsvg2-bin for rsvg-convert"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        librsvg2-bin
fi

# Keep in step with QMZ_ICON_SIZES in the top-level CMakeLists.txt.
for size in 16 22 24 32 48 64 128 256; do
    out=$here/hicolor/${size}x${size}/apps/qmzplayer.png
    mkdir -p "$(dirname "$out")"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$out" "$here/qmzplayer.svg"
    echo "render_icons: $out"
done
python3 "$here/make_ico.py"
echo "render_icons: $here/qmzplayer.ico"
