# Runs another build's render program (a native build of the same tree, typically the Linux
# preset's) to produce the reference the render of this build is compared with.
#   cmake -DRENDER=<program> -DBUNDLE=<bundle dir> -DOUT=<file> -P reference_render.cmake
if(NOT EXISTS "${RENDER}" OR NOT EXISTS "${BUNDLE}")
  message(FATAL_ERROR "no reference build: ${RENDER} or ${BUNDLE} is missing. Build the "
                      "reference tree first (for the presets: cmake --preset linux && "
                      "cmake --build --preset linux).")
endif()
execute_process(COMMAND "${RENDER}" --bundle "${BUNDLE}" --out "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${RENDER} failed (${rc})")
endif()
