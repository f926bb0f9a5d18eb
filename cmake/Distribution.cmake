# The packages of each platform, made by the package target after the archive of all bundles
# (whose Linux modules are stripped and whose files get the changelog's time first,
# cmake/distribution/archive-files.cmake, run by CPack as a pre-build script):
# a Debian package per Linux tree, the Windows installer, a macOS zip and SHA256SUMS over all of
# it (cmake/distribution/make-packages.cmake, run by CPack as a post-build script). It works on
# the same trees as the archive. Needs dpkg-dev and nsis (scripts/packages/test/package.txt).
# Included from Package.cmake before include(CPack); the CPACK_COMBVANE_* values reach the script
# through CPackConfig.cmake.
set(CPACK_COMBVANE_TREES "${COMBVANE_PACKAGE_CHECKED_TREES}")
set(CPACK_COMBVANE_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
set(CPACK_COMBVANE_WORK_DIR "${CMAKE_BINARY_DIR}/distribution")
set(CPACK_COMBVANE_CMAKE "${CMAKE_COMMAND}")
set(CPACK_COMBVANE_PRODUCT_NAME "${COMBVANE_PRODUCT_NAME}")
set(CPACK_COMBVANE_VENDOR_URL "${COMBVANE_VENDOR_URL}")
set(CPACK_COMBVANE_VENDOR_EMAIL "${COMBVANE_VENDOR_EMAIL}")
list(APPEND CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/distribution/archive-files.cmake")
list(APPEND CPACK_POST_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/distribution/make-packages.cmake")
