# The `package` target (CPack): one zip archive with the bundle of every platform, each in a
# folder named after its platform and exactly as it is copied into the host's VST 3 folder, and
# one bundle for all platforms at the top:
#
#   combvane-<version>/INSTALL.txt
#   combvane-<version>/Linux/combvane.vst3      Contents/x86_64-linux/combvane.so
#                                               Contents/aarch64-linux/combvane.so
#   combvane-<version>/Linux/combvane.lv2       manifest.ttl, combvane.ttl, presets.ttl, combvane.so
#   combvane-<version>/Linux-aarch64/combvane.lv2   the same for aarch64 (an LV2 bundle holds
#                                               one binary, so each processor has its own)
#   combvane-<version>/Windows/combvane.vst3    Contents/x86_64-win/combvane.vst3
#   combvane-<version>/macOS/combvane.vst3      Contents/MacOS/combvane (x86-64 and arm64),
#                                               Contents/Info.plist, Contents/PkgInfo
#   combvane-<version>/combvane.vst3            all of the above side by side, one
#                                               Contents/Resources
#   combvane-<version>/Presets/*.vstpreset      the factory presets (from the tree with the host)
#
# A Linux host picks the folder named after its processor (`uname -m`-linux), a Windows host
# x86_64-win, a macOS host MacOS with Info.plist, so the merged bundle loads everywhere. Every
# tree's Contents/Resources holds the same files.
#
# The tree the target runs in contributes its own bundle; COMBVANE_PACKAGE_TREES names the build
# trees of the other platforms (the linux preset names the linux-aarch64, windows and macos
# presets' trees). CPack builds each tree and installs its bundle from there, so the trees must be
# configured. Included from plugin/CMakeLists.txt, where COMBVANE_BUNDLE_DIR and the module exist.
if(WIN32)
  set(_package_platform Windows)
elseif(APPLE)
  set(_package_platform macOS)
else()
  set(_package_platform Linux)
endif()

# A component of its own, left out of a plain `cmake --install`: the platform's bundle, and the
# same files once more into the merged bundle.
install(DIRECTORY "${COMBVANE_BUNDLE_DIR}" DESTINATION "${_package_platform}"
        COMPONENT combvane_package EXCLUDE_FROM_ALL USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${COMBVANE_BUNDLE_DIR}" DESTINATION .
        COMPONENT combvane_package EXCLUDE_FROM_ALL USE_SOURCE_PERMISSIONS)
if(COMBVANE_LV2_BUNDLE_DIR)
  set(_lv2_platform "${_package_platform}")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(_lv2_platform "${_package_platform}-aarch64")
  endif()
  install(DIRECTORY "${COMBVANE_LV2_BUNDLE_DIR}" DESTINATION "${_lv2_platform}"
          COMPONENT combvane_package EXCLUDE_FROM_ALL USE_SOURCE_PERMISSIONS)
endif()
install(FILES "${CMAKE_SOURCE_DIR}/cmake/package-install.txt" DESTINATION . RENAME INSTALL.txt
        COMPONENT combvane_package EXCLUDE_FROM_ALL)
install(DIRECTORY "${COMBVANE_PRESET_DIR}/" DESTINATION Presets COMPONENT combvane_package
        EXCLUDE_FROM_ALL OPTIONAL FILES_MATCHING PATTERN "*.vstpreset")

set(COMBVANE_PACKAGE_TREES "" CACHE STRING
    "Build trees of the other platforms whose bundles the package target adds (a list)")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME combvane)
set(CPACK_PACKAGE_VENDOR "${COMBVANE_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "combvane-${PROJECT_VERSION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};combvane;combvane_package;/")
# Checked when CPack runs: every tree configured, every platform present once.
set(COMBVANE_PACKAGE_CHECKED_TREES "${CMAKE_BINARY_DIR}")
foreach(_tree IN LISTS COMBVANE_PACKAGE_TREES)
  get_filename_component(_tree "${_tree}" ABSOLUTE)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${_tree};combvane;combvane_package;/")
  list(APPEND COMBVANE_PACKAGE_CHECKED_TREES "${_tree}")
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/cmake/package-check.cmake.in"
               "${CMAKE_BINARY_DIR}/CombvanePackageCheck.cmake" @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CombvanePackageCheck.cmake")
# The Debian packages, the Windows installer, the macOS zip and SHA256SUMS.
include(${CMAKE_SOURCE_DIR}/cmake/Distribution.cmake)
include(CPack)
