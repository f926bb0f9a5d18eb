#!/usr/bin/env bash
# Before and after in one run: bench/compare.sh BASE_REVISION
# Builds BASE_REVISION's plug-in and DSP library next to the working tree's (under build/compare/)
# and prints, for both and for the per-sample reference loop:
# - instructions per sample of the block routine (valgrind --tool=callgrind on the fixed runs) in
#   each engine state at blocks of 32 and 256, and at short feedback delays (block 256);
# - the plug-in's process() per call without samples, null and empty change list, net of the
#   host's own instructions (the caller's MXCSR has both modes clear, the costlier case), and the
#   same for floor_process, the trivial process() of bench/process_fixed_run.cpp;
# - the plug-in's process() per call at blocks of 1, 8, 32, 256 and 4096 samples, settled and
#   gliding, net of the host's own instructions;
# - the cost of one parameter change at block 32 with all five parameters moving: blocks with
#   five changes against the blocks without any between them, net of the host, divided by 5;
# - time per sample at short feedback delays (Google Benchmark, cycles), with the bound that the
#   recursion sets (see BM_short_feedback in bench/dsp_bench.cpp).
# Needs valgrind and Google Benchmark. Takes a few minutes.
set -euo pipefail
base="${1:?usage: bench/compare.sh BASE_REVISION}"
root="$(pwd)"
work="$root/build/compare"
rm -rf "$work/src"
mkdir -p "$work/src"
git archive "$base" | tar -x -m -C "$work/src" # -m: new mtimes, so a reused tree rebuilds
cmake -S "$work/src" -B "$work/base" -DCMAKE_BUILD_TYPE=Release -DCOMBVANE_BUILD_TESTS=OFF \
  -DCOMBVANE_BUILD_BENCH=OFF -DCOMBVANE_BUILD_HOST=OFF >/dev/null
cmake --build "$work/base" -j "$(nproc)" --target combvane >/dev/null
cmake -S . -B "$work/now" -DCMAKE_BUILD_TYPE=Release -DCOMBVANE_BUILD_TESTS=OFF \
  -DCOMBVANE_BENCH_BASELINE="$work/src" >/dev/null
cmake --build "$work/now" -j "$(nproc)" --target combvane combvane_dsp_fixed_run \
  combvane_dsp_fixed_run_baseline combvane_process_fixed_run combvane_dsp_bench \
  combvane_dsp_bench_baseline >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
now="$work/now/bench"
samples=49152

# Instructions per sample inside fixed_run_block.
per_sample() { # exe state block impl fb_samples
  local out="$tmp/cg.$RANDOM"
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='fixed_run_block*' \
    --callgrind-out-file="$out" "$1" "$2" "$3" "$4" "$5" >/dev/null 2>&1
  awk -v n="$samples" '/^(summary|totals):/ {printf "%.1f", $2 / n; exit}' "$out"
}

echo "Block routine, instructions per sample (callgrind)"
printf '%-16s %6s %8s %8s %9s\n' case block before after reference
row() { # label state block fb_samples
  printf '%-16s %6s %8s %8s %9s\n' "$1" "$3" \
    "$(per_sample "$now/combvane_dsp_fixed_run_baseline" "$2" "$3" fast "$4")" \
    "$(per_sample "$now/combvane_dsp_fixed_run" "$2" "$3" fast "$4")" \
    "$(per_sample "$now/combvane_dsp_fixed_run" "$2" "$3" reference "$4")"
}
names=(defaults settled gliding fb_minimum coeff_glide)
for state in 0 1 2 3 4; do
  for block in 32 256; do
    row "${names[$state]}" "$state" "$block" 4
  done
done
for d in 1 1.5 2 3.5 4 4.8 8 12 16; do
  row "fb ${d} samples" 5 256 "$d"
done

# Module instructions per call: everything counted inside the wrapper minus the host's functions.
module_per_call() { # bundle mode function calls
  local out="$tmp/pc.$RANDOM"
  COMBVANE_BUNDLE="$1" valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$3" \
    --callgrind-out-file="$out" "$now/combvane_process_fixed_run" "$2" "${5:-0}" >/dev/null 2>&1
  callgrind_annotate --inclusive=no --threshold=100 "$out" 2>/dev/null |
    sed -n '/file:function/,/^$/p' |
    awk -v c="$4" 'NR > 2 && NF > 1 {
        x = $1; gsub(",", "", x)
        if ($0 !~ /hostlib::/) p += x
      } END { printf "%.1f", p / c }'
}
echo
echo "process(), 0 samples: module instructions per call, net of the host (valgrind runs the"
echo "calls with the MXCSR modes clear, so both mode switches are counted)"
printf '%-22s %8s %8s %8s\n' 'change list' before after floor
for mode in null empty; do
  printf '%-22s %8s %8s %8s\n' "$mode" \
    "$(module_per_call "$work/base/combvane.vst3" "$mode" 'fixed_process_call(*' 4096)" \
    "$(module_per_call "$work/now/combvane.vst3" "$mode" 'fixed_process_call(*' 4096)" \
    "$(module_per_call "$work/now/combvane.vst3" "floor-$mode" 'fixed_floor_call(*' 4096)"
done

echo
echo "process() per call by block size: module instructions, net of the host; settled (10.3 ms,"
echo "250.7 ms, 0.7, 0.5, 0.8) and gliding (all five moving, the blocks without a change)"
printf '%-8s %10s %10s %10s %10s\n' block 'settled b' 'settled a' 'gliding b' 'gliding a'
for n in 1 8 32 256 4096; do
  printf '%-8s %10s %10s %10s %10s\n' "$n" \
    "$(module_per_call "$work/base/combvane.vst3" settled 'fixed_process_call(*' 4096 "$n")" \
    "$(module_per_call "$work/now/combvane.vst3" settled 'fixed_process_call(*' 4096 "$n")" \
    "$(module_per_call "$work/base/combvane.vst3" alternate 'fixed_process_call_quiet(*' 2048 "$n")" \
    "$(module_per_call "$work/now/combvane.vst3" alternate 'fixed_process_call_quiet(*' 2048 "$n")"
done

echo
echo "One parameter change at block 32, all five moving: module instructions"
printf '%-22s %8s %8s\n' '' before after
change_cost() { # bundle
  local with quiet
  with="$(module_per_call "$1" alternate 'fixed_process_call_changes(*' 2048 32)"
  quiet="$(module_per_call "$1" alternate 'fixed_process_call_quiet(*' 2048 32)"
  awk -v a="$with" -v b="$quiet" 'BEGIN {printf "%.1f", (a - b) / 5}'
}
printf '%-22s %8s %8s\n' 'per change' "$(change_cost "$work/base/combvane.vst3")" \
  "$(change_cost "$work/now/combvane.vst3")"

echo
echo "Short feedback delays, block 256 (Google Benchmark): cycles per sample, and the time over"
echo "the long-delay settled filter and over the recursion's bound, both timed in the same iterations"
filter='BM_short_feedback/half_samples:(2|3|4|5|6|7|8|9|10|12|14|16|24|32)/'
counters() { # exe out
  "$1" --benchmark_filter="$filter" --benchmark_min_time=0.2 2>/dev/null |
    awk '/^BM_/ {
        name = $1; sub("/manual_time", "", name); sub("BM_short_feedback/half_samples:", "", name)
        for (i = 2; i <= NF; ++i) { split($i, kv, "="); c[kv[1]] = kv[2] }
        print name "|" c["fast_cyc"] "|" c["ref_cyc"] "|" c["vs_long"] "|" c["vs_bound"] }' >"$2"
}
counters "$now/combvane_dsp_bench_baseline" "$tmp/gb.before"
counters "$now/combvane_dsp_bench" "$tmp/gb.after"
printf '%-10s %8s %8s %9s %13s %13s\n' delay before after reference 'vs long b/a' 'vs bound b/a'
awk -F'|' 'NR == FNR { cyc[$1] = $2; vl[$1] = $4; vb[$1] = $5; next } {
    printf "%-10s %8.2f %8.2f %9.2f %6.2f/%-6.2f %6.2f/%-6.2f\n", $1 / 2, cyc[$1], $2, $3,
           vl[$1], $4, vb[$1], $5 }' "$tmp/gb.before" "$tmp/gb.after"
