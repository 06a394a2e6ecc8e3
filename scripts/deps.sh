#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the player and its tests need and this
# machine lacks. A second run finds everything present and returns at once. Given package names,
# it installs those instead (scripts/windows.sh uses this for its cross-compiler and wine).
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
    openbox fonts-liberation2
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libimagequant-dev ffmpeg
    python3-minimal python3-xlib
    libx11-dev libxext-dev
    desktop-file-utils shared-mime-info dpkg-dev file binutils libxml2-utils
    help2man man-db lintian devscripts appstream xdg-utils libglib2.0-bin libfile-mimeinfo-perl
    tumbler dbus-daemon
    clang libclang-rt-14-dev
    emscripten chromium firefox-esr
    strace
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good python3-gst-1.0
    gstreamer1.0-plugins-base-apps gstreamer1.0-x
    libvlccore-dev libvlc-dev vlc-bin vlc-plugin-base vlc-plugin-video-output
)
# npm comes with a node from elsewhere (NodeSource's, say), whose package conflicts with Debian's.
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi
if (($#)); then
    packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "deps: installing ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
fi

# The web page's tests drive Chromium and Firefox with puppeteer-core and check the page with
# axe-core, from the npm registry at the versions tests/web/package-lock.json pins; installed
# again only when the lock file changes. npm's download cache and its debug logs (one a run)
# stay in tests/web/.npm, not in the user's ~/.npm.
if (($# == 0)); then
    web_tests=$(cd "$(dirname "$0")/../tests/web" && pwd)
    stamp=$web_tests/node_modules/.installed-from-lock
    if ! cmp -s "$web_tests/package-lock.json" "$stamp"; then
        echo "deps: installing the web tests' npm packages"
        (cd "$web_tests" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error \
            --cache="$web_tests/.npm" --logs-dir="$web_tests/.npm/logs")
        cp "$web_tests/package-lock.json" "$stamp"
    fi
fi
