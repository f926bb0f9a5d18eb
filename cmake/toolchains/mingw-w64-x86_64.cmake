# Cross build of the Windows (x86-64) bundle with mingw-w64 on Linux; tests run under Wine.
#
# The -posix compilers are used throughout: GoogleTest needs std::mutex, which the -win32
# variant lacks. The module itself needs no C++ run-time either way (see plugin/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(COMBVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${COMBVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${COMBVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${COMBVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${COMBVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs are linked statically so that Wine needs none of mingw's run-time DLLs
# (libstdc++, libgcc_s, libwinpthread) on its search path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Every test runs under Wine, in a Wine prefix that belongs to this build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
