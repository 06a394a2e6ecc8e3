#!/usr/bin/env bash
# Installs a build tree into an empty scratch root as a distribution would (prefix /usr, DESTDIR),
# checks every installed file the desktop will read, then builds the Debian packages (the player's,
# the file type's, and one for each plugin the tree builds) and checks they hold exactly the same
# files between them, each with the right control fields and Depends of its own.
#
#   install_test.sh CMAKE CPACK BUILD_DIR
set -euo pipefail

if [[ $# -ne 3 || ! -f $3/CPackConfig.cmake ]]; then
    echo "usage: $0 CMAKE CPACK BUILD_DIR (a configured and built tree)" >&2
    exit 2
fi
cmake=$1 cpack=$2 build=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX")
# Whatever the programs run here leave in the temporary folder (lintian leaves its caches)
# goes with the test's own folder.
export TMPDIR=$work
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
programs=(qmzplayer qmzmake qmzconv)
metainfo=usr/share/metainfo/org.qmzplayer.qmzplayer.metainfo.xml
expected=(
    usr/share/applications/qmzplayer.desktop
    usr/share/icons/hicolor/scalable/apps/qmzplayer.svg
    usr/share/thumbnailers/qmzplayer.thumbnailer
    usr/share/doc/qmzplayer/copyright
    usr/share/doc/qmzplayer/changelog.gz
    "$metainfo"
)
for program in "${programs[@]}"; do
    expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
done
for size in "${sizes[@]}"; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/qmzplayer.png")
done
# The web page, in builds that make it.
if grep -qx 'QMZ_BUILD_WEB:BOOL=ON' "$build/CMakeCache.txt"; then
    expected+=(usr/share/qmzplayer/web/qmzplayer.html)
fi
# The plugins, each in its own package with its licence and history, in the folders Debian's VLC
# and GStreamer read (lib/<multiarch>).
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
declare -A plugin_packages=()
if grep -q '^QMZ_VLC_PLUGIN_ABI:' "$build/CMakeCache.txt"; then
    plugin_packages[vlc-plugin-qmz]=usr/lib/$multiarch/vlc/plugins/demux/libqmz_plugin.so
fi
if [[ -n $(find "$build/plugins/gstreamer" -name 'libgstqmz.so' -print -quit 2>/dev/null) ]]; then
    plugin_packages[gstreamer1.0-qmz]=usr/lib/$multiarch/gstreamer-1.0/libgstqmz.so
fi
# The file type in a package of its own, which every other depends on.
declare -A own_packages=([qmzplayer-common]=usr/share/mime/packages/qmzplayer.xml)
for package in "${!plugin_packages[@]}"; do
    own_packages[$package]=${plugin_packages[$package]}
done
for package in "${!own_packages[@]}"; do
    expected+=("${own_packages[$package]}" "usr/share/doc/$package/copyright"
        "usr/share/doc/$package/changelog.gz")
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

# --- the programs and their man pages ------------------------------------------------------------
for program in "${programs[@]}"; do
    exe=$root/usr/bin/$program
    [[ -f $exe ]] || continue # already reported by the list check
    [[ -x $exe ]] || fail "usr/bin/$program is not executable"
    # Our libraries are static and Qt is the system's: an installed search path would only point
    # into folders of the packager's machine.
    if readelf -d "$exe" | grep -E '\((RPATH|RUNPATH)\)' >"$work/rpath.txt"; then
        fail "usr/bin/$program carries a library search path: $(cat "$work/rpath.txt")"
    fi

    page=$root/usr/share/man/man1/$program.1.gz
    [[ -f $page ]] || continue
    # man's own check of the markup: any warning means a garbled page.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man.txt" \
        2>"$work/man.err" || fail "man cannot render $program.1.gz: $(cat "$work/man.err")"
    [[ -s $work/man.err ]] && fail "man warns about $program.1.gz: $(cat "$work/man.err")"
    # True to the program: every option its --help lists is in the page.
    env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --help >"$work/help.txt" ||
        fail "$program --help failed"
    options=$(grep -o -E '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' "$work/help.txt" |
        grep -o -E -- '--[a-z][a-z-]*' || true)
    [[ -n $options ]] || fail "$program --help lists no options"
    for option in $options; do
        # man renders the page's hyphens as U+2010 or U+2212 depending on the markup.
        grep -q -F -e "$option" <(sed 's/[‐−]/-/g' "$work/man.txt") ||
            fail "$program.1.gz lacks $option from $program --help"
    done
    # "qmzplayer (Quimzel player) 0.1.0" becomes the page's footer, "Quimzel player 0.1.0".
    footer=$("$exe" --version | sed -n '1s/^[^ ]* (\(.*\)) /\1 /p')
    [[ -n $footer ]] && grep -q -F -e "$footer" "$work/man.txt" ||
        fail "$program.1.gz does not name '$footer' as $program --version does"
done
name_line=$(LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/qmzplayer.1.gz" 2>/dev/null |
    sed -n '/^NAME/{n;p}')
[[ $name_line == *"Quimzel player"* ]] || fail "qmzplayer.1's NAME line is '$name_line'"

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
    # The window's caption: one name wherever a person reads it.
    [[ $(key Name) == "Quimzel player" ]] || fail "desktop Name is '$(key Name)'"
    [[ $(key Type) == Application ]] || fail "desktop Type is '$(key Type)'"
    [[ $(key Terminal) == false ]] || fail "desktop Terminal is '$(key Terminal)'"
    [[ ";$(key Categories)" == *";AudioVideo;Video;Player;"* ]] ||
        fail "desktop Categories '$(key Categories)' lack AudioVideo;Video;Player;"
    # A file manager hands over one file, which the program plays (open_from_file_manager_test.sh
    # tries it).
    [[ $(key Exec) == "qmzplayer %f" ]] || fail "desktop Exec is '$(key Exec)', expected 'qmzplayer %f'"
    [[ $(key MimeType) == "video/x-qmz;" ]] || fail "desktop MimeType is '$(key MimeType)'"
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

# --- thumbnailer: what the thumbnail services read (thumbnail_service_test.sh runs one) -----------
thumbnailer=$root/usr/share/thumbnailers/qmzplayer.thumbnailer
if [[ -f $thumbnailer ]]; then
    [[ $(head -1 "$thumbnailer") == "[Thumbnailer Entry]" ]] ||
        fail "qmzplayer.thumbnailer does not start with [Thumbnailer Entry]"
    tkey() { sed -n "s/^$1=//p" "$thumbnailer"; }
    [[ -x $root/usr/bin/$(tkey TryExec) ]] ||
        fail "thumbnailer TryExec '$(tkey TryExec)' is not an installed program"
    [[ $(tkey Exec) == "qmzconv thumbnail -s %s %i %o" ]] || fail "thumbnailer Exec is '$(tkey Exec)'"
    [[ $(tkey MimeType) == "video/x-qmz;" ]] || fail "thumbnailer MimeType is '$(tkey MimeType)'"
fi

# --- software centres' entry (AppStream) -------------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ -f $root/$metainfo ]]; then
    appstreamcli validate --no-net --pedantic "$root/$metainfo" >"$work/appstream.txt" 2>&1 ||
        fail "appstreamcli validate --no-net: $(cat "$work/appstream.txt")"
    xp() { xmllint --xpath "string($1)" "$root/$metainfo" 2>/dev/null; }
    [[ $(xp /component/name) == "Quimzel player" ]] || fail "metainfo name is '$(xp /component/name)'"
    launchable=$(xp '/component/launchable[@type="desktop-id"]')
    [[ -f $root/usr/share/applications/$launchable ]] ||
        fail "metainfo launchable '$launchable' is not an installed desktop entry"
    [[ $(xp /component/provides/mediatype) == video/x-qmz ]] ||
        fail "metainfo provides the media type '$(xp /component/provides/mediatype)'"
    [[ $(xp '/component/releases/release[1]/@version') == "$version" ]] ||
        fail "metainfo's newest release is '$(xp '/component/releases/release[1]/@version')', the project is $version"
fi

# --- licence and history -------------------------------------------------------------------------
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 ||
    fail "LICENSE is not the text of the GNU GPL version 3"
copyright=$root/usr/share/doc/qmzplayer/copyright
if [[ -f $copyright ]]; then
    # Machine-readable (DEP-5), for the whole tree, pointing at the system's copy of the licence.
    [[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
        fail "copyright is not in the machine-readable format: $(head -1 "$copyright")"
    grep -q -x -F 'Files: *' "$copyright" || fail "copyright has no 'Files: *' paragraph"
    grep -q -x -F 'License: GPL-3+' "$copyright" || fail "copyright does not say 'License: GPL-3+'"
    grep -q -F '/usr/share/common-licenses/GPL-3' "$copyright" ||
        fail "copyright does not point at /usr/share/common-licenses/GPL-3"
fi
changelog=$root/usr/share/doc/qmzplayer/changelog.gz
if [[ -f $changelog ]]; then
    gzip -d -c "$changelog" >"$work/changelog" || fail "changelog.gz is not gzip data"
    entry() { dpkg-parsechangelog -l "$work/changelog" -S "$1" 2>/dev/null; }
    [[ $(entry Version) == "$version" ]] ||
        fail "the changelog's latest entry is version '$(entry Version)', the project is $version"
fi

# --- Debian packages -----------------------------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    die "cpack -G DEB failed: $(cat "$work/cpack.log")"
arch=$(dpkg --print-architecture)
made=$(cd "$work/pkg" && ls -1 -- *.deb | LC_ALL=C sort)
wanted=$({
    for package in qmzplayer "${!plugin_packages[@]}"; do
        echo "${package}_${version}_${arch}.deb"
    done
    echo "qmzplayer-common_${version}_all.deb"
} | LC_ALL=C sort)
[[ $made == "$wanted" ]] || die "cpack made '$(echo $made)', expected '$(echo $wanted)'"
deb=$work/pkg/qmzplayer_${version}_${arch}.deb

field() { dpkg-deb -f "$deb" "$1"; }
arch=$(dpkg --print-architecture)
[[ $(field Package) == qmzplayer ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', project is $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Section) == video ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == *?"<"*@*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
if [[ -f $work/changelog ]]; then
    [[ $(entry Maintainer) == "$(field Maintainer)" ]] ||
        fail "the changelog is signed by '$(entry Maintainer)', the Maintainer is '$(field Maintainer)'"
fi
if [[ -f $root/$metainfo ]]; then
    [[ -n $(field Homepage) && $(xp '/component/url[@type="homepage"]') == "$(field Homepage)" ]] ||
        fail "metainfo homepage '$(xp '/component/url[@type="homepage"]')' is not the Homepage '$(field Homepage)'"
fi
[[ $(field Description) == "Quimzel player"* ]] ||
    fail "Description does not start with the program's name: $(field Description | head -1)"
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

# Between them the packages hold what cmake --install puts in place, each file once.
for package_file in "$work"/pkg/*.deb; do
    dpkg-deb -x "$package_file" "$work/unpacked" || die "dpkg-deb cannot unpack $package_file"
    dpkg-deb -c "$package_file" | awk '$1 !~ /^d/ {print $6}' >>"$work/contents.txt"
done
duplicates=$(sort "$work/contents.txt" | uniq -d)
[[ -z $duplicates ]] || fail "files in more than one package: $duplicates"
list_files "$work/unpacked" "$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" >"$work/pkg.diff" ||
    fail "package files differ from cmake --install (- only installed, + only packaged):
$(tail -n +3 "$work/pkg.diff")"
# The data files travel unchanged; the programs and plugins are stripped in the package, so they
# are left out.
while read -r file; do
    if [[ -x $root/$file || $file == *.so || ! -f $work/unpacked/$file ]]; then continue; fi
    cmp -s "$root/$file" "$work/unpacked/$file" || fail "packaged $file differs from the installed"
done <"$work/installed.txt"
for program in "${programs[@]}"; do
    packaged=$work/unpacked/usr/bin/$program
    [[ -x $packaged ]] || fail "packaged usr/bin/$program is not executable"
    # Debian's hardening: fortified functions, stack protector, read-only relocations bound now,
    # position independent. Not control-flow protection, which no program on Debian 12 has: the C
    # library's start-up files lack its marks.
    hardening-check --nocfprotection "$packaged" >"$work/hardening.txt" 2>&1 ||
        fail "hardening-check $program: $(grep -v ': yes' "$work/hardening.txt")"
done

# Every other package needs the file type's at its own version, so that each alone makes a .qmz
# file a video to the desktop.
common_depends="qmzplayer-common (= $version)"
[[ ", $(field Depends), " == *", $common_depends, "* ]] ||
    fail "qmzplayer Depends lacks '$common_depends': $(field Depends)"

# Names alone of a package's Depends, without version constraints or alternatives' separators.
depends_of() { # DEB
    dpkg-deb -f "$1" Depends | sed 's/[,|]/\n/g' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep .
}
# Anything of Qt, by Debian's names for its libraries, plugins and tools.
qt_names='^(lib)?qt[0-9a-z-]*[0-9]|^libqt'

# --- the file type's package and the plugin packages ---------------------------------------------
for package in "${!own_packages[@]}"; do
    package_arch=$arch
    [[ $package == qmzplayer-common ]] && package_arch=all
    package_file=$work/pkg/${package}_${version}_${package_arch}.deb
    pfield() { dpkg-deb -f "$package_file" "$1"; }
    own=${own_packages[$package]}
    # Only its own file and its package's papers: the player's files stay in the player's package.
    files=$(dpkg-deb -c "$package_file" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
    [[ $files == "$(printf '%s\n' "$own" "usr/share/doc/$package/changelog.gz" \
        "usr/share/doc/$package/copyright" | LC_ALL=C sort)" ]] ||
        fail "$package holds: $(echo $files)"
    [[ $(pfield Version) == "$version" && $(pfield Architecture) == "$package_arch" ]] ||
        fail "$package is version '$(pfield Version)' for '$(pfield Architecture)'"
    [[ $(pfield Maintainer) == "$(field Maintainer)" ]] || fail "$package Maintainer '$(pfield Maintainer)'"
    [[ $(pfield Description) == "QMZ video files"* ]] ||
        fail "$package Description: $(pfield Description | head -1)"
    # A package of ours brings no scripts: the hosts' own triggers and checks see it.
    extra=$(dpkg-deb --ctrl-tarfile "$package_file" | tar -t | sed 's|^\./||' |
        grep -v -x -e '' -e control -e md5sums || true)
    [[ -z $extra ]] || fail "$package has maintainer scripts or other control files: $extra"
    lintian --pedantic --info --fail-on error,warning,info,pedantic "$package_file" \
        >"$work/lintian.txt" 2>&1 || fail "lintian $package: $(cat "$work/lintian.txt")"
    if [[ $package == qmzplayer-common ]]; then
        # Data alone: it needs nothing, and brings on a bare window manager what xdg-open needs to
        # know the file by its name (open_from_file_manager_test.sh tries it).
        [[ -z $(pfield Depends) ]] || fail "qmzplayer-common depends on '$(pfield Depends)'"
        # It takes the file type over from a player package that held it (players_test.sh).
        [[ $(pfield Replaces) == qmzplayer ]] ||
            fail "qmzplayer-common Replaces '$(pfield Replaces)', expected qmzplayer"
        recommends=$(pfield Recommends | sed 's/[,|]/\n/g' | sed 's/(.*)//; s/^ *//; s/ *$//')
        grep -q -F -x libfile-mimeinfo-perl <<<"$recommends" ||
            fail "qmzplayer-common Recommends lacks libfile-mimeinfo-perl: '$(pfield Recommends)'"
        continue
    fi
    plugin=$own
    pdepends=$(depends_of "$package_file")
    grep -q -x -F libc6 <<<"$pdepends" || fail "$package Depends lacks libc6: $(pfield Depends)"
    [[ ", $(pfield Depends), " == *", $common_depends, "* ]] ||
        fail "$package Depends lacks '$common_depends': $(pfield Depends)"
    # Loaded into a host that may have no Qt (GNOME Videos, gst-play-1.0): nothing of Qt, neither
    # named nor among what the names need in turn, as the system's package lists know them. The
    # walk must at least reach the C library that every plugin links, or it proved nothing.
    qt=$(grep -E "$qt_names" <<<"$pdepends" || true)
    [[ -z $qt ]] || fail "$package depends on Qt: $(echo $qt)"
    known=$(grep -v -x -F qmzplayer-common <<<"$pdepends")
    # shellcheck disable=SC2086 # one argument per package name
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances $known 2>/dev/null | grep -v '^ ' | sort -u >"$work/closure.txt"
    grep -q -x -F libc6 "$work/closure.txt" ||
        fail "the packages $package needs could not be followed: $(echo $known)"
    qt=$(grep -E "$qt_names" "$work/closure.txt" || true)
    [[ -z $qt ]] || fail "$package pulls in Qt through its Depends: $(echo $qt)"
    # And as apt would install it alone, Recommends too, on a system with nothing installed yet
    # (an empty status file), where the package lists let it: nothing of Qt either.
    if [[ -n $(compgen -G '/var/lib/apt/lists/*_Packages*') ]]; then
        apt-get install --simulate -o Dir::State::status=/dev/null -o Debug::NoLocking=1 \
            "$work/pkg/qmzplayer-common_${version}_all.deb" "$package_file" >"$work/apt.txt" 2>&1 ||
            fail "apt cannot install $package alone: $(tail -3 "$work/apt.txt")"
        qt=$(awk '$1 == "Inst" {print $2}' "$work/apt.txt" | grep -E "$qt_names" || true)
        [[ -z $qt ]] || fail "$package installed alone by apt pulls in Qt: $(echo $qt)"
    fi
    if readelf -d "$work/unpacked/$plugin" | grep -E 'NEEDED.*libQt' >"$work/needed.txt"; then
        fail "$plugin links Qt: $(cat "$work/needed.txt")"
    fi
    # Loaded into someone else's program: no search path, and nothing of ours exported but the
    # host's entry points.
    if readelf -d "$work/unpacked/$plugin" | grep -E '\((RPATH|RUNPATH)\)' >"$work/rpath.txt"; then
        fail "$plugin carries a library search path: $(cat "$work/rpath.txt")"
    fi
    # Debian's hardening, as for the programs; a shared library is not an executable (PIE), and
    # fortified calls appear only where the compiler knows a buffer's size, which this small
    # module's calls never let it.
    hardening-check --nocfprotection --nopie --nofortify "$work/unpacked/$plugin" \
        >"$work/hardening.txt" 2>&1 ||
        fail "hardening-check $plugin: $(grep -v ': yes' "$work/hardening.txt")"
done
if [[ -n ${plugin_packages[vlc-plugin-qmz]:-} ]]; then
    vlc_deb=$work/pkg/vlc-plugin-qmz_${version}_${arch}.deb
    vdepends=$(dpkg-deb -f "$vlc_deb" Depends | sed 's/[,|]/\n/g' | sed 's/(.*)//; s/^ *//; s/ *$//')
    # VLC loads only modules of its own plugin ABI, which libvlccore provides as a package.
    for needed in libvlccore9 "vlc-plugin-abi-$(sed -n 's/^QMZ_VLC_PLUGIN_ABI:INTERNAL=//p' "$build/CMakeCache.txt")"; do
        grep -q -x -F "$needed" <<<"$vdepends" || fail "vlc-plugin-qmz Depends lacks $needed"
    done
    exported=$(nm -D --defined-only "$work/unpacked/${plugin_packages[vlc-plugin-qmz]}" | awk '{print $3}')
    [[ $exported == vlc_entry__* && $(wc -l <<<"$exported") -eq 1 ]] ||
        fail "the VLC module exports more than its entry point: $(echo $exported)"
fi

# What Debian's archive would say about the package. A pedantic tag may be overridden only in
# data/package/lintian-overrides, with a one-line reason.
lintian --pedantic --info --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.txt" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.txt")"

exit_if_failed
echo "install_test: $(wc -l <"$work/installed.txt") files installed and packaged as expected in $(echo $made)"
echo "install_test: Depends: $(field Depends)"
