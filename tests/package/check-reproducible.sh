#!/usr/bin/env bash
# The package target gives the same files, byte for byte, from the same sources built at another
# time in another place:
#
#   check-reproducible.sh WORK_DIR PACKAGE_DIR
#
# PACKAGE_DIR is the output of a first build (build/linux/package). The sources are copied (the
# files git knows and the new ones it does not ignore) into WORK_DIR/src, every file and folder of
# the copy is given another time, and the copy's four preset trees are configured and built, on
# one processor core, with what the package target takes from them (the bundles, the host and the
# factory presets; no tests, no benchmarks), then the package target runs there. Its SHA256SUMS must be the first
# build's. A difference names the files that differ and where in them.
set -euo pipefail
work="$1"
first="$(realpath "$2")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fail() {
  echo "check-reproducible: $*" >&2
  exit 1
}
[ -f "$first/SHA256SUMS" ] || fail "no $first/SHA256SUMS: build the package target first"
rm -rf "$work"
mkdir -p "$work/src"
work="$(realpath "$work")"
src="$work/src"

(cd "$root" && git ls-files -z --cached --others --exclude-standard |
   tar --null -T - -cf -) | tar -xf - -C "$src"
# Another time for everything: the build and the packages must not depend on it.
find "$src" -exec touch -h -d '2001-02-03 04:05:06' {} +

start=$SECONDS
# On one core, where the first build had more: tools that split their work by the number of
# threads must not let it reach the output (ld64.lld's LC_UUID did).
cpu="$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')"
one_core=(taskset -c "$cpu")
for preset in linux linux-aarch64 windows macos; do
  cmake -S "$src" --preset "$preset" -DCOMBVANE_BUILD_TESTS=OFF -DCOMBVANE_BUILD_BENCH=OFF \
    >"$work/configure-$preset.txt" 2>&1 || { cat "$work/configure-$preset.txt"; fail "configure $preset"; }
  (cd "$src" && "${one_core[@]}" cmake --build --preset "$preset" -j 2) >"$work/build-$preset.txt" 2>&1 ||
    { tail -n 40 "$work/build-$preset.txt"; fail "build $preset"; }
done
(cd "$src" && "${one_core[@]}" cmake --build --preset package) >"$work/package.txt" 2>&1 ||
  { tail -n 40 "$work/package.txt"; fail "the package target in the copy"; }
echo "second build of the package's trees and the package target: $((SECONDS - start)) s"

second="$src/build/linux/package"
if cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS"; then
  echo "SHA256SUMS identical:"
  cat "$second/SHA256SUMS"
  exit 0
fi
diff "$first/SHA256SUMS" "$second/SHA256SUMS" || true
for name in $(awk '{ print $2 }' "$first/SHA256SUMS"); do
  if ! cmp -s "$first/$name" "$second/$name"; then
    echo "$name differs: $(cmp -l "$first/$name" "$second/$name" 2>/dev/null | wc -l) bytes," \
      "the first at $(cmp "$first/$name" "$second/$name" 2>&1 | sed 's/.*differ: //')"
  fi
done
fail "the second build's packages differ from the first's"
