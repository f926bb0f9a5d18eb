#!/usr/bin/env bash
# Instructions per sample of the block routine, per state and block size, from callgrind on the
# fixed run (only fixed_run_block and what it calls is counted).
#   bench/callgrind.sh [BUILD_DIR]   (default build/linux; needs valgrind)
set -euo pipefail
build="${1:-build/linux}"
exe="$(find "$build" -name combvane_dsp_fixed_run -type f -perm -u+x | head -n 1)"
[ -n "$exe" ] || { echo "combvane_dsp_fixed_run not found under $build" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
samples=49152
names=(defaults settled gliding fb_minimum)
printf '%-11s %6s %14s %14s\n' state block 'Ir/sample' 'reference'
for state in 0 1 2 3; do
  for block in 32 256 2048; do
    row=()
    for impl in fast reference; do
      out="$tmp/cg.$state.$block.$impl"
      valgrind --tool=callgrind --collect-atstart=no --toggle-collect='fixed_run_block*' \
        --callgrind-out-file="$out" "$exe" "$state" "$block" "$impl" >/dev/null 2>&1
      total="$(awk '/^(summary|totals):/ {print $2; exit}' "$out")"
      row+=("$(awk -v t="$total" -v n="$samples" 'BEGIN {printf "%.1f", t / n}')")
    done
    printf '%-11s %6s %14s %14s\n' "${names[$state]}" "$block" "${row[0]}" "${row[1]}"
  done
done
