# Contents/Resources/moduleinfo.json of the bundle: the factory information and class list that a
# host would read from the factory, written from the same CMake variables that generate the
# factory's version.h (module/CMakeLists.txt). The class vendor is empty in the factory, so both
# classes carry the factory vendor here, as hosts fill it in; the SDK version is the one the
# Unicode class information reports. Included from plugin/CMakeLists.txt, where the target
# `combvane` and COMBVANE_BUNDLE_DIR exist.

# The bundle's name, without .vst3.
get_filename_component(COMBVANE_MODULE_NAME "${COMBVANE_BUNDLE_DIR}" NAME_WE)

# Every text goes into a JSON string as it is; refuse texts that would need escaping rather than
# write a file that says something else than the module.
foreach(_var COMBVANE_MODULE_NAME COMBVANE_VERSION COMBVANE_VENDOR COMBVANE_VENDOR_URL
             COMBVANE_VENDOR_EMAIL COMBVANE_PRODUCT_NAME COMBVANE_CONTROLLER_NAME
             COMBVANE_SUBCATEGORIES COMBVANE_SDK_VERSION COMBVANE_PROCESSOR_CID
             COMBVANE_CONTROLLER_CID)
  if("${${_var}}" STREQUAL "")
    message(FATAL_ERROR "moduleinfo.json: ${_var} is not set")
  endif()
  if("${${_var}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "moduleinfo.json: ${_var} holds a quote or backslash")
  endif()
endforeach()
foreach(_cid COMBVANE_PROCESSOR_CID COMBVANE_CONTROLLER_CID)
  if(NOT "${${_cid}}" MATCHES "^[0-9A-F]+$")
    message(FATAL_ERROR "moduleinfo.json: ${_cid} must be 32 upper-case hex digits")
  endif()
  string(LENGTH "${${_cid}}" _len)
  if(NOT _len EQUAL 32)
    message(FATAL_ERROR "moduleinfo.json: ${_cid} must be 32 upper-case hex digits")
  endif()
endforeach()

# "Fx|Delay" -> "Fx", "Delay"
string(REPLACE "|" "\", \"" COMBVANE_SUBCATEGORIES_JSON "\"${COMBVANE_SUBCATEGORIES}\"")

set(_moduleinfo_staged "${CMAKE_CURRENT_BINARY_DIR}/moduleinfo.json")
set(_moduleinfo_bundle "${COMBVANE_BUNDLE_DIR}/Contents/Resources/moduleinfo.json")
configure_file("${CMAKE_SOURCE_DIR}/cmake/moduleinfo.json.in" "${_moduleinfo_staged}" @ONLY)

# Copied into the bundle whenever the module is built, so the bundle never holds a stale file.
add_custom_command(
  OUTPUT "${_moduleinfo_bundle}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${COMBVANE_BUNDLE_DIR}/Contents/Resources"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_moduleinfo_staged}" "${_moduleinfo_bundle}"
  DEPENDS "${_moduleinfo_staged}"
  COMMENT "Writing ${COMBVANE_MODULE_NAME}.vst3/Contents/Resources/moduleinfo.json"
  VERBATIM)
add_custom_target(combvane_moduleinfo DEPENDS "${_moduleinfo_bundle}")
add_dependencies(combvane combvane_moduleinfo)
