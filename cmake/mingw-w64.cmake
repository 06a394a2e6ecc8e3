# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix), for
# the Win32 window (win/) and the Qt-free programs: configure with -DQMZ_WITH_QT=OFF.
# scripts/windows.sh uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(qmz_mingw_prefix x86_64-w64-mingw32)
# The -posix flavour: its libstdc++ has std::thread and std::mutex, which the win32 flavour lacks.
set(CMAKE_C_COMPILER ${qmz_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qmz_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${qmz_mingw_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${qmz_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs then run on a Windows machine or under wine without MinGW's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# What is shipped carries no symbols, which halves the programs' size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
