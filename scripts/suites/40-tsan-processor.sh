#!/usr/bin/env bash
# The processor's state exchange under ThreadSanitizer: the module and the concurrency test built
# instrumented with clang, then the test (getState/setState on two threads while a third one
# processes blocks with parameter changes) run several times. A deadlock ends in the time-out.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOMBVANE_SANITIZE=thread -DCOMBVANE_BUILD_BENCH=OFF -DCOMBVANE_BUILD_HOST=OFF
cmake --build build/tsan -j "$(nproc)" --target combvane combvane_processor_concurrency_test
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export COMBVANE_BUNDLE="$PWD/build/tsan/combvane.vst3"
timeout 900 build/tsan/tests/processor/combvane_processor_concurrency_test --gtest_repeat=5
