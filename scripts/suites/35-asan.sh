#!/usr/bin/env bash
# The test suite with AddressSanitizer and UndefinedBehaviorSanitizer, the module itself built
# instrumented and loaded by the instrumented host-level tests; the leak checker runs at the end
# of every test program (the soak session and the fuzz targets' inputs included). The host is
# built instrumented too, so its tests run combvane-host itself under both sanitizers (the
# hostile-input cases among them); Ardour and the LV2 tools, which are not instrumented, are
# left out. Tests that replace malloc to count heap calls are not built here (the sanitizer owns
# the allocator); the module variant that wraps its own allocations still forwards to it and is
# kept.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
CC=clang CXX=clang++ cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOMBVANE_SANITIZE=address -DCOMBVANE_BUILD_BENCH=OFF -DCOMBVANE_BUILD_HOST=ON
cmake --build build/asan -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j 8
