#!/usr/bin/env bash
# Linux aarch64 cross build (GCC cross compiler): the bundle, its static checks (exports, NEEDED,
# glibc 2.17 symbol versions), and the unit and host-level tests under qemu user-mode emulation,
# including the rendering compared byte for byte with the x86-64 Linux build's. No fuzzers or
# benchmarks under emulation. The Linux tree (built by 10-linux) is brought up to date first, so
# this suite also runs on its own.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target combvane combvane_render
cmake --preset linux-aarch64
cmake --build --preset linux-aarch64 -j "$(nproc)"
ctest --preset linux-aarch64
