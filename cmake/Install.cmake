# `cmake --install`: the bundle goes where VST 3 hosts look for it (component `bundle`), on Linux
# the LV2 edition where LV2 hosts look for it (component `lv2`), and the factory presets
# (component `presets`, saved by the host's build: a tree without the host has none) where VST 3
# hosts look for presets, in a folder per vendor and plug-in name.
#
#   COMBVANE_INSTALL_USER=OFF (default)  <prefix>/lib/vst3/combvane.vst3, for system-wide installs
#                                        and packages (prefix /usr/local unless --prefix is given;
#                                        hosts scan /usr/lib/vst3 and /usr/local/lib/vst3)
#   COMBVANE_INSTALL_USER=ON             the installing user's own folder: ~/.vst3 on Linux,
#                                        ~/Library/Audio/Plug-Ins/VST3 on macOS,
#                                        %LOCALAPPDATA%/Programs/Common/VST3 on Windows
#
# The LV2 bundle likewise: <prefix>/lib/lv2/combvane.lv2 (lilv-based hosts scan /usr/lib/lv2 and
# /usr/local/lib/lv2), or ~/.lv2/combvane.lv2 with COMBVANE_INSTALL_USER=ON.
#
# The presets: <prefix>/share/vst3/presets/Quimbrel/<plug-in name> (hosts read
# /usr/share/vst3/presets and /usr/local/share/vst3/presets), or with COMBVANE_INSTALL_USER=ON
# ~/.vst3/presets/Quimbrel/<plug-in name> on Linux, ~/Library/Audio/Presets/Quimbrel/<plug-in
# name> on macOS, %USERPROFILE%/Documents/VST3 Presets/Quimbrel/<plug-in name> on Windows.
#
# The choice is made when configuring (cmake -DCOMBVANE_INSTALL_USER=ON) and can be overridden for
# one install with `cmake -DCOMBVANE_INSTALL_USER=ON -P <build>/cmake_install.cmake`. The user
# folder is taken from the environment at install time, not at configure time. DESTDIR applies to
# both. Included from plugin/CMakeLists.txt.
option(COMBVANE_INSTALL_USER
       "cmake --install puts the bundle in the user's VST 3 folder (~/.vst3), not <prefix>/lib/vst3"
       OFF)

set(_preset_subdir "${COMBVANE_VENDOR}/${COMBVANE_PRODUCT_NAME}")
if(WIN32)
  set(_vst3_user_dir "\$ENV{LOCALAPPDATA}/Programs/Common/VST3")
  set(_preset_user_dir "\$ENV{USERPROFILE}/Documents/VST3 Presets/${_preset_subdir}")
elseif(APPLE)
  set(_vst3_user_dir "\$ENV{HOME}/Library/Audio/Plug-Ins/VST3")
  set(_preset_user_dir "\$ENV{HOME}/Library/Audio/Presets/${_preset_subdir}")
else()
  set(_vst3_user_dir "\$ENV{HOME}/.vst3")
  set(_preset_user_dir "\$ENV{HOME}/.vst3/presets/${_preset_subdir}")
endif()

if(COMBVANE_INSTALL_USER)
  set(_install_user_default ON)
else()
  set(_install_user_default OFF)
endif()

# One install step of `component`: the folder is chosen at install time, `user_dir` (taken from
# the environment then) or <prefix>/`prefix_subdir`, and `install_code` installs into it as
# _combvane_dir.
function(_combvane_install_choosing_folder component user_dir prefix_subdir install_code)
  install(CODE "
if(NOT DEFINED COMBVANE_INSTALL_USER)
  set(COMBVANE_INSTALL_USER ${_install_user_default})
endif()
if(COMBVANE_INSTALL_USER)
  set(_combvane_dir \"${user_dir}\")
else()
  set(_combvane_dir \"\${CMAKE_INSTALL_PREFIX}/${prefix_subdir}\")
endif()
${install_code}
" COMPONENT ${component})
endfunction()

_combvane_install_choosing_folder(bundle "${_vst3_user_dir}" "lib/vst3"
  "file(INSTALL DESTINATION \"\${_combvane_dir}\" TYPE DIRECTORY
     FILES \"${COMBVANE_BUNDLE_DIR}\" USE_SOURCE_PERMISSIONS)")

if(COMBVANE_LV2_BUNDLE_DIR)
  _combvane_install_choosing_folder(lv2 "\$ENV{HOME}/.lv2" "lib/lv2"
    "file(INSTALL DESTINATION \"\${_combvane_dir}\" TYPE DIRECTORY
     FILES \"${COMBVANE_LV2_BUNDLE_DIR}\" USE_SOURCE_PERMISSIONS)")
endif()

_combvane_install_choosing_folder(presets "${_preset_user_dir}"
                                  "share/vst3/presets/${_preset_subdir}"
  "file(GLOB _combvane_presets \"${COMBVANE_PRESET_DIR}/*.vstpreset\")
if(_combvane_presets)
  file(INSTALL DESTINATION \"\${_combvane_dir}\" TYPE FILE FILES \${_combvane_presets})
endif()")
