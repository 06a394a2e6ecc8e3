# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in a build folder, or
# plain `cpack`. Only the program and data/ have install rules, so tests, benchmarks, qmzmake and
# the static libraries stay out of it.
#
# No maintainer scripts: the package installs under /usr, where the dpkg triggers of
# shared-mime-info (/usr/share/mime/packages), desktop-file-utils (/usr/share/applications) and
# hicolor-icon-theme (/usr/share/icons/hicolor, through gtk-update-icon-cache) rebuild the MIME
# database, the desktop entry cache and the icon cache after dpkg unpacks it or removes it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmzplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qmz dev <dev@qmzplayer.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for QMZ video files")
# Without it the package would describe itself in the summary line alone.
set(CPACK_PACKAGE_DESCRIPTION
    "A small Qt desktop player for QMZ files: uncompressed frames 256 pixels
wide and up to 255 high, each with its own palette of 15-bit colours. One
window with open, pause, stop, a frame counter, a seek bar and a whole-number
zoom that keeps every pixel square.")
set(CPACK_STRIP_FILES ON)
# The DEB generator installs under /usr by its own default; setting the prefix for all generators
# would also move the source package's files under usr/.

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # qmzplayer_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only the libraries the program links; Qt loads its X11 platform plugin when
# it starts, from qt6-qpa-plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)

# `make package_source`: the sources as git holds them, not the build trees or samples beside them.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/samples/")

include(CPack)
