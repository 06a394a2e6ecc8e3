# Debian packages of what `cmake --install` puts in place: `cpack -G DEB` in a build folder, or
# plain `cpack`. Only the programs (qmzplayer, qmzmake, qmzconv), data/ and the plugins have
# install rules, so tests, benchmarks and the static libraries stay out of them. `lintian` passes
# each without a tag; see tests/install/install_test.sh.
#
# One package per install component, as Debian splits a source package:
#   qmzplayer          the programs and their desktop files (the component without a name)
#   qmzplayer-common   the .qmz file type (component common), for every machine
#   vlc-plugin-qmz     the VLC module (component vlc), named like Debian's vlc-plugin-* packages
#   gstreamer1.0-qmz   the GStreamer plugin (component gstreamer), named like gstreamer1.0-libav
# The plugins stay out of the player's package so that it does not pull in VLC or GStreamer, and
# they need nothing of the player's. Each package has Depends of its own: one package-wide list
# would hand the player's Qt to the plugins.
#
# The file type, video/x-qmz, is what makes a file manager take a .qmz file for a video and hand
# it to a player, whichever QMZ package is installed. Debian gives the architecture-independent
# files that the binary packages of one source share a package of their own, named <source>-common
# (totem-common, evince-common, vlc-data for VLC's bigger data), on which each depends at the same
# version: qmzplayer-common, which holds only the MIME definition and needs nothing. It brings no
# desktop entry, so a plugin package never changes which application opens the file.
#
# No maintainer scripts: every package installs under /usr, where the dpkg triggers of
# shared-mime-info (/usr/share/mime/packages), desktop-file-utils (/usr/share/applications) and
# hicolor-icon-theme (/usr/share/icons/hicolor, through gtk-update-icon-cache) rebuild the MIME
# database, the desktop entry cache and the icon cache after dpkg unpacks it or removes it.
# libvlc-bin's trigger on /usr/lib/<multiarch>/vlc/plugins runs vlc-cache-gen whenever a package
# adds or removes a file there, as for Debian's own vlc-plugin-* packages, which bring no scripts
# either; GStreamer notices a changed plugin folder by itself when it next starts.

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
# Each package's description is its synopsis line, then its long text. CPack would put a
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before every package's description, so none is set.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
    "Quimzel player, for QMZ video files
Quimzel player is a small Qt desktop player for QMZ files: uncompressed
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
    set(qmz_bindir \"${CMAKE_INSTALL_BINDIR}\")" ALL_COMPONENTS)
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

# What the plugin packages and the file type's ship beside their files: the source's licence and
# history under their own names, as Debian requires of every package.
set(qmz_own_packages)
get_property(qmz_plugin_libdir GLOBAL PROPERTY QMZ_PLUGIN_LIBDIR)
if(TARGET qmz_plugin)
    list(APPEND qmz_own_packages vlc vlc-plugin-qmz qmz_plugin
         ${qmz_plugin_libdir}/vlc/plugins/demux)
endif()
if(TARGET gstqmz)
    list(APPEND qmz_own_packages gstreamer gstreamer1.0-qmz gstqmz
         ${qmz_plugin_libdir}/gstreamer-1.0)
endif()
# The file type's package has no plugin to strip ("-").
list(APPEND qmz_own_packages common qmzplayer-common - -)
set(qmz_components Unspecified)
while(qmz_own_packages)
    list(POP_FRONT qmz_own_packages component package target folder)
    list(APPEND qmz_components ${component})
    install(FILES ${PROJECT_SOURCE_DIR}/data/package/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/data/gzip/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    # The plugin loses its .comment section too (see above).
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET "${target}")
        install(CODE "set(qmz_plugin_file \"${folder}/$<TARGET_FILE_NAME:${target}>\")"
                COMPONENT ${component})
        install(CODE [[
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(
                    COMMAND "${qmz_objcopy}" --remove-section=.comment
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${qmz_plugin_file}"
                    COMMAND_ERROR_IS_FATAL ANY)
            endif()
        ]] COMPONENT ${component})
    endif()
endwhile()

# The DEB generator installs under /usr by its own default; setting the prefix for all generators
# would also move the source package's files under usr/.

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${qmz_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # <package>_<version>_<arch>.deb
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME qmzplayer)
set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What every other package needs at its own version: the file type.
set(qmz_common_depends "qmzplayer-common (= ${PROJECT_VERSION})")
# dpkg-shlibdeps sees only the libraries the program links; Qt loads its X11 platform plugin when
# it starts, from qt6-qpa-plugins.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "qt6-qpa-plugins, ${qmz_common_depends}")

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME qmzplayer-common)
set(CPACK_DEBIAN_COMMON_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMMON_PACKAGE_SECTION video)
set(CPACK_DEBIAN_COMMON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_COMMON_PACKAGE_SHLIBDEPS OFF)
# The file type came in the player's package before, at this same version: without this, dpkg
# refuses to unpack it over a player installed earlier ("trying to overwrite ... which is also in
# package qmzplayer"). The player of now holds nothing of it.
set(CPACK_DEBIAN_COMMON_PACKAGE_REPLACES qmzplayer)
# On a desktop that is neither GNOME nor KDE (a bare window manager), xdg-open and xdg-mime take a
# file's type from `mimetype` (File::MimeInfo, which reads the shared MIME database and so our
# *.qmz pattern) and, without it, from `file`, which knows a .qmz file by neither its name nor its
# content (it has no signature): it would open as application/octet-stream, in a web browser.
# xdg-utils only recommends it, as this does, for each package through the file type's.
set(CPACK_DEBIAN_COMMON_PACKAGE_RECOMMENDS libfile-mimeinfo-perl)
set(CPACK_DEBIAN_COMMON_DESCRIPTION
    "QMZ video files, the file type for Quimzel player
The shared MIME information that makes desktops and file managers know
QMZ files (*.qmz, video/x-qmz) for videos: the uncompressed palette video
of Quimzel player, frames 256 pixels wide and up to 255 high, each with
its own palette of 15-bit colours. Quimzel player and the QMZ plugins for
VLC and GStreamer depend on it.")

# The plugins: dpkg-shlibdeps finds libvlccore and GStreamer's libraries. VLC loads a module only
# if it was built for its plugin ABI, which Debian's libvlccore provides as a virtual package.
set(CPACK_DEBIAN_VLC_PACKAGE_NAME vlc-plugin-qmz)
set(CPACK_DEBIAN_VLC_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_VLC_PACKAGE_SECTION video)
set(CPACK_DEBIAN_VLC_PACKAGE_DEPENDS "vlc-plugin-abi-${QMZ_VLC_PLUGIN_ABI}, ${qmz_common_depends}")
# cvlc, to play them; not the `vlc` package, whose window brings Qt.
set(CPACK_DEBIAN_VLC_PACKAGE_RECOMMENDS vlc-bin)
set(CPACK_DEBIAN_VLC_DESCRIPTION
    "QMZ video files in VLC
A VLC module that plays QMZ files, the uncompressed palette video of
Quimzel player: frames 256 pixels wide and up to 255 high, each with its
own palette of 15-bit colours. VLC shows, seeks and times them to the
pixel, with the same reader and colours as Quimzel player, and says in its
error dialog why a .qmz file it cannot play is refused. Open one with
\"vlc clip.qmz\"; VLC's Open dialog lists .qmz files under \"All Files\".")
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-qmz)
set(CPACK_DEBIAN_GSTREAMER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "${qmz_common_depends}")
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_RECOMMENDS gstreamer1.0-plugins-base)
set(CPACK_DEBIAN_GSTREAMER_DESCRIPTION
    "QMZ video files in GStreamer
A GStreamer plugin that reads QMZ files, the uncompressed palette video of
Quimzel player: frames 256 pixels wide and up to 255 high, each with its
own palette of 15-bit colours. Players and pipelines built on GStreamer
(gst-play-1.0, GNOME Videos) show, seek and time them to the pixel, with
the same reader and colours as Quimzel player. Open one by its name
(\"totem clip.qmz\"); Parole plays one given as a file:// URI. The players'
open dialogs do not list .qmz files: type the file's name there.")

# `make package_source`: the sources as git holds them, not the build trees or samples beside them.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/samples/")

include(CPack)
