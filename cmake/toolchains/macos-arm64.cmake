# macOS on Apple silicon (arm64), macOS 11 and later: the arm64 slice of the universal module,
# built by the macos preset's tree in a tree of its own (plugin/CMakeLists.txt).
set(CMAKE_SYSTEM_VERSION 20) # Darwin 20 = macOS 11
set(COMBVANE_MACOS_ARCH arm64)
set(COMBVANE_MACOS_MIN 11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
