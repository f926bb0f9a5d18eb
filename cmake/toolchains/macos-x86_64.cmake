# macOS on Intel (x86-64), macOS 10.13 and later. The macos preset builds with this file and adds
# the arm64 slice (macos-arm64.cmake) to make the universal module.
set(CMAKE_SYSTEM_VERSION 17) # Darwin 17 = macOS 10.13
set(COMBVANE_MACOS_ARCH x86_64)
set(COMBVANE_MACOS_MIN 10.13)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
