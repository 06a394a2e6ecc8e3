# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in a build folder, or
# plain `cpack`. Only the programs (qmzplayer, qmzmake) and data/ have install rules, so tests,
# benchmarks and the static libraries stay out of it. `lintian` passes it without a tag; see
# tests/install/install_test.sh.
#
# No maintainer scripts: the package installs under /usr, where the dpkg triggers of
# shared-mime-info (/usr/share/mime/packages), desktop-file-utils (/usr/share/applications) and
# hicolor-icon-theme (/usr/share/icons/hicolor, through gtk-update-icon-cache) rebuild the MIME
# database, the desktop entry cache and the icon cache after dpkg unpacks it or removes it.

# CPack copies every CPACK_ variable into CPackConfig.cmake and CPackSourceConfig.cmake, which it
# reads back when it runs. Without this it copies them unescaped, so the regular expressions below
# ("/\\.git/") come back as an invalid escape sequence, which cpack reports on every run.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmzplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The same name and address sign data/package/changelog and head data/package/copyright.
set(CPACK_PACKAGE_CONTACT "Quimzel player developers <maintainers@qmzplayer.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://qmzplayer.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quimzel player, for QMZ video files")
# Without it the package would describe itself in the summary line alone.
set(CPACK_PACKAGE_DESCRIPTION
    "Quimzel player is a small Qt desktop player for QMZ files: uncompressed
frames 256 pixels wide and up to 255 high, each with its own palette of
15-bit colours. One window with open, pause, stop, a frame counter, a seek
bar and a whole-number zoom that keeps every pixel square. Files open from
the window, from a file manager, by drag and drop or from the command line,
and file managers show a thumbnail of each one.
qmzconv converts QMZ files to animated GIF, Matroska, PNG and MP4, and
imports any video or picture FFmpeg reads. qmzmake writes sample files.
A web page, qmzplayer.html, plays QMZ files in a browser from disk.")
set(CPACK_STRIP_FILES ON)
# Stripping leaves the compiler's .comment section, of no use in a package; Debian's own tool
# (dh_strip) removes it too. Runs after the programs are installed and stripped, for
# `cmake --install --strip` as for cpack.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(CODE "set(qmz_objcopy \"${CMAKE_OBJCOPY}\")
    set(qmz_bindir \"${CMAKE_INSTALL_BINDIR}\")")
    install(CODE [[
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(program qmzplayer qmzmake)
                execute_process(
                    COMMAND "${qmz_objcopy}" --remove-section=.comment
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${qmz_bindir}/${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()
    ]])
endif()

# The DEB generator installs under /usr by its own default; setting the prefix for all generators
# would also move the source package's files under usr/.

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # qmzplayer_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees only the libraries the program links; Qt loads its X11 platform plugin when
# it starts, from qt6-qpa-plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# On a desktop that is neither GNOME nor KDE (a bare window manager), xdg-open and xdg-mime take a
# file's type from `mimetype` (File::MimeInfo, which reads the shared MIME database and so our
# *.qmz pattern) and, without it, from `file`, which knows a .qmz file by neither its name nor its
# content (it has no signature): it would open as application/octet-stream, in a web browser.
# xdg-utils only recommends it, as this does.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libfile-mimeinfo-perl)

# `make package_source`: the sources as git holds them, not the build trees or samples beside them.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/samples/")

include(CPack)
