# The Debian package `combvane` of one Linux build tree, built with dpkg-deb the way Debian's own
# helpers would build it:
#
#   /usr/lib/vst3/combvane.vst3           the bundle, and whatever else the tree installs by
#                                         default with the prefix /usr (/usr/lib/lv2/combvane.lv2)
#   /usr/bin/combvane-host                the host, when the tree builds it (native trees)
#   /usr/share/man/man1/combvane-host.1.gz   its manual page, with the host's own --help text
#   /usr/share/doc/combvane/copyright     machine-readable copyright file
#   /usr/share/doc/combvane/changelog.Debian.gz
#
# ELF files are stripped as dh_strip strips them, modes are 0755/0644, files belong to root,
# every time stamp is the changelog's date (also SOURCE_DATE_EPOCH for dpkg-deb), and Depends is what
# dpkg-shlibdeps computes from the ELF files. The version is the top entry of
# packaging/debian/changelog, whose upstream part must be the project's version.

# _combvane_deb_foreign_depends(out files...): Depends of a package for another architecture than
# the build machine's (arm64 built on amd64), where dpkg-shlibdeps has no libc6 of that
# architecture to look at (the cross toolchain's shlibs would ask for the cross libc's own
# version). The files may need only the C library and the C math library, both from libc6; the
# highest GLIBC_ symbol version they require is the oldest libc6 that has every symbol they bind.
function(_combvane_deb_foreign_depends out)
  combvane_require_program(_readelf readelf binutils)
  set(_highest "")
  foreach(_file IN LISTS ARGN)
    combvane_run("${_readelf}" -d -V -W "${_file}" OUTPUT _dynamic)
    string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]*\\]" _needed "${_dynamic}")
    foreach(_lib IN LISTS _needed)
      string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" _lib "${_lib}")
      if(NOT _lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux-[a-z0-9_-]+\\.so\\.[0-9]+)$")
        combvane_fail("${_file} needs ${_lib}: only libc6's libraries are known for ${arch}")
      endif()
    endforeach()
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" _versions "${_dynamic}")
    foreach(_version IN LISTS _versions)
      string(REPLACE "Name: GLIBC_" "" _version "${_version}")
      if(NOT _highest OR _version VERSION_GREATER _highest)
        set(_highest "${_version}")
      endif()
    endforeach()
  endforeach()
  if(NOT _highest)
    combvane_fail("no GLIBC_ symbol version in ${ARGN}")
  endif()
  set(${out} "libc6 (>= ${_highest})" PARENT_SCOPE)
endfunction()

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

# combvane_make_deb(tree arch outdir out_file): builds the package of `tree` for the Debian
# architecture `arch` into outdir; out_file receives the package's path.
function(combvane_make_deb tree arch outdir out_file)
  combvane_require_program(_dpkg_deb dpkg-deb dpkg)
  combvane_require_program(_shlibdeps dpkg-shlibdeps dpkg-dev)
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

  # Depends: dpkg-shlibdeps reads debian/control for the package's name and architecture, and
  # finds the package's root by its DEBIAN folder.
  file(MAKE_DIRECTORY "${_root}/DEBIAN")
  file(WRITE "${_work}/debian/control"
       "Source: combvane\n\nPackage: combvane\nArchitecture: ${arch}\n")
  set(_shlibdeps_args -O)
  foreach(_file IN LISTS _elf_files)
    file(RELATIVE_PATH _file "${_work}" "${_file}")
    list(APPEND _shlibdeps_args "-e${_file}")
  endforeach()
  combvane_require_program(_dpkg dpkg dpkg)
  combvane_run("${_dpkg}" --print-architecture OUTPUT _build_arch)
  string(STRIP "${_build_arch}" _build_arch)
  if(arch STREQUAL _build_arch)
    combvane_run("${CPACK_COMBVANE_CMAKE}" -E env "DEB_HOST_ARCH=${arch}"
                 "${_shlibdeps}" ${_shlibdeps_args} IN "${_work}" OUTPUT _shlibs)
    string(REGEX MATCH "shlibs:Depends=([^\n]*)" _match "${_shlibs}")
    set(DEPENDS "${CMAKE_MATCH_1}")
  else()
    _combvane_deb_foreign_depends(DEPENDS ${_elf_files})
  endif()
  if(NOT DEPENDS)
    combvane_fail("dpkg-shlibdeps computed no dependencies: ${_shlibs}")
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
