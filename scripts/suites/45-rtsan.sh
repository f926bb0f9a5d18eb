#!/usr/bin/env bash
# The audio path under RealtimeSanitizer (clang 22): pluginProcess and processParams are marked
# [[clang::nonblocking]] (and the LV2 edition's run), so in this build every call they make, down
# to the engine and the host's parameter-change interfaces, is checked, and any allocation, lock, wait or system call
# ends the run with a report. The whole test suite runs in this build: the processor's
# host-level and unit tests (blocks of every kind, parameter changes), its concurrency test
# (getState/setState on other threads while blocks run), the soak session and the fuzz targets'
# inputs. The test programs' own code is not marked, so it is not checked. Two controls show the
# check is live: the module calls the sanitizer's real-time entry, and a probe whose host
# callback allocates inside process() must be stopped by it.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
CC=clang-22 CXX=clang++-22 cmake -S . -B build/rtsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOMBVANE_SANITIZE=-fsanitize=realtime -DCOMBVANE_BUILD_BENCH=OFF -DCOMBVANE_BUILD_HOST=OFF \
  >/dev/null
cmake --build build/rtsan -j "$(nproc)"

module=build/rtsan/combvane.vst3/Contents/x86_64-linux/combvane.so
symbols="$(nm -D "$module")"
if ! grep -q '__rtsan_realtime_enter' <<<"$symbols"; then
  echo "the module has no real-time entry: the audio path is not marked nonblocking"
  exit 1
fi

# The LV2 edition's run is marked the same way; its host-level test runs below.
if ! nm -D build/rtsan/combvane.lv2/combvane.so | grep -q '__rtsan_realtime_enter'; then
  echo "the LV2 module has no real-time entry: its run is not marked nonblocking"
  exit 1
fi

symbolizer="$(command -v llvm-symbolizer-22 || command -v llvm-symbolizer || true)"
export RTSAN_OPTIONS="halt_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export COMBVANE_BUNDLE="$PWD/build/rtsan/combvane.vst3"

probe_log=build/rtsan/probe.log
if build/rtsan/tests/soak/combvane_rtsan_probe >"$probe_log" 2>&1; then
  cat "$probe_log"
  echo "the probe's allocation inside process() went unnoticed"
  exit 1
fi
if ! grep -q 'RealtimeSanitizer' "$probe_log"; then
  cat "$probe_log"
  echo "the probe failed without the real-time report"
  exit 1
fi
reported="$(grep -m1 -o 'unsafe function `[a-z_]*`' "$probe_log" || true)"
echo "control: an allocation inside process() is reported ($reported)"

ctest --test-dir build/rtsan --output-on-failure -j 8
# The state exchange under load a few more times.
build/rtsan/tests/processor/combvane_processor_concurrency_test --gtest_repeat=3 --gtest_brief=1
