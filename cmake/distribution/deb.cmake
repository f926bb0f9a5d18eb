# The Debian packages of one Linux build tree, built with dpkg-deb the way Debian's own helpers
# would build them from one source package with two binary packages:
#
#   combvane        /usr/lib/vst3/combvane.vst3 and whatever else the tree installs by default
#                   with the prefix /usr (/usr/lib/lv2/combvane.lv2, the factory presets in
#                   /usr/share/vst3/presets/...). The modules need only the C library, so this
#                   package installs on every release whose libc6 has the symbol versions they
#                   bind (Debian 11 and Ubuntu 20.04 included).
#   combvane-host   /usr/bin/combvane-host and its manual page (/usr/share/man/man1, with the
#                   host's own --help text), when the tree builds the host (native trees). It
#                   needs the libraries of the release it was built on; it suggests combvane.
#
# Each has /usr/share/doc/<package>/copyright and changelog.Debian.gz. ELF files are stripped as
# dh_strip strips them (combvane_strip_elf, the same files as in the archive), modes are
# 0755/0644, files belong to root, every time stamp is the changelog's date (also
# SOURCE_DATE_EPOCH for dpkg-deb), and Depends is what dpkg-shlibdeps computes from the package's
# ELF files. The version is the top entry of packaging/debian/changelog, whose upstream part must
# be the project's version.

# combvane_deb_changelog(out_version out_epoch): version and date (seconds) of the changelog's
# top entry.
function(combvane_deb_changelog out_version out_epoch)
  set(_changelog "${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/changelog")
  combvane_require_program(_parse dpkg-parsechangelog dpkg-dev)
  combvane_run("${_parse}" -l "${_changelog}" -S Version OUTPUT _version)
  combvane_run("${_parse}" -l "${_changelog}" -S Timestamp OUTPUT _epoch)
  string(STRIP "${_version}" _version)
  string(STRIP "${_epoch}" _epoch)
  string(REGEX REPLACE "-[^-]*$" "" _upstream "${_version}")
  if(NOT _upstream STREQUAL CPACK_PACKAGE_VERSION)
    combvane_fail("packaging/debian/changelog is at ${_version}, the project at "
                  "${CPACK_PACKAGE_VERSION}: add a changelog entry for the new version")
  endif()
  set(${out_version} "${_version}" PARENT_SCOPE)
  set(${out_epoch} "${_epoch}" PARENT_SCOPE)
endfunction()

# roff text: backslashes, minus signs, and a zero-width start so that no line reads as a request.
function(_combvane_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(${out} "\\&${text}" PARENT_SCOPE)
endfunction()

# The --help text of combvane-host [subcommand] as manual page text that groff fills to the
# reader's width: the description and notes as paragraphs, "Usage:" and each "Section:" heading
# on a line of its own, and each "  NAME  description" item as a tagged paragraph (.TP), its
# description filled below or beside the name. Deeper indented lines continue the item above.
# out_RAW receives the help text as printed.
function(_combvane_deb_help host out)
  execute_process(COMMAND "${host}" ${ARGN} --help RESULT_VARIABLE _rc OUTPUT_VARIABLE _help
                  ERROR_VARIABLE _help)
  if(NOT _rc EQUAL 0 OR NOT _help)
    combvane_fail("combvane-host ${ARGN} --help failed (${_rc}): ${_help}")
  endif()
  string(STRIP "${_help}" _help)
  set(${out}_RAW "${_help}" PARENT_SCOPE)
  # One list element per line: the characters CMake lists treat specially stand in for
  # themselves as placeholders until each line is written.
  string(REPLACE ";" "<combvane-semicolon>" _lines "${_help}")
  string(REPLACE "[" "<combvane-open>" _lines "${_lines}")
  string(REPLACE "]" "<combvane-close>" _lines "${_lines}")
  string(REPLACE "\t" "        " _lines "${_lines}")
  string(REPLACE "\n" ";" _lines "${_lines}")
  set(_roff "")
  set(_state "") # "item" after a .TP, "text" inside a paragraph
  foreach(_line IN LISTS _lines)
    string(REPLACE "<combvane-semicolon>" ";" _line "${_line}")
    string(REPLACE "<combvane-open>" "[" _line "${_line}")
    string(REPLACE "<combvane-close>" "]" _line "${_line}")
    string(REGEX REPLACE " +$" "" _line "${_line}")
    if(_line STREQUAL "")
      set(_state "")
    elseif(_line MATCHES "^  ([^ ].*[^ ]|[^ ])   *([^ ].*)$")
      _combvane_roff("${CMAKE_MATCH_1}" _name)
      _combvane_roff("${CMAKE_MATCH_2}" _text)
      string(APPEND _roff ".TP\n\\fB${_name}\\fR\n${_text}\n")
      set(_state item)
    elseif(_line MATCHES "^  ([^ ].*)$")
      _combvane_roff("${CMAKE_MATCH_1}" _name)
      string(APPEND _roff ".TP\n\\fB${_name}\\fR\n")
      set(_state item)
    elseif(_line MATCHES "^   +([^ ].*)$" AND _state STREQUAL "item")
      _combvane_roff("${CMAKE_MATCH_1}" _text)
      string(APPEND _roff "${_text}\n")
    elseif(_line MATCHES "^[^ ].*:$")
      _combvane_roff("${_line}" _text)
      string(APPEND _roff ".PP\n\\fB${_text}\\fR\n")
      set(_state "")
    elseif(_line MATCHES "^Usage: (.*)$")
      _combvane_roff("${CMAKE_MATCH_1}" _text)
      string(APPEND _roff ".PP\nUsage: \\fB${_text}\\fR\n")
      set(_state "")
    else()
      _combvane_roff("${_line}" _text)
      if(_state STREQUAL "text")
        string(APPEND _roff "${_text}\n")
      else()
        string(APPEND _roff ".PP\n${_text}\n")
      endif()
      set(_state text)
    endif()
  endforeach()
  string(STRIP "${_roff}" _roff)
  set(${out} "${_roff}" PARENT_SCOPE)
endfunction()

# The manual page of combvane-host: the template with the program's own help, and the help of
# each subcommand it lists under "Subcommands:".
function(_combvane_deb_manpage root version)
  set(_host "${root}/usr/bin/combvane-host")
  _combvane_deb_help("${_host}" HELP)
  # The indented lines after "Subcommands:", up to the first other line, each naming one.
  string(REPLACE ";" "," _lines "${HELP_RAW}")
  string(REPLACE "\n" ";" _lines "${_lines}")
  set(_in_list FALSE)
  foreach(_line IN LISTS _lines)
    if(_line STREQUAL "Subcommands:")
      set(_in_list TRUE)
    elseif(_in_list AND _line MATCHES "^ +([a-z][a-z0-9-]*)( |$)")
      set(_sub "${CMAKE_MATCH_1}")
      _combvane_deb_help("${_host}" _sub_help "${_sub}")
      string(APPEND HELP "\n.SS ${_sub}\n${_sub_help}")
    elseif(_in_list)
      break()
    endif()
  endforeach()
  set(VERSION "${version}")
  string(TIMESTAMP DATE "%Y-%m-%d" UTC)
  set(_man "${root}/usr/share/man/man1")
  file(MAKE_DIRECTORY "${_man}")
  configure_file("${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/combvane-host.1.in"
                 "${CPACK_COMBVANE_WORK_DIR}/combvane-host.1" @ONLY)
  combvane_gzip("${CPACK_COMBVANE_WORK_DIR}/combvane-host.1" "${_man}/combvane-host.1.gz")
endfunction()

# Depends of a package for this machine's architecture, as dpkg-shlibdeps computes it from the
# libraries' symbols files. It reads debian/control (every binary package of the source, as
# combvane_make_deb writes it) and finds the package's root by its DEBIAN folder.
function(_combvane_deb_shlibdeps work out)
  combvane_require_program(_shlibdeps dpkg-shlibdeps dpkg-dev)
  set(_args -O)
  foreach(_file IN LISTS ARGN)
    file(RELATIVE_PATH _file "${work}" "${_file}")
    list(APPEND _args "-e${_file}")
  endforeach()
  combvane_run("${_shlibdeps}" ${_args} IN "${work}" OUTPUT _shlibs)
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" _match "${_shlibs}")
  if(NOT CMAKE_MATCH_1)
    combvane_fail("dpkg-shlibdeps computed no dependencies: ${_shlibs}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Depends of a package for another architecture (the aarch64 tree's arm64 package), whose
# libraries' symbols files are not installed here, so dpkg-shlibdeps cannot run: the modules may
# need only the C library (libc.so.6, libm.so.6), and the package depends on the libc6 version
# that introduced the newest symbol version they bind, which is what libc6's symbols file gives.
function(_combvane_deb_foreign_depends tree out)
  combvane_tree_cache("${tree}" CMAKE_OBJDUMP _objdump)
  set(_newest "")
  foreach(_file IN LISTS ARGN)
    combvane_run("${_objdump}" -p "${_file}" OUTPUT _headers)
    string(REGEX MATCHALL "NEEDED +[^\n]+" _needed "${_headers}")
    foreach(_lib IN LISTS _needed)
      string(REGEX REPLACE "^NEEDED +" "" _lib "${_lib}")
      if(NOT _lib MATCHES "^lib[cm]\\.so\\.6$")
        combvane_fail("${_file} needs ${_lib}: its package for another architecture cannot "
                      "compute that dependency")
      endif()
    endforeach()
    string(REGEX MATCHALL "GLIBC_[0-9.]+" _versions "${_headers}")
    foreach(_version IN LISTS _versions)
      string(REPLACE "GLIBC_" "" _version "${_version}")
      if(NOT _newest OR _version VERSION_GREATER _newest)
        set(_newest "${_version}")
      endif()
    endforeach()
  endforeach()
  if(NOT _newest)
    combvane_fail("no GLIBC symbol version in ${ARGN}")
  endif()
  set(${out} "libc6 (>= ${_newest})" PARENT_SCOPE)
endfunction()

# _combvane_deb_build(root name arch version epoch outdir out_file [DEPENDS text] [EXTRA text]):
# the last steps of one binary package whose files are in place below `root`: its documentation,
# modes, stripped ELF files, Depends (given, or computed from its ELF files), DEBIAN/md5sums and
# DEBIAN/control from packaging/debian/<name>.control.in, the changelog's time stamps, and
# dpkg-deb. `tree` (from the caller's scope) gives the strip program.
function(_combvane_deb_build root name arch version epoch outdir out_file)
  cmake_parse_arguments(ARG "" "DEPENDS;EXTRA" "" ${ARGN})
  combvane_require_program(_dpkg_deb dpkg-deb dpkg)
  set(_doc "${root}/usr/share/doc/${name}")
  file(MAKE_DIRECTORY "${_doc}")
  file(COPY "${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/copyright" DESTINATION "${_doc}")
  combvane_gzip("${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/changelog"
                "${_doc}/changelog.Debian.gz")
  set(_overrides "${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/${name}.lintian-overrides")
  if(EXISTS "${_overrides}")
    file(MAKE_DIRECTORY "${root}/usr/share/lintian/overrides")
    configure_file("${_overrides}" "${root}/usr/share/lintian/overrides/${name}" COPYONLY)
  endif()

  # Modes as dh_fixperms leaves them; ELF files stripped as dh_strip strips them.
  file(CHMOD_RECURSE "${root}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
  combvane_tree_cache("${tree}" CMAKE_STRIP _strip)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${root}/*")
  list(SORT _files)
  set(_elf_files "")
  foreach(_file IN LISTS _files)
    combvane_is_elf("${_file}" _elf)
    if(NOT _elf)
      continue()
    endif()
    list(APPEND _elf_files "${_file}")
    combvane_strip_elf("${_strip}" "${_file}")
    if(_file MATCHES "/usr/bin/[^/]+$")
      file(CHMOD "${_file}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()

  file(MAKE_DIRECTORY "${root}/DEBIAN")
  if(DEFINED ARG_DEPENDS)
    set(DEPENDS "${ARG_DEPENDS}")
  else()
    get_filename_component(_work "${root}" DIRECTORY)
    get_filename_component(_work "${_work}" DIRECTORY)
    _combvane_deb_shlibdeps("${_work}" DEPENDS ${_elf_files})
  endif()

  # DEBIAN/md5sums and DEBIAN/control (Installed-Size in KiB, file by file).
  set(_md5sums "")
  set(_size 0)
  foreach(_file IN LISTS _files)
    file(SIZE "${_file}" _bytes)
    math(EXPR _size "${_size} + (${_bytes} + 1023) / 1024")
    file(MD5 "${_file}" _md5)
    file(RELATIVE_PATH _rel "${root}" "${_file}")
    string(APPEND _md5sums "${_md5}  ${_rel}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${_md5sums}")
  set(VERSION "${version}")
  set(ARCH "${arch}")
  set(MAINTAINER "${CPACK_PACKAGE_VENDOR} <${CPACK_COMBVANE_VENDOR_EMAIL}>")
  set(INSTALLED_SIZE "${_size}")
  set(HOMEPAGE "${CPACK_COMBVANE_VENDOR_URL}")
  set(PRODUCT_NAME "${CPACK_COMBVANE_PRODUCT_NAME}")
  set(EXTRA_DESCRIPTION "${ARG_EXTRA}")
  configure_file("${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/${name}.control.in"
                 "${CPACK_COMBVANE_WORK_DIR}/${name}-${arch}.control" @ONLY)
  file(READ "${CPACK_COMBVANE_WORK_DIR}/${name}-${arch}.control" _control)
  string(STRIP "${_control}" _control)
  file(WRITE "${root}/DEBIAN/control" "${_control}\n")
  file(CHMOD_RECURSE "${root}/DEBIAN" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)

  # Every time stamp is the changelog's date: the same sources give the same package.
  combvane_touch_tree("${root}" "${epoch}")
  set(_deb "${outdir}/${name}_${version}_${arch}.deb")
  combvane_run("${_dpkg_deb}" --root-owner-group -Zxz --build "${root}" "${_deb}")
  set(${out_file} "${_deb}" PARENT_SCOPE)
endfunction()

# combvane_make_deb(tree arch stage outdir out_files): builds the packages of `tree` for the
# Debian architecture `arch` into outdir (stage: the package's staging folder, see
# make-packages.cmake): combvane, and combvane-host if the tree builds the host; out_files
# receives their paths.
function(combvane_make_deb tree arch stage outdir out_files)
  combvane_require_program(_dpkg dpkg dpkg)
  combvane_deb_changelog(_version _epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
  set(_work "${CPACK_COMBVANE_WORK_DIR}/deb-${arch}")
  set(_root "${_work}/debian/combvane")
  set(_host_root "${_work}/debian/combvane-host")
  file(REMOVE_RECURSE "${_work}")
  file(MAKE_DIRECTORY "${_root}")

  combvane_install_tree("${tree}" /usr DESTDIR "${_root}")
  combvane_install_tree("${tree}" /usr DESTDIR "${_host_root}" COMPONENT host)
  if(NOT IS_DIRECTORY "${_root}/usr/lib/vst3/combvane.vst3")
    combvane_fail("${tree} installs no /usr/lib/vst3/combvane.vst3")
  endif()
  if(EXISTS "${_root}/usr/bin")
    combvane_fail("${tree} installs programs with the bundles: they belong to combvane-host")
  endif()
  # The factory presets are saved by the host's build, so a tree without the host (the aarch64
  # one) installs none: such a package gets the package's presets, in the same folder.
  file(GLOB _presets "${stage}/Presets/*.vstpreset")
  if(_presets AND NOT IS_DIRECTORY "${_root}/usr/share/vst3/presets")
    file(COPY ${_presets} DESTINATION
         "${_root}/usr/share/vst3/presets/${CPACK_PACKAGE_VENDOR}/${CPACK_COMBVANE_PRODUCT_NAME}")
  endif()
  set(_with_host FALSE)
  if(EXISTS "${_host_root}/usr/bin/combvane-host")
    set(_with_host TRUE)
  endif()

  # debian/control of the source package, for dpkg-shlibdeps: the binary packages built here.
  set(_stub "Source: combvane\n\nPackage: combvane\nArchitecture: ${arch}\n")
  if(_with_host)
    string(APPEND _stub "\nPackage: combvane-host\nArchitecture: ${arch}\n")
  endif()
  file(WRITE "${_work}/debian/control" "${_stub}")

  # combvane: the bundles need only the C library. On this machine's architecture dpkg-shlibdeps
  # says which version; for another one, the newest symbol version the modules bind does.
  set(_extra " .\n")
  if(IS_DIRECTORY "${_root}/usr/lib/lv2/combvane.lv2")
    string(APPEND _extra " The same plug-in for LV2 hosts is in /usr/lib/lv2/combvane.lv2.\n .\n")
  endif()
  string(APPEND _extra " The command-line host combvane-host, which renders audio files through\n"
                       " the plug-in and reads and writes its presets, is in its own package.\n")
  combvane_run("${_dpkg}" --print-architecture OUTPUT _machine_arch)
  string(STRIP "${_machine_arch}" _machine_arch)
  set(_depends "")
  if(NOT arch STREQUAL _machine_arch)
    file(GLOB_RECURSE _modules LIST_DIRECTORIES false "${_root}/*.so")
    _combvane_deb_foreign_depends("${tree}" _depends ${_modules})
    set(_depends DEPENDS "${_depends}")
  endif()
  _combvane_deb_build("${_root}" combvane "${arch}" "${_version}" "${_epoch}" "${outdir}" _deb
                      ${_depends} EXTRA "${_extra}")
  set(_debs "${_deb}")

  if(_with_host)
    if(NOT arch STREQUAL _machine_arch)
      combvane_fail("${tree} builds combvane-host for ${arch} on a ${_machine_arch} machine")
    endif()
    _combvane_deb_manpage("${_host_root}" "${_version}")
    _combvane_deb_build("${_host_root}" combvane-host "${arch}" "${_version}" "${_epoch}"
                        "${outdir}" _deb)
    list(APPEND _debs "${_deb}")
  endif()
  set(${out_files} "${_debs}" PARENT_SCOPE)
endfunction()
