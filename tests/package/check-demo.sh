#!/usr/bin/env bash
# The newcomer's first command leaves a build tree whose every LV2 bundle works:
#
#   check-demo.sh
#
# Runs scripts/demo.sh in a fresh build/demo, then, for every *.lv2 folder anywhere in that tree,
# runs lv2apply with LV2_PATH at the folder's parent on a short mono WAV: it must load the
# folder's plug-in (a folder with the Turtle files but no module makes lilv's hosts fail or
# crash) and write the output. The factory presets are in build/demo/presets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
fail() {
  echo "check-demo: $*" >&2
  exit 1
}
build="$root/build/demo"
rm -rf "$build"
bash scripts/demo.sh >"$root/build/demo.log" 2>&1 || { tail -n 40 "$root/build/demo.log"; fail "scripts/demo.sh"; }
tail -n 6 "$root/build/demo.log"

work="$root/build/demo-check"
rm -rf "$work"
mkdir -p "$work"
# 0.1 s of a 440 Hz tone, mono, 16-bit, 48 kHz.
python3 - "$work/in.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 48000)))
                           for i in range(4800)))
PY

mapfile -t bundles < <(find "$build" -type d -name '*.lv2' | LC_ALL=C sort)
[ ${#bundles[@]} -gt 0 ] || fail "no LV2 bundle in $build"
n=0
for bundle in "${bundles[@]}"; do
  [ -f "$bundle/manifest.ttl" ] || fail "$bundle has no manifest.ttl"
  mapfile -t uris < <(sed -n 's/^<\([a-z]*:[^>]*\)>$/\1/p' "$bundle/manifest.ttl" | sort -u)
  [ ${#uris[@]} -gt 0 ] || fail "$bundle/manifest.ttl names no plug-in"
  for uri in "${uris[@]}"; do
    # Preset subjects are in the manifest too; only plug-ins are applied.
    case "$uri" in *#*) continue ;; esac
    n=$((n + 1))
    out="$work/out-$n.wav"
    LV2_PATH="$(dirname "$bundle")" lv2apply -i "$work/in.wav" -o "$out" "$uri" \
      >"$work/lv2apply-$n.txt" 2>&1 ||
      { cat "$work/lv2apply-$n.txt"; fail "lv2apply $uri from $bundle failed ($?)"; }
    [ -s "$out" ] || fail "lv2apply $uri from $bundle wrote no output"
    echo "lv2apply: $uri from ${bundle#"$root"/} processed the input"
  done
done
ls "$build"/presets/*.vstpreset >/dev/null 2>&1 || fail "no factory preset in $build/presets"
echo "demo tree: ${#bundles[@]} LV2 bundle(s), all load; $(ls "$build"/presets/*.vstpreset | wc -l) presets"
