#!/usr/bin/env bash
# Installs a build tree into an empty scratch root as a distribution would (prefix /usr, DESTDIR),
# checks every installed file the desktop will read, then builds the Debian package and checks it
# holds exactly the same files with the right control fields.
#
#   install_test.sh CMAKE CPACK BUILD_DIR
set -euo pipefail

if [[ $# -ne 3 || ! -f $3/CPackConfig.cmake ]]; then
    echo "usage: $0 CMAKE CPACK BUILD_DIR (a configured and built tree)" >&2
    exit 2
fi
cmake=$1 cpack=$2 build=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# Under set -e a failing command would end the test without a word.
trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"
# For steps the later checks cannot do without.
die() {
    echo "FAIL: $*" >&2
    exit 1
}

sizes=(16 22 24 32 48 64 128 256)
expected=(
    usr/bin/qmzplayer
    usr/share/applications/qmzplayer.desktop
    usr/share/icons/hicolor/scalable/apps/qmzplayer.svg
    usr/share/mime/packages/qmzplayer.xml
)
for size in "${sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/qmzplayer.png")
done
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/expected.txt"

# Every non-directory under a root, as paths relative to it.
list_files() { # ROOT OUT
    (cd "$1" && find . ! -type d -printf '%P\n') | LC_ALL=C sort >"$2"
}

# --- install into an empty root -----------------------------------------------------------------
root=$work/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$work/install.log")"

list_files "$root" "$work/installed.txt"
diff -u "$work/expected.txt" "$work/installed.txt" >"$work/list.diff" ||
    fail "installed files differ from the expected list (- missing, + unexpected):
$(tail -n +3 "$work/list.diff")"

# --- the program ---------------------------------------------------------------------------------
exe=$root/usr/bin/qmzplayer
if [[ -f $exe ]]; then
    [[ -x $exe ]] || fail "usr/bin/qmzplayer is not executable"
    # Our libraries are static and Qt is the system's: an installed search path would only point
    # into folders of the packager's machine.
    if readelf -d "$exe" | grep -E '\((RPATH|RUNPATH)\)' >"$work/rpath.txt"; then
        fail "usr/bin/qmzplayer carries a library search path: $(cat "$work/rpath.txt")"
    fi
fi

# --- icons: each PNG drawn at the size its folder names, and a well-formed SVG -------------------
for size in "${sizes[@]}"; do
    png=usr/share/icons/hicolor/${size}x${size}/apps/qmzplayer.png
    [[ -f $root/$png ]] || continue # already reported by the list check
    got=$(identify -format '%m %wx%h' "$root/$png" 2>&1) || got="unreadable: $got"
    [[ $got == "PNG ${size}x${size}" ]] || fail "$png is '$got', expected 'PNG ${size}x${size}'"
done
# Icon themes draw the scalable icon into a square.
svg=usr/share/icons/hicolor/scalable/apps/qmzplayer.svg
if [[ -f $root/$svg ]]; then
    got=$(xmllint --xpath 'concat(namespace-uri(/*), " ", local-name(/*))' "$root/$svg" 2>&1) ||
        got="not XML: $got"
    [[ $got == "http://www.w3.org/2000/svg svg" ]] || fail "$svg is not an SVG document: $got"
    read -r _ _ width height <<<"$(xmllint --xpath 'string(/*/@viewBox)' "$root/$svg" 2>/dev/null)"
    [[ -n $width && $width == "$height" ]] || fail "$svg has no square viewBox"
fi

# --- desktop entry -------------------------------------------------------------------------------
desktop=$root/usr/share/applications/qmzplayer.desktop
if [[ -f $desktop ]]; then
    status=0
    desktop-file-validate "$desktop" >"$work/validate.txt" 2>&1 || status=$?
    # Hints are advice about style; errors and warnings are what desktops act on.
    if [[ $status -ne 0 ]] || grep -E -q 'error:|warning:' "$work/validate.txt"; then
        fail "desktop-file-validate (exit $status): $(cat "$work/validate.txt")"
    fi
    key() { sed -n "s/^$1=//p" "$desktop"; }
    [[ $(key Name) == "QMZ Player" ]] || fail "desktop Name is '$(key Name)'"
    [[ $(key Type) == Application ]] || fail "desktop Type is '$(key Type)'"
    [[ $(key Terminal) == false ]] || fail "desktop Terminal is '$(key Terminal)'"
    [[ ";$(key Categories)" == *";AudioVideo;Video;Player;"* ]] ||
        fail "desktop Categories '$(key Categories)' lack AudioVideo;Video;Player;"
    # The program cannot be handed a file, so the launcher must not pass one nor claim file types.
    [[ $(key Exec) == qmzplayer ]] || fail "desktop Exec is '$(key Exec)', expected plain qmzplayer"
    if grep -q '^MimeType' "$desktop"; then fail "desktop entry has a MimeType key"; fi
    # The entry must name what the install provides: the program, and the icon in the theme.
    command=$(key Exec)
    command=${command%% *}
    [[ -x $root/usr/bin/$command ]] || fail "desktop Exec command '$command' is not in usr/bin"
    [[ -f $root/usr/share/icons/hicolor/scalable/apps/$(key Icon).svg ]] ||
        fail "desktop Icon '$(key Icon)' is not an installed hicolor icon"
    # Qt names the X11 window class after the executable; docks match windows to entries by it.
    # window_identity_test.sh checks the running window's class against this key.
    [[ $(key StartupWMClass) == "$command" ]] ||
        fail "desktop StartupWMClass '$(key StartupWMClass)' is not the executable's name"
fi

# --- file type: compile our package alone, as update-mime-database does on a desktop -------------
mime_xml=$root/usr/share/mime/packages/qmzplayer.xml
if [[ -f $mime_xml ]]; then
    mkdir -p "$work/mime/packages"
    cp "$mime_xml" "$work/mime/packages/"
    # With the scratch folder as the user's data folder, any output at all is a complaint.
    if ! XDG_DATA_HOME=$work update-mime-database "$work/mime" >"$work/mime.log" 2>&1 ||
        [[ -s $work/mime.log ]]; then
        fail "update-mime-database rejected qmzplayer.xml: $(cat "$work/mime.log")"
    fi
    globs2=$work/mime/globs2
    [[ -f $globs2 ]] || touch "$globs2"
    # Lines are weight:type:pattern.
    awk -F: '$2 == "video/x-qmz" && $3 == "*.qmz"' "$globs2" | grep -q . ||
        fail "globs2 does not map *.qmz to video/x-qmz: $(grep -v '^#' "$globs2")"
    matches=$(awk -F: '$3 == "*.qmz"' "$globs2" | wc -l)
    [[ $matches -eq 1 ]] || fail "globs2 has $matches entries for *.qmz, expected 1"
    grep -q -F -x 'video/x-qmz application/octet-stream' "$work/mime/subclasses" 2>/dev/null ||
        fail "video/x-qmz is not a subclass of application/octet-stream"
    grep -q -F -x 'video/x-qmz:video-x-generic' "$work/mime/generic-icons" 2>/dev/null ||
        fail "video/x-qmz has no generic icon video-x-generic"
    grep -q -F '<comment>QMZ video</comment>' "$work/mime/video/x-qmz.xml" 2>/dev/null ||
        fail "video/x-qmz has no comment 'QMZ video'"
    # The format has no signature; a magic rule would claim unrelated files.
    if grep -q -a -F 'video/x-qmz' "$work/mime/magic" 2>/dev/null; then
        fail "the MIME database has a magic rule for video/x-qmz"
    fi
fi

# --- Debian package ------------------------------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    die "cpack -G DEB failed: $(cat "$work/cpack.log")"
debs=("$work"/pkg/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || die "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "qmzplayer_${version}_${arch}.deb" ]] ||
    fail "package file is $(basename "$deb"), expected qmzplayer_${version}_${arch}.deb"
[[ $(field Package) == qmzplayer ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', project is $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == video ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == *?"<"*@*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
description=$(field Description)
[[ $(head -1 <<<"$description") == *[a-z]* && $(wc -l <<<"$description") -ge 2 ]] ||
    fail "Description lacks a synopsis or a long description: '$description'"
# Names alone, without version constraints or alternatives' separators.
depends=$(field Depends | sed 's/[,|]/\n/g' | sed 's/(.*)//; s/^ *//; s/ *$//')
for needed in libqt6widgets6 qt6-qpa-plugins libc6; do
    grep -q -F -x "$needed" <<<"$depends" || fail "Depends lacks $needed: $(field Depends)"
done

# Debian's triggers do the cache updates, so the package must bring no scripts of its own.
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control.txt" || die "cannot list the control files"
extra=$(sed 's|^\./||' "$work/control.txt" | grep -v -x -e '' -e control -e md5sums || true)
[[ -z $extra ]] || fail "package has maintainer scripts or other control files: $extra"

dpkg-deb -x "$deb" "$work/unpacked" || die "dpkg-deb cannot unpack $deb"
list_files "$work/unpacked" "$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" >"$work/pkg.diff" ||
    fail "package files differ from cmake --install (- only installed, + only packaged):
$(tail -n +3 "$work/pkg.diff")"
# The data files travel unchanged; the program is stripped in the package, so it is left out.
while read -r file; do
    if [[ -x $root/$file || ! -f $work/unpacked/$file ]]; then continue; fi
    cmp -s "$root/$file" "$work/unpacked/$file" || fail "packaged $file differs from the installed"
done <"$work/installed.txt"
[[ -x $work/unpacked/usr/bin/qmzplayer ]] || fail "packaged usr/bin/qmzplayer is not executable"

exit_if_failed
echo "install_test: $(wc -l <"$work/installed.txt") files installed and packaged as expected"
echo "install_test: Depends: $(field Depends)"
