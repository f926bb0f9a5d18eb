#!/usr/bin/env bash
# The module's instructions per sample on x86-64 and on aarch64, with one counter for both:
# qemu user-mode emulation with the counting plugin of bench/qemu_insn_count.c, built here from
# its source. bench/module_count_run.cpp drives each processor's built module through its
# exports (a host's calls) in four states, at blocks of 32 and 256 samples; only instructions
# executed inside the module's code are counted.
#   bench/qemu_count.sh [BASE_REVISION]
# With BASE_REVISION, that revision's modules are built as well and measured in the same run by
# the same drivers, for a before/after table. Needs qemu-user, the aarch64 cross compiler and
# its sysroot (scripts/deps.sh). Takes a few minutes, mostly building.
set -euo pipefail
base="${1:-}"
root="$(pwd)"
work="$root/build/qemu-count"
sysroot=/usr/aarch64-linux-gnu
jobs="$(nproc)"
[ "$jobs" -gt 8 ] && jobs=8
mkdir -p "$work"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

plugin="$work/qemu_insn_count.so"
cc -O2 -shared -fPIC -Wall -Wextra -Werror -o "$plugin" bench/qemu_insn_count.c

# The counter itself: 2 M more iterations of a three-instruction loop must count exactly 6 M
# more instructions on both processors.
cc -O2 -Wall -Werror -o "$work/check-x86_64" bench/qemu_count_check.c
aarch64-linux-gnu-gcc -O2 -Wall -Werror -o "$work/check-aarch64" bench/qemu_count_check.c
emulate() { # arch out program args...
  local arch="$1" out="$2"
  shift 2
  if [ "$arch" = aarch64 ]; then
    qemu-aarch64 -L "$sysroot" -plugin "$plugin,out=$out" "$@"
  else
    qemu-x86_64 -plugin "$plugin,out=$out" "$@"
  fi
}
counted() { awk -v k="$1" '$1 == k {print $2}' "$2"; }
for arch in x86_64 aarch64; do
  emulate "$arch" "$tmp/c1" "$work/check-$arch" 1000000 || true
  emulate "$arch" "$tmp/c3" "$work/check-$arch" 3000000 || true
  d=$(($(counted range "$tmp/c3") - $(counted range "$tmp/c1")))
  if [ "$d" -ne 6000000 ]; then
    echo "counter check on $arch: 2 M iterations of 3 instructions counted $d" >&2
    exit 1
  fi
done
echo "counter check: 2 M more iterations of a 3-instruction loop count 6000000 more on both"

configure() { # source tree arch extra-args...
  local src="$1" tree="$2" arch="$3"
  shift 3
  local toolchain=()
  [ "$arch" = aarch64 ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-aarch64.cmake")
  cmake -S "$src" -B "$tree" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" -DCOMBVANE_BUILD_TESTS=OFF \
    "$@" >/dev/null
}
for arch in x86_64 aarch64; do
  configure "$root" "$work/now-$arch" "$arch" -DCOMBVANE_BUILD_HOST=ON -DCOMBVANE_BUILD_BENCH=ON
  cmake --build "$work/now-$arch" -j "$jobs" --target combvane combvane_module_count_run >/dev/null
done
if [ -n "$base" ]; then
  rm -rf "$work/base-src"
  mkdir -p "$work/base-src"
  git archive "$base" | tar -x -m -C "$work/base-src" # -m: new mtimes, so a reused tree rebuilds
  for arch in x86_64 aarch64; do
    configure "$work/base-src" "$work/base-$arch" "$arch" -DCOMBVANE_BUILD_HOST=OFF \
      -DCOMBVANE_BUILD_BENCH=OFF
    cmake --build "$work/base-$arch" -j "$jobs" --target combvane >/dev/null
  done
fi

samples=49152
per_sample() { # which arch state block
  local out="$tmp/n.$1.$2.$3.$4"
  COMBVANE_BUNDLE="$work/$1-$2/combvane.vst3" emulate "$2" "$out" \
    "$work/now-$2/bench/combvane_module_count_run" "$3" "$4" >/dev/null
  awk -v n="$samples" '$1 == "range" {printf "%.2f", $2 / n}' "$out"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo
echo "Module instructions per sample (qemu-user counter, inside the module's code)"
if [ -n "$base" ]; then
  echo "before: $(git rev-parse --short "$base"), after: the working tree"
  printf '%-16s | %-24s | %-24s\n' '' before after
  printf '%-10s %5s | %8s %8s %6s | %8s %8s %6s\n' state block 'x86-64' aarch64 ratio 'x86-64' \
    aarch64 ratio
else
  printf '%-10s %5s | %8s %8s %6s\n' state block 'x86-64' aarch64 ratio
fi
for state in settled gliding defaults short_fb; do
  for block in 32 256; do
    x="$(per_sample now x86_64 "$state" "$block")"
    a="$(per_sample now aarch64 "$state" "$block")"
    if [ -n "$base" ]; then
      bx="$(per_sample base x86_64 "$state" "$block")"
      ba="$(per_sample base aarch64 "$state" "$block")"
      printf '%-10s %5s | %8s %8s %6s | %8s %8s %6s\n' "$state" "$block" "$bx" "$ba" \
        "$(ratio "$ba" "$bx")" "$x" "$a" "$(ratio "$a" "$x")"
    else
      printf '%-10s %5s | %8s %8s %6s\n' "$state" "$block" "$x" "$a" "$(ratio "$a" "$x")"
    fi
  done
done

# The counter against callgrind on x86-64: the same blocks counted natively by valgrind, the
# self cost of the module's functions added up.
if command -v valgrind >/dev/null; then
  echo
  echo "x86-64 cross-check, module instructions in the counted blocks: qemu counter vs callgrind"
  for run in "settled 256" "gliding 32" "short_fb 32"; do
    set -- $run
    COMBVANE_BUNDLE="$work/now-x86_64/combvane.vst3" emulate x86_64 "$tmp/q" \
      "$work/now-x86_64/bench/combvane_module_count_run" "$1" "$2" >/dev/null
    COMBVANE_BUNDLE="$work/now-x86_64/combvane.vst3" valgrind --tool=callgrind \
      --collect-atstart=no --toggle-collect='counted_blocks*' --callgrind-out-file="$tmp/cg" \
      "$work/now-x86_64/bench/combvane_module_count_run" "$1" "$2" >/dev/null 2>&1
    q="$(counted range "$tmp/q")"
    c="$(callgrind_annotate --inclusive=no --threshold=100 "$tmp/cg" 2>/dev/null |
      sed -n '/file:function/,$p' | awk '/\/combvane\.so\]$/ { x = $1; gsub(",", "", x); s += x }
        END { print s + 0 }')"
    awk -v s="$1 $2" -v q="$q" -v c="$c" 'BEGIN {
        printf "%-14s %12d %12d  %+.3f %%\n", s, q, c, c ? 100 * (q - c) / c : 0 }'
  done
fi
