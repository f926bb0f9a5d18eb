#!/usr/bin/env bash
# Instruction counts with valgrind --tool=callgrind on fixed runs (wall times on a shared machine
# drift; these do not):
# - the block routine per sample, in each benchmark state and block size, next to the
#   per-sample form and their ratio (only fixed_run_block and what it calls is counted);
# - the built plug-in's process() per call on blocks of 0 samples, without a change list, with an
#   empty one and with five changes, split into the module's own instructions and the host's
#   queue calls made from inside it.
#   bench/callgrind.sh [BUILD_DIR]   (default build/linux; needs valgrind)
set -euo pipefail
build="${1:-build/linux}"
exe="$build/bench/combvane_dsp_fixed_run"
proc="$build/bench/combvane_process_fixed_run"
[ -x "$exe" ] || { echo "$exe not found" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

samples=49152
names=(defaults settled gliding fb_minimum coeff_glide)
printf '%-11s %6s %10s %10s %7s\n' state block 'fast Ir/s' 'ref Ir/s' ratio
for state in 0 1 2 3 4; do
  for block in 32 256 2048; do
    row=()
    for impl in fast reference; do
      out="$tmp/cg.$state.$block.$impl"
      valgrind --tool=callgrind --collect-atstart=no --toggle-collect='fixed_run_block*' \
        --callgrind-out-file="$out" "$exe" "$state" "$block" "$impl" >/dev/null 2>&1
      total="$(awk '/^(summary|totals):/ {print $2; exit}' "$out")"
      row+=("$(awk -v t="$total" -v n="$samples" 'BEGIN {printf "%.1f", t / n}')")
    done
    ratio="$(awk -v a="${row[0]}" -v b="${row[1]}" 'BEGIN {printf "%.3f", a / b}')"
    printf '%-11s %6s %10s %10s %7s\n' "${names[$state]}" "$block" "${row[0]}" "${row[1]}" "$ratio"
  done
done

[ -x "$proc" ] || { echo "$proc not found: process() not measured" >&2; exit 0; }
calls=4096
echo
printf '%-22s %10s %10s %10s\n' 'process(), 0 samples' 'module' 'host' 'total'
for mode in null empty five; do
  out="$tmp/pc.$mode"
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='fixed_process_call*' \
    --callgrind-out-file="$out" "$proc" "$mode" 0 >/dev/null 2>&1
  # Self cost per function; the host's functions are hostlib's and the call wrapper itself.
  callgrind_annotate --inclusive=no --threshold=100 "$out" 2>/dev/null |
    sed -n '/file:function/,/^$/p' |
    awk -v c="$calls" -v m="$mode" 'NR > 2 && NF > 1 {
        x = $1; gsub(",", "", x)
        if ($0 ~ /hostlib::|fixed_process_call/) h += x; else p += x
      } END { printf "%-22s %10.1f %10.1f %10.1f\n", m, p / c, h / c, (p + h) / c }'
done
