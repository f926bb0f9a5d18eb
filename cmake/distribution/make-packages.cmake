# The package target's second step, run by CPack once it has made the archive of all bundles
# (CPACK_POST_BUILD_SCRIPTS, see cmake/Distribution.cmake). From the same build trees it writes,
# next to the archive, one package per platform in the form its users install software:
#
#   combvane_<version>-<revision>_<arch>.deb   each Linux tree (amd64, arm64): deb.cmake
#   combvane-host_<version>-<revision>_<arch>.deb   the Linux tree that builds the host
#   combvane-<version>-setup.exe               the Windows tree: installer.cmake
#   combvane-<version>-macos.zip               the macOS tree: the bundle and INSTALL.txt
#   SHA256SUMS                                 all of the above and the archive
#
# Files of earlier runs are removed from the output folder, so that it holds exactly what
# SHA256SUMS lists (`sha256sum -c SHA256SUMS` there checks every file). Every file is the same,
# byte for byte, whenever and wherever the same sources are built: each archive entry and each
# file the installer stores has the time of the changelog's top entry, as in the Debian packages.
# (The archive of all bundles gets it in archive-files.cmake, before CPack packs it.)
cmake_policy(VERSION 3.20)
include("${CPACK_COMBVANE_SOURCE_DIR}/cmake/distribution/common.cmake")
include("${CPACK_COMBVANE_SOURCE_DIR}/cmake/distribution/deb.cmake")
include("${CPACK_COMBVANE_SOURCE_DIR}/cmake/distribution/installer.cmake")

set(_out "${CPACK_OUTPUT_FILE_PREFIX}")
file(REMOVE_RECURSE "${CPACK_COMBVANE_WORK_DIR}")
file(MAKE_DIRECTORY "${CPACK_COMBVANE_WORK_DIR}" "${_out}")

# The archive's contents once more, in a folder of our own: the package component of every tree
# (<Platform>/combvane.vst3, Linux/combvane.lv2, Presets/, INSTALL.txt). The Windows installer and
# the macOS zip take their bundle and the factory presets from here.
set(_stage "${CPACK_COMBVANE_WORK_DIR}/stage")
foreach(_tree IN LISTS CPACK_COMBVANE_TREES)
  combvane_install_tree("${_tree}" "${_stage}" COMPONENT combvane_package)
endforeach()
combvane_deb_changelog(_version _epoch)
# Also for the archives written here (cmake -E tar stores it as every time of an entry).
set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
combvane_strip_linux_modules("${_stage}")
combvane_touch_tree("${_stage}" "${_epoch}")

# combvane_make_macos_zip(stage outdir out_file): the macOS bundle and the factory presets with
# their own INSTALL.txt, in a zip of their own.
function(combvane_make_macos_zip stage outdir out_file)
  set(_top "${CPACK_COMBVANE_WORK_DIR}/macos/combvane-${CPACK_PACKAGE_VERSION}-macos")
  if(NOT IS_DIRECTORY "${stage}/macOS/combvane.vst3")
    combvane_fail("the macOS tree puts no macOS/combvane.vst3 into the package")
  endif()
  file(COPY "${stage}/macOS/combvane.vst3" DESTINATION "${_top}" USE_SOURCE_PERMISSIONS)
  if(IS_DIRECTORY "${stage}/Presets")
    file(COPY "${stage}/Presets" DESTINATION "${_top}")
  endif()
  file(COPY "${CPACK_COMBVANE_SOURCE_DIR}/packaging/macos/INSTALL.txt" DESTINATION "${_top}")
  get_filename_component(_name "${_top}" NAME)
  set(_zip "${outdir}/${_name}.zip")
  file(REMOVE "${_zip}")
  # The files in a fixed order (by name, not as the file system lists them), each with the
  # changelog's time.
  combvane_deb_changelog(_version _epoch)
  combvane_touch_tree("${_top}" "${_epoch}")
  file(GLOB_RECURSE _entries LIST_DIRECTORIES false RELATIVE "${CPACK_COMBVANE_WORK_DIR}/macos"
       "${_top}/*")
  list(SORT _entries)
  combvane_run("${CPACK_COMBVANE_CMAKE}" -E tar cf "${_zip}" --format=zip ${_entries}
               IN "${CPACK_COMBVANE_WORK_DIR}/macos")
  set(${out_file} "${_zip}" PARENT_SCOPE)
endfunction()

# One package per tree, by the platform the tree builds for.
set(_written ${CPACK_PACKAGE_FILES})
foreach(_tree IN LISTS CPACK_COMBVANE_TREES)
  combvane_tree_platform("${_tree}" _system _processor)
  set(_file "")
  if(_system STREQUAL "Linux" AND _processor MATCHES "^(x86_64|AMD64|amd64)$")
    combvane_make_deb("${_tree}" amd64 "${_stage}" "${_out}" _file)
  elseif(_system STREQUAL "Linux" AND _processor MATCHES "^(aarch64|arm64)$")
    combvane_make_deb("${_tree}" arm64 "${_stage}" "${_out}" _file)
  elseif(_system STREQUAL "Windows")
    combvane_make_installer("${_stage}" "${_out}" _file)
  elseif(_system STREQUAL "Darwin")
    combvane_make_macos_zip("${_stage}" "${_out}" _file)
  else()
    message(STATUS "package: no installable package for ${_system} ${_processor} (${_tree})")
  endif()
  foreach(_one IN LISTS _file)
    message(STATUS "package: ${_one}")
    list(APPEND _written "${_one}")
  endforeach()
endforeach()

# SHA256SUMS, in the form sha256sum reads. CPack copies the archive into the output folder after
# this step, so it is hashed where CPack made it.
set(_names "")
set(_sums "")
foreach(_file IN LISTS _written)
  get_filename_component(_name "${_file}" NAME)
  list(APPEND _names "${_name}")
  file(SHA256 "${_file}" _hash)
  string(APPEND _sums "${_hash}  ${_name}\n")
endforeach()
file(WRITE "${_out}/SHA256SUMS" "${_sums}")
list(APPEND _names SHA256SUMS)
file(GLOB _present RELATIVE "${_out}" "${_out}/*")
foreach(_name IN LISTS _present)
  if(NOT _name IN_LIST _names)
    message(STATUS "package: removing ${_name}, left by an earlier run")
    file(REMOVE_RECURSE "${_out}/${_name}")
  endif()
endforeach()
message(STATUS "package: ${_out}/SHA256SUMS")
