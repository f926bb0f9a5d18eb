#!/usr/bin/env bash
# libFuzzer runs of every host-facing input (tests/fuzz): the plug-in's code built with clang,
# AddressSanitizer, UndefinedBehaviorSanitizer (with float division by zero) and coverage
# instrumentation (the DSP engine's sample loops left out of the coverage feedback,
# tests/fuzz/coverage_ignore.txt). Each target first replays its committed seed and regression
# inputs, then fuzzes for a bounded time (FUZZ_SECONDS, 60 by default) from a copy of its seed
# corpus. A crash, a failed check, a leak or a hang (FUZZ_TIMEOUT seconds for one input) fails
# the suite and leaves the input under build/fuzz/artifacts/<target>/; keep it in
# tests/fuzz/regression/<target>/ once fixed.
set -euo pipefail
cd "${COMBVANE_ROOT:-$(dirname "$0")/../..}"
seconds="${FUZZ_SECONDS:-60}"
timeout_s="${FUZZ_TIMEOUT:-10}"
targets=(state value_text process info)

flags=(
  -fsanitize=fuzzer-no-link,address,undefined,float-divide-by-zero
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer
  "-fsanitize-coverage-ignorelist=$PWD/tests/fuzz/coverage_ignore.txt"
)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCOMBVANE_SANITIZE=$(IFS=';'; echo "${flags[*]}")" \
  -DCOMBVANE_BUILD_BENCH=OFF -DCOMBVANE_BUILD_HOST=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]/#/combvane_fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: replay, then fuzz. Leaves build/fuzz/<target>.result with a line of figures, or
# nothing when it failed.
fuzz_target() {
  local t="$1"
  local exe="build/fuzz/tests/fuzz/combvane_fuzz_$t"
  local work="build/fuzz/work/$t"
  local artifacts="build/fuzz/artifacts/$t"
  rm -rf "$work" "build/fuzz/$t.result"
  mkdir -p "$work" "$artifacts"
  cp tests/fuzz/corpus/"$t"/* "$work"/
  local seeds
  seeds="$(ls "$work" | wc -l)"
  local regressions
  mapfile -t regressions < <(find "tests/fuzz/regression/$t" -type f ! -name '*.md' 2>/dev/null |
                             sort)
  if ! "$exe" -timeout="$timeout_s" "$work"/* "${regressions[@]}" >"build/fuzz/$t.replay.log" 2>&1
  then
    tail -n 40 "build/fuzz/$t.replay.log"
    echo "$t: a committed input fails"
    return 1
  fi
  if ! "$exe" -max_total_time="$seconds" -timeout="$timeout_s" -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" >"build/fuzz/$t.log" 2>&1; then
    tail -n 60 "build/fuzz/$t.log"
    echo "$t: the fuzzer found a failing input: $(ls "$artifacts")"
    return 1
  fi
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$t.log")"
  echo "$t: $seeds seed and ${#regressions[@]} regression inputs replayed;" \
       "$runs executions in $seconds s, corpus grown to $(ls "$work" | wc -l) inputs;" \
       "no crash, no failed check, no hang, no leak" >"build/fuzz/$t.result"
}

failed=0
# The process target makes heavy use of page faults (two delay rings per activation) and slows
# down badly next to other runs, so it fuzzes alone; the three others then fuzz at the same time
# wherever there is more than one core (on two cores each gets less than a core for the same
# bounded time, which keeps the suite's length fixed on small CI machines).
echo "--- process: $seconds s"
fuzz_target process || failed=1
others=(state value_text info)
if [ "$(nproc)" -ge 2 ]; then
  echo "--- ${others[*]} at the same time: $seconds s"
  pids=()
  for t in "${others[@]}"; do
    fuzz_target "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do
    wait "$p" || failed=1
  done
else
  for t in "${others[@]}"; do
    echo "--- $t: $seconds s"
    fuzz_target "$t" || failed=1
  done
fi
for t in "${targets[@]}"; do
  cat "build/fuzz/$t.result" 2>/dev/null || echo "$t: FAILED"
done
exit "$failed"
