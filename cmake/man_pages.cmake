# Manual pages and the package's compressed documents, for Linux desktops.
#
# Each program's man page is made by help2man from the program's own --help and --version, so it
# never says anything the program does not. A program gets one with one line:
#   qmz_man_page(TARGET "what it is, for the page's NAME line")

find_program(QMZ_GZIP gzip REQUIRED)
find_program(QMZ_HELP2MAN help2man)
if(NOT QMZ_HELP2MAN)
    message(WARNING "help2man not found (Debian package help2man): no man pages are made")
endif()

# Installs FILE into DESTINATION as FILE's name plus .gz, compressed as Debian wants documents:
# gzip -9n, with no name or time stamp inside, so every build gives the same bytes.
function(qmz_install_gzipped file destination)
    get_filename_component(name ${file} NAME)
    set(staged ${CMAKE_CURRENT_BINARY_DIR}/gzip/${name})
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/gzip)
    add_custom_command(OUTPUT ${staged}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${staged}
        COMMAND ${QMZ_GZIP} -9nf ${staged}
        DEPENDS ${file} VERBATIM)
    add_custom_target(gzip_${name} ALL DEPENDS ${staged}.gz)
    install(FILES ${staged}.gz DESTINATION ${destination})
endfunction()

function(qmz_man_page target description)
    if(NOT QMZ_HELP2MAN)
        return()
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${target}.1)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
    add_custom_command(OUTPUT ${page}
        COMMAND ${QMZ_HELP2MAN} --no-info --section=1 "--name=${description}" --output=${page}
                $<TARGET_FILE:${target}>
        DEPENDS ${target} VERBATIM)
    qmz_install_gzipped(${page} ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
