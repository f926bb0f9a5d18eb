#!/usr/bin/env bash
# Fails when a C or C++ source of the project is not clang-format clean.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.c' '*.h.in' 2>/dev/null | grep -v '^tests/.*/corpus/' || true)
[ ${#files[@]} -eq 0 ] && exit 0
clang-format --dry-run --Werror "${files[@]}"
