# Compiler settings shared by every target of the project.
#
# combvane_plugin_flags(target): code that ends up inside the shipped module. C-like C++: no
# exceptions, no RTTI, no thread-safe statics (they would need the C++ run-time), hidden symbols,
# baseline code for the processor (x86-64, armv8-a), and floating point exactly as written (no contraction into FMA, no fast-math).
#
# combvane_test_flags(target): tests, benchmarks and host tools. Same warnings and the same
# floating-point rules; they may use the C++ library and exceptions, and see the shared test
# helpers of tests/support/.

set(COMBVANE_WARNINGS)
if(MSVC)
  list(APPEND COMBVANE_WARNINGS /W4 /WX)
else()
  list(APPEND COMBVANE_WARNINGS -Wall -Wextra -Werror)
endif()

set(COMBVANE_FP_FLAGS)
if(MSVC)
  list(APPEND COMBVANE_FP_FLAGS /fp:precise)
else()
  list(APPEND COMBVANE_FP_FLAGS -ffp-contract=off -fno-fast-math)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    # Plain char is unsigned in the aarch64 Linux ABI and signed everywhere else the module ships
    # (macOS arm64 included): signed here too, so that text handling is the same on every target.
    list(APPEND COMBVANE_FP_FLAGS -march=armv8-a -fsigned-char)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64" OR CMAKE_CXX_COMPILER_TARGET MATCHES "x86_64"
     OR WIN32 OR APPLE)
    list(APPEND COMBVANE_FP_FLAGS -march=x86-64 -mtune=generic)
  endif()
endif()

# ELF programs and modules resolve every symbol when they are loaded (-z now), not at the first
# call: nothing resolves lazily on the audio thread, and the relocations can be read-only. It binds
# no other symbol versions than a lazy link.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_link_options("LINKER:-z,now")
endif()

function(combvane_plugin_flags target)
  target_compile_options(${target} PRIVATE ${COMBVANE_WARNINGS} ${COMBVANE_FP_FLAGS})
  if(MSVC)
    target_compile_options(${target} PRIVATE /GR- /EHs-c- /Zc:threadSafeInit-)
  else()
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics
                                             -fvisibility=hidden -fvisibility-inlines-hidden)
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The C library's symbol versions the module may bind: glibc 2.17 and older.
    target_compile_options(${target} PRIVATE -include
                           "${CMAKE_SOURCE_DIR}/plugin/glibc_baseline.h")
  endif()
  if(COMBVANE_SANITIZE)
    target_compile_options(${target} PRIVATE ${COMBVANE_SANITIZE_FLAGS})
  endif()
endfunction()

function(combvane_test_flags target)
  target_compile_options(${target} PRIVATE ${COMBVANE_WARNINGS} ${COMBVANE_FP_FLAGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(COMBVANE_SANITIZE)
    target_compile_options(${target} PRIVATE ${COMBVANE_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${COMBVANE_SANITIZE_FLAGS})
  endif()
endfunction()
