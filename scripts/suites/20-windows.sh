#!/usr/bin/env bash
# Windows cross build (mingw-w64): the DLL bundle, the unit and host-level tests under Wine, and
# the Windows rendering compared with the Linux build's. The Linux tree (built by 10-linux) is
# brought up to date first, so this suite also runs on its own. The windows test preset runs a
# failed test once more: a Wine process can die at start-up, without any output, while the prefix's
# services are still coming up.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target combvane combvane_render
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows
