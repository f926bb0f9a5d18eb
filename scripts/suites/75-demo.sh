#!/usr/bin/env bash
# The README's first command (scripts/demo.sh) in a fresh build/demo, and the tree it leaves: every
# LV2 bundle in it loads in lv2apply (tests/package/check-demo.sh).
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
bash tests/package/check-demo.sh
