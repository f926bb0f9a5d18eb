# The Debian package `combvane` of one Linux build tree, built with dpkg-deb the way Debian's own
# helpers would build it:
#
#   /usr/lib/vst3/combvane.vst3           the bundle, and whatever else the tree installs by
#                                         default with the prefix /usr (/usr/lib/lv2/combvane.lv2,
#                                         the factory presets in /usr/share/vst3/presets/...)
#   /usr/bin/combvane-host                the host, when the tree builds it (native trees)
#   /usr/share/man/man1/combvane-host.1.gz   its manual page, with the host's own --help text
#   /usr/share/doc/combvane/copyright     machine-readable copyright file
#   /usr/share/doc/combvane/changelog.Debian.gz
#
# ELF files are stripped as dh_strip strips them, modes are 0755/0644, files belong to root,
# every time stamp is the changelog's date (also SOURCE_DATE_EPOCH for dpkg-deb), and Depends is what
# dpkg-shlibdeps computes from the ELF files. The version is the top entry of
# packaging/debian/changelog, whose upstream part must be the project's version.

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

# The --help text of combvane-host [subcommand], escaped for roff (backslashes, minus signs,
# lines that would read as requests) in a block that keeps its lines.
function(_combvane_deb_help host out)
  execute_process(COMMAND "${host}" ${ARGN} --help RESULT_VARIABLE _rc OUTPUT_VARIABLE _help
                  ERROR_VARIABLE _help)
  if(NOT _rc EQUAL 0 OR NOT _help)
    combvane_fail("combvane-host ${ARGN} --help failed (${_rc}): ${_help}")
  endif()
  string(STRIP "${_help}" _help)
  set(_raw "${_help}")
  string(REPLACE "\\" "\\e" _help "${_help}")
  string(REPLACE "-" "\\-" _help "${_help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _help "${_help}")
  set(${out} ".nf\n${_help}\n.fi" PARENT_SCOPE)
  set(${out}_RAW "${_raw}" PARENT_SCOPE)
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
# libraries' symbols files. It reads debian/control for the package's name and architecture, and
# finds the package's root by its DEBIAN folder.
function(_combvane_deb_shlibdeps work arch out)
  combvane_require_program(_shlibdeps dpkg-shlibdeps dpkg-dev)
  file(WRITE "${work}/debian/control"
       "Source: combvane\n\nPackage: combvane\nArchitecture: ${arch}\n")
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

# combvane_make_deb(tree arch stage outdir out_file): builds the package of `tree` for the Debian
# architecture `arch` into outdir (stage: the package's staging folder, see make-packages.cmake);
# out_file receives the package's path.
function(combvane_make_deb tree arch stage outdir out_file)
  combvane_require_program(_dpkg_deb dpkg-deb dpkg)
  combvane_require_program(_dpkg dpkg dpkg)
  combvane_deb_changelog(_version _epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${_epoch}")
  set(_work "${CPACK_COMBVANE_WORK_DIR}/deb-${arch}")
  set(_root "${_work}/debian/combvane")
  file(REMOVE_RECURSE "${_work}")
  file(MAKE_DIRECTORY "${_root}")

  combvane_install_tree("${tree}" /usr DESTDIR "${_root}")
  combvane_install_tree("${tree}" /usr DESTDIR "${_root}" COMPONENT host)
  if(NOT IS_DIRECTORY "${_root}/usr/lib/vst3/combvane.vst3")
    combvane_fail("${tree} installs no /usr/lib/vst3/combvane.vst3")
  endif()
  # The factory presets are saved by the host's build, so a tree without the host (the aarch64
  # one) installs none: such a package gets the package's presets, in the same folder.
  file(GLOB _presets "${stage}/Presets/*.vstpreset")
  if(_presets AND NOT IS_DIRECTORY "${_root}/usr/share/vst3/presets")
    file(COPY ${_presets} DESTINATION
         "${_root}/usr/share/vst3/presets/${CPACK_PACKAGE_VENDOR}/${CPACK_COMBVANE_PRODUCT_NAME}")
  endif()

  set(_doc "${_root}/usr/share/doc/combvane")
  file(MAKE_DIRECTORY "${_doc}")
  file(COPY "${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/copyright" DESTINATION "${_doc}")
  combvane_gzip("${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/changelog"
                "${_doc}/changelog.Debian.gz")
  # The description's last paragraphs: what the package has besides the VST 3 bundle.
  set(_extra_description "")
  if(IS_DIRECTORY "${_root}/usr/lib/lv2/combvane.lv2")
    string(APPEND _extra_description
           " .\n The same plug-in for LV2 hosts is in /usr/lib/lv2/combvane.lv2.\n")
  endif()
  if(EXISTS "${_root}/usr/bin/combvane-host")
    _combvane_deb_manpage("${_root}" "${_version}")
    string(APPEND _extra_description
           " .\n combvane-host is a command-line VST 3 host that lists an effect's parameters,\n"
           " renders audio files through it and reads and writes its presets.\n")
  endif()
  set(_overrides "${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/lintian-overrides")
  if(EXISTS "${_overrides}")
    file(MAKE_DIRECTORY "${_root}/usr/share/lintian/overrides")
    configure_file("${_overrides}" "${_root}/usr/share/lintian/overrides/combvane" COPYONLY)
  endif()

  # Modes as dh_fixperms leaves them; ELF files stripped as dh_strip strips them (shared objects
  # keep their dynamic symbols).
  file(CHMOD_RECURSE "${_root}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
  combvane_tree_cache("${tree}" CMAKE_STRIP _strip)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_root}/*")
  list(SORT _files)
  set(_elf_files "")
  foreach(_file IN LISTS _files)
    combvane_is_elf("${_file}" _elf)
    if(NOT _elf)
      continue()
    endif()
    list(APPEND _elf_files "${_file}")
    if(_file MATCHES "\\.so$")
      combvane_run("${_strip}" --remove-section=.comment --remove-section=.note --strip-unneeded
                   "${_file}")
    else()
      combvane_run("${_strip}" --remove-section=.comment --remove-section=.note "${_file}")
    endif()
    if(_file MATCHES "/usr/bin/[^/]+$")
      file(CHMOD "${_file}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                        GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()

  file(MAKE_DIRECTORY "${_root}/DEBIAN")
  combvane_run("${_dpkg}" --print-architecture OUTPUT _machine_arch)
  string(STRIP "${_machine_arch}" _machine_arch)
  if(arch STREQUAL _machine_arch)
    _combvane_deb_shlibdeps("${_work}" "${arch}" DEPENDS ${_elf_files})
  else()
    _combvane_deb_foreign_depends("${tree}" DEPENDS ${_elf_files})
  endif()

  # DEBIAN/md5sums and DEBIAN/control (Installed-Size in KiB, file by file).
  set(_md5sums "")
  set(_size 0)
  foreach(_file IN LISTS _files)
    file(SIZE "${_file}" _bytes)
    math(EXPR _size "${_size} + (${_bytes} + 1023) / 1024")
    file(MD5 "${_file}" _md5)
    file(RELATIVE_PATH _rel "${_root}" "${_file}")
    string(APPEND _md5sums "${_md5}  ${_rel}\n")
  endforeach()
  file(WRITE "${_root}/DEBIAN/md5sums" "${_md5sums}")
  set(VERSION "${_version}")
  set(ARCH "${arch}")
  set(MAINTAINER "${CPACK_PACKAGE_VENDOR} <${CPACK_COMBVANE_VENDOR_EMAIL}>")
  set(INSTALLED_SIZE "${_size}")
  set(HOMEPAGE "${CPACK_COMBVANE_VENDOR_URL}")
  set(PRODUCT_NAME "${CPACK_COMBVANE_PRODUCT_NAME}")
  set(EXTRA_DESCRIPTION "${_extra_description}")
  configure_file("${CPACK_COMBVANE_SOURCE_DIR}/packaging/debian/control.in"
                 "${_work}/control.tmp" @ONLY)
  file(READ "${_work}/control.tmp" _control)
  string(STRIP "${_control}" _control)
  file(WRITE "${_root}/DEBIAN/control" "${_control}\n")
  file(CHMOD_RECURSE "${_root}/DEBIAN" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)

  # Every time stamp is the changelog's date: the same sources give the same package.
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${_root}/*")
  combvane_require_program(_touch touch coreutils)
  combvane_run("${_touch}" -h -d "@${_epoch}" "${_root}" ${_entries})

  set(_deb "${outdir}/combvane_${_version}_${arch}.deb")
  combvane_run("${_dpkg_deb}" --root-owner-group -Zxz --build "${_root}" "${_deb}")
  set(${out_file} "${_deb}" PARENT_SCOPE)
endfunction()
