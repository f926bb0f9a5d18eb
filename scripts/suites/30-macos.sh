#!/usr/bin/env bash
# macOS cross build (clang, ld64.lld, our own minimal SDK): the whole plug-in tree compiled with
# warnings as errors for x86-64 and arm64, the universal dylib bundle, and its static checks with
# the code signatures (nothing can run without a Mac). The package target and the archive's
# layout are the package suite's (70-package.sh).
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
cmake --preset macos
cmake --build --preset macos -j "$(nproc)"
ctest --preset macos
