# GoogleTest: Debian's prebuilt library for native builds; built from Debian's source copy when
# cross-compiling (the prebuilt one is for the build machine).
if(CMAKE_CROSSCOMPILING)
  set(COMBVANE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${COMBVANE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# combvane_add_gtest(name SOURCES... [LIBS ...]): one GoogleTest executable, its tests discovered
# by CTest. Every test finds this tree's bundle: hostlib::defaultBundlePath() with the path compiled
# in (combvane_build_bundle), and $COMBVANE_BUNDLE in its environment.
function(combvane_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  combvane_test_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} combvane_build_bundle GTest::gtest_main)
  # The executable's name before each test's, so that two builds of one source (the fast-path
  # tests against each set of kernels) give distinct names and a failure says which one failed.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 TEST_PREFIX "${name}."
                       PROPERTIES ENVIRONMENT "COMBVANE_BUNDLE=${COMBVANE_BUNDLE_DIR}")
endfunction()

# combvane_add_linux_module_test(name module [EXPORT...]): a shipped Linux module checked by
# tests/module/check_linux_module.sh: the target's machine as readelf names it, exactly the
# exports named (the VST 3 module's four when none are), its NEEDED libraries and glibc symbol
# versions.
function(combvane_add_linux_module_test name module)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(_machine "AArch64")
  else()
    set(_machine "Advanced Micro Devices X86-64")
  endif()
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/module/check_linux_module.sh
                   $<TARGET_FILE:${module}> ${_machine} ${ARGN})
endfunction()
