# The web page from a native build: configures and builds the project with emscripten (emcmake)
# in a build folder of its own, so the native compiler's settings never meet em++'s. Included by
# web/CMakeLists.txt when QMZ_BUILD_WEB is on.
find_program(QMZ_EMCMAKE emcmake)
if(NOT QMZ_EMCMAKE)
    message(FATAL_ERROR "The web page needs emscripten's emcmake: run scripts/deps.sh, or "
                        "configure with -DQMZ_BUILD_WEB=OFF")
endif()
set(QMZ_WEB_BUILD_DIR ${PROJECT_BINARY_DIR}/web-page)
set(QMZ_WEB_PAGE ${QMZ_WEB_BUILD_DIR}/web/qmzplayer.html CACHE INTERNAL "the built page")
# emscripten's JS optimiser finds its acorn modules in Debian's node folder; a node that is not
# Debian's own does not look there.
set(qmz_node_path /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH})
    string(APPEND qmz_node_path ":$ENV{NODE_PATH}")
endif()
set(qmz_web_env ${CMAKE_COMMAND} -E env NODE_PATH=${qmz_node_path}
                --unset=CMAKE_CXX_COMPILER_LAUNCHER --unset=CMAKE_C_COMPILER_LAUNCHER)
# Always run: the inner build decides what is out of date, and costs a second when nothing is.
add_custom_target(web_page ALL
    COMMAND ${qmz_web_env} ${QMZ_EMCMAKE} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
            -B ${QMZ_WEB_BUILD_DIR} -DCMAKE_BUILD_TYPE=Release -DQMZ_WITH_QT=OFF
            -DQMZ_BUILD_TESTS=OFF -DQMZ_BUILD_BENCH=OFF -DQMZ_BUILD_CONV=OFF
            -DQMZ_WERROR=${QMZ_WERROR} > ${PROJECT_BINARY_DIR}/web-page-configure.log
    COMMAND ${qmz_web_env} ${CMAKE_COMMAND} --build ${QMZ_WEB_BUILD_DIR}
    COMMENT "Building the web page with emscripten"
    VERBATIM)

# The package carries the page beside the programs: one file that any browser opens from disk.
install(FILES ${QMZ_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/qmzplayer/web)
