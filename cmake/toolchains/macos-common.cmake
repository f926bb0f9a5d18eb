# Cross build of one macOS slice on Linux: clang for the Darwin target, linked by ld64.lld against
# the minimal SDK in cmake/macos-sdk (no Apple SDK involved). There is no C++ library for this
# target, so only the plug-in module is built; test programs cannot be. Included by the toolchain
# file of each architecture, which sets COMBVANE_MACOS_ARCH (x86_64, arm64) and
# COMBVANE_MACOS_MIN (the oldest macOS of that architecture the module supports).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR ${COMBVANE_MACOS_ARCH})

set(COMBVANE_MACOS_TARGET ${COMBVANE_MACOS_ARCH}-apple-macos${COMBVANE_MACOS_MIN})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${COMBVANE_MACOS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${COMBVANE_MACOS_TARGET})
# No C++ library headers exist for this target: the module uses C headers only.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++")
# GNU ar leaves no symbol index that ld64.lld can use.
set(CMAKE_AR llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")

get_filename_component(COMBVANE_MACOS_SDK "${CMAKE_CURRENT_LIST_DIR}/../macos-sdk" ABSOLUTE)
set(CMAKE_OSX_SYSROOT "${COMBVANE_MACOS_SDK}" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET ${COMBVANE_MACOS_MIN} CACHE STRING "")
set(CMAKE_OSX_ARCHITECTURES ${COMBVANE_MACOS_ARCH} CACHE STRING "")

# ld64.lld instead of Apple's ld; a declared linker version makes the driver pass only options
# that lld understands (e.g. -platform_version), and no C++ library is linked.
set(COMBVANE_MACOS_LINK_FLAGS "-fuse-ld=lld -mlinker-version=711 -nostdlib++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${COMBVANE_MACOS_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${COMBVANE_MACOS_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${COMBVANE_MACOS_LINK_FLAGS}")
# Compiler checks compile only: a test executable would need a C start-up the stub does not list.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH "${COMBVANE_MACOS_SDK}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
