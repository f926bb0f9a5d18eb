# The Windows installer combvane-<version>-setup.exe, made by makensis from
# packaging/windows/combvane.nsi, the bundle the Windows build tree puts into the package and the
# factory presets.
# The script gets two generated lists: the lines that create each folder and copy each file, and
# the lines that delete exactly those files and then those folders, deepest first (a folder is
# only removed when it is empty, so nothing the user put there goes).

# A file of the staging tree as an NSIS string: `$` would start a variable, so it is doubled.
function(_combvane_nsis_source path out)
  string(REPLACE "$" "$$" path "${path}")
  set(${out} "\"${path}\"" PARENT_SCOPE)
endfunction()

# An installed path (NSIS variables allowed, no quote in it) as an NSIS string.
function(_combvane_nsis_quote text out)
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# _combvane_nsis_lists(source destination install_var uninstall_var size_var): lines for every
# folder and file below `source` (a folder of the staging tree), installed as `destination`
# (an NSIS path). The sizes are added up in KiB.
function(_combvane_nsis_lists source destination install_var uninstall_var size_var)
  set(_install "${${install_var}}")
  set(_uninstall_files "")
  set(_size "${${size_var}}")
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true RELATIVE "${source}" "${source}/*")
  list(SORT _entries)
  set(_dirs "")
  set(_files "")
  foreach(_entry IN LISTS _entries)
    if(IS_DIRECTORY "${source}/${_entry}")
      list(APPEND _dirs "${_entry}")
    else()
      list(APPEND _files "${_entry}")
    endif()
  endforeach()
  _combvane_nsis_quote("${destination}" _root)
  string(APPEND _install "CreateDirectory ${_root}\n")
  foreach(_dir IN LISTS _dirs)
    string(REPLACE "/" "\\" _win "${_dir}")
    _combvane_nsis_quote("${destination}\\${_win}" _path)
    string(APPEND _install "CreateDirectory ${_path}\n")
  endforeach()
  foreach(_file IN LISTS _files)
    get_filename_component(_parent "${_file}" DIRECTORY)
    string(REPLACE "/" "\\" _win_parent "${_parent}")
    string(REPLACE "/" "\\" _win "${_file}")
    if(_parent)
      _combvane_nsis_quote("${destination}\\${_win_parent}" _out)
    else()
      set(_out "${_root}")
    endif()
    _combvane_nsis_source("${source}/${_file}" _from)
    _combvane_nsis_quote("${destination}\\${_win}" _to)
    string(APPEND _install "SetOutPath ${_out}\nFile ${_from}\n")
    string(APPEND _uninstall_files "Delete ${_to}\n")
    file(SIZE "${source}/${_file}" _bytes)
    math(EXPR _size "${_size} + (${_bytes} + 1023) / 1024")
  endforeach()
  # Folders deepest first, the root last.
  set(_uninstall_dirs "")
  foreach(_dir IN LISTS _dirs)
    string(REPLACE "/" "\\" _win "${_dir}")
    _combvane_nsis_quote("${destination}\\${_win}" _path)
    string(PREPEND _uninstall_dirs "RMDir ${_path}\n")
  endforeach()
  set(${install_var} "${_install}" PARENT_SCOPE)
  set(${uninstall_var} "${${uninstall_var}}${_uninstall_files}${_uninstall_dirs}RMDir ${_root}\n"
      PARENT_SCOPE)
  set(${size_var} "${_size}" PARENT_SCOPE)
endfunction()

# combvane_make_installer(stage outdir out_file): builds the installer from the package's
# staging folder (Windows/combvane.vst3, Presets/) into outdir; out_file receives its path.
function(combvane_make_installer stage outdir out_file)
  combvane_require_program(_makensis makensis nsis)
  set(_work "${CPACK_COMBVANE_WORK_DIR}/windows")
  file(REMOVE_RECURSE "${_work}")
  file(MAKE_DIRECTORY "${_work}")
  set(_bundle "${stage}/Windows/combvane.vst3")
  if(NOT IS_DIRECTORY "${_bundle}")
    combvane_fail("the Windows tree puts no Windows/combvane.vst3 into the package")
  endif()

  set(_install "")
  set(_uninstall "")
  set(_size 0)
  set(_defines "")
  _combvane_nsis_lists("${_bundle}" "$COMMONFILES64\\VST3\\combvane.vst3" _install _uninstall
                       _size)
  # The factory presets, for all users, in the VST 3 preset folder of the vendor and plug-in
  # (C:\ProgramData\VST3 Presets\<vendor>\<plug-in name>).
  file(GLOB _presets "${stage}/Presets/*.vstpreset")
  if(_presets)
    file(MAKE_DIRECTORY "${_work}/presets")
    file(COPY ${_presets} DESTINATION "${_work}/presets")
    # The installer stores each file's time: the changelog's, as everywhere in the packages.
    combvane_deb_changelog(_version _epoch)
    combvane_touch_tree("${_work}/presets" "${_epoch}")
    set(_to "$APPDATA\\VST3 Presets\\${CPACK_PACKAGE_VENDOR}\\${CPACK_COMBVANE_PRODUCT_NAME}")
    _combvane_nsis_lists("${_work}/presets" "${_to}" _install _uninstall _size)
    list(APPEND _defines -DPRESETS)
  endif()
  file(WRITE "${_work}/install-files.nsh" "${_install}")
  file(WRITE "${_work}/uninstall-files.nsh" "${_uninstall}")

  set(_exe "${outdir}/combvane-${CPACK_PACKAGE_VERSION}-setup.exe")
  combvane_run("${_makensis}" -V2 -NOCD ${_defines}
               "-DPRODUCT_NAME=${CPACK_COMBVANE_PRODUCT_NAME}"
               "-DVENDOR=${CPACK_PACKAGE_VENDOR}"
               "-DVERSION=${CPACK_PACKAGE_VERSION}"
               "-DURL=${CPACK_COMBVANE_VENDOR_URL}"
               "-DSIZE_KB=${_size}"
               "-DOUTFILE=${_exe}"
               "-DINSTALL_FILES=${_work}/install-files.nsh"
               "-DUNINSTALL_FILES=${_work}/uninstall-files.nsh"
               "${CPACK_COMBVANE_SOURCE_DIR}/packaging/windows/combvane.nsi")
  set(${out_file} "${_exe}" PARENT_SCOPE)
endfunction()
