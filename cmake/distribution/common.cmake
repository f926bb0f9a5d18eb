# Helpers of the package target's post-build step (make-packages.cmake), which runs in CPack's
# script mode: no project, only the CPACK_* variables of CPackConfig.cmake.

# combvane_fail(message...): stops the package target with a message that says who speaks.
macro(combvane_fail)
  message(FATAL_ERROR "package: " ${ARGN})
endmacro()

# combvane_require_program(var program package): the path of a tool, or a failure naming the
# Debian package that provides it.
function(combvane_require_program var program package)
  find_program(${var} NAMES ${program} NO_CACHE)
  if(NOT ${var})
    combvane_fail("${program} not found: install the Debian package ${package} "
                  "(scripts/deps.sh test installs it)")
  endif()
  set(${var} "${${var}}" PARENT_SCOPE)
endfunction()

# combvane_run(command... [OUTPUT var] [IN dir]): runs a command, fails with its output if it
# fails; OUTPUT keeps its standard output.
function(combvane_run)
  cmake_parse_arguments(ARG "" "OUTPUT;IN" "" ${ARGN})
  set(_dir "${CPACK_COMBVANE_WORK_DIR}")
  if(ARG_IN)
    set(_dir "${ARG_IN}")
  endif()
  execute_process(COMMAND ${ARG_UNPARSED_ARGUMENTS} WORKING_DIRECTORY "${_dir}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    string(REPLACE ";" " " _cmd "${ARG_UNPARSED_ARGUMENTS}")
    combvane_fail("${_cmd} failed (${_rc}):\n${_out}${_err}")
  endif()
  if(_err)
    message(STATUS "${_err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${_out}" PARENT_SCOPE)
  endif()
endfunction()

# combvane_tree_platform(tree out_system out_processor): the platform a build tree builds for,
# as CMake recorded it when the tree was configured ("Linux" "x86_64", "Windows" ...).
function(combvane_tree_platform tree out_system out_processor)
  file(GLOB _files "${tree}/CMakeFiles/*/CMakeSystem.cmake")
  if(NOT _files)
    combvane_fail("${tree} is not a configured build tree")
  endif()
  list(GET _files 0 _file)
  file(STRINGS "${_file}" _system REGEX "^set\\(CMAKE_SYSTEM_NAME " LIMIT_COUNT 1)
  file(STRINGS "${_file}" _processor REGEX "^set\\(CMAKE_SYSTEM_PROCESSOR " LIMIT_COUNT 1)
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" _system "${_system}")
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" _processor "${_processor}")
  set(${out_system} "${_system}" PARENT_SCOPE)
  set(${out_processor} "${_processor}" PARENT_SCOPE)
endfunction()

# combvane_tree_cache(tree name out): a value from a build tree's CMakeCache.txt.
function(combvane_tree_cache tree name out)
  file(STRINGS "${tree}/CMakeCache.txt" _line REGEX "^${name}:[A-Z]+=" LIMIT_COUNT 1)
  string(REGEX REPLACE "^[^=]*=" "" _line "${_line}")
  set(${out} "${_line}" PARENT_SCOPE)
endfunction()

# combvane_install_tree(tree prefix [DESTDIR dir] [COMPONENT c]): runs a build tree's install
# rules as `DESTDIR=dir cmake --install tree --prefix prefix [--component c]` would, always with
# the system-wide VST 3 folder (<prefix>/lib/vst3), whatever the tree was configured with.
function(combvane_install_tree tree prefix)
  cmake_parse_arguments(ARG "" "DESTDIR;COMPONENT" "" ${ARGN})
  set(_args "-DCMAKE_INSTALL_PREFIX=${prefix}" -DCOMBVANE_INSTALL_USER=OFF)
  if(ARG_COMPONENT)
    list(APPEND _args "-DCMAKE_INSTALL_COMPONENT=${ARG_COMPONENT}")
  endif()
  combvane_run("${CPACK_COMBVANE_CMAKE}" -E env "DESTDIR=${ARG_DESTDIR}"
               "${CPACK_COMBVANE_CMAKE}" ${_args} -P "${tree}/cmake_install.cmake")
endfunction()

# combvane_gzip(source destination): gzip -9n, as Debian wants documentation compressed (no name
# or time stamp inside, so the result depends on the contents only).
function(combvane_gzip source destination)
  combvane_require_program(_gzip gzip gzip)
  execute_process(COMMAND "${_gzip}" -9nc "${source}" OUTPUT_FILE "${destination}"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    combvane_fail("gzip ${source} failed")
  endif()
endfunction()

# combvane_is_elf(file out): whether a file is an ELF object.
function(combvane_is_elf file out)
  file(READ "${file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# combvane_strip_elf(strip file): strips an ELF file as dh_strip does: shared objects keep their
# dynamic symbols, programs lose every symbol; no .comment or .note section either way. The
# Debian packages and the archive ship the same stripped files.
function(combvane_strip_elf strip file)
  if(file MATCHES "\\.so$")
    combvane_run("${strip}" --remove-section=.comment --remove-section=.note --strip-unneeded
                 "${file}")
  else()
    combvane_run("${strip}" --remove-section=.comment --remove-section=.note "${file}")
  endif()
endfunction()

# combvane_touch_tree(dir epoch): gives `dir` and everything below it the time `epoch` (seconds),
# so that what is packed from it does not depend on when it was built.
function(combvane_touch_tree dir epoch)
  combvane_require_program(_touch touch coreutils)
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${dir}/*")
  combvane_run("${_touch}" -h -d "@${epoch}" "${dir}" ${_entries})
endfunction()

# combvane_strip_linux_modules(dir): strips every Linux module below `dir` (x86-64 and aarch64
# ELF files) with the strip program of the Linux build tree for its processor, as the Debian
# packages strip theirs (combvane_strip_elf).
function(combvane_strip_linux_modules dir)
  set(_strip_x86_64 "")
  set(_strip_aarch64 "")
  foreach(_tree IN LISTS CPACK_COMBVANE_TREES)
    combvane_tree_platform("${_tree}" _system _processor)
    if(_system STREQUAL "Linux" AND _processor MATCHES "^(x86_64|AMD64|amd64)$")
      combvane_tree_cache("${_tree}" CMAKE_STRIP _strip_x86_64)
    elseif(_system STREQUAL "Linux" AND _processor MATCHES "^(aarch64|arm64)$")
      combvane_tree_cache("${_tree}" CMAKE_STRIP _strip_aarch64)
    endif()
  endforeach()
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${dir}/*")
  list(SORT _files)
  foreach(_file IN LISTS _files)
    combvane_is_elf("${_file}" _elf)
    if(NOT _elf)
      continue()
    endif()
    # e_machine, little-endian: 0x3e x86-64, 0xb7 AArch64.
    file(READ "${_file}" _machine OFFSET 18 LIMIT 2 HEX)
    if(_machine STREQUAL "3e00" AND _strip_x86_64)
      combvane_strip_elf("${_strip_x86_64}" "${_file}")
    elseif(_machine STREQUAL "b700" AND _strip_aarch64)
      combvane_strip_elf("${_strip_aarch64}" "${_file}")
    else()
      combvane_fail("${_file}: an ELF file for machine ${_machine}, which no build tree strips")
    endif()
  endforeach()
endfunction()
