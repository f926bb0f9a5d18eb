# The package target's first step, run by CPack once it has installed every tree's package
# component into its staging folder and before it packs the archive of all bundles
# (CPACK_PRE_BUILD_SCRIPTS, see cmake/Distribution.cmake): the Linux modules are stripped as the
# Debian packages strip theirs, so that every package ships the same files, and every file and
# folder gets the time of the changelog's top entry, so that the archive is the same whenever
# the same sources are built.
cmake_policy(VERSION 3.20)
include("${CPACK_COMBVANE_SOURCE_DIR}/cmake/distribution/common.cmake")
include("${CPACK_COMBVANE_SOURCE_DIR}/cmake/distribution/deb.cmake")

if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}")
  combvane_fail("CPack's staging folder ${CPACK_TEMPORARY_DIRECTORY} does not exist")
endif()
file(MAKE_DIRECTORY "${CPACK_COMBVANE_WORK_DIR}")
combvane_deb_changelog(_version _epoch)
combvane_strip_linux_modules("${CPACK_TEMPORARY_DIRECTORY}")
combvane_touch_tree("${CPACK_TEMPORARY_DIRECTORY}" "${_epoch}")
# CPack runs this script in its own process: with SOURCE_DATE_EPOCH set, its archive writer
# stores that time as each entry's access and change time too (a zip's extended time stamps
# hold all three, and no file's change time can be set).
set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
