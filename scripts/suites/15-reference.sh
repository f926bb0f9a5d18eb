#!/usr/bin/env bash
# The whole test suite once more with the comb filter's blocks routed to its per-sample reference
# form (COMBVANE_DSP_REFERENCE): nothing outside the block kernels may depend on them, and the
# fast-path tests then compare the reference form with itself. Benchmarks are not built.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
cmake -S . -B build/reference -DCMAKE_BUILD_TYPE=Release -DCOMBVANE_DSP_REFERENCE=ON \
  -DCOMBVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/reference -j "$(nproc)"
ctest --test-dir build/reference --output-on-failure -j 8
