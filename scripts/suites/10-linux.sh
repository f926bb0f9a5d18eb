#!/usr/bin/env bash
# Native Linux build: formatting, the bundle, unit and host-level tests.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
bash scripts/check-format.sh
cmake --preset linux
cmake --build --preset linux -j "$(nproc)"
ctest --preset linux
