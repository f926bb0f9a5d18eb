#!/usr/bin/env bash
# The shipped Linux module exports exactly its four entry points and needs nothing but the C
# library and the C math library.
set -euo pipefail
so="$1"
exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort | tr '\n' ' ')
expected="GetPluginFactory ModuleEntry ModuleExit TCharToD "
if [ "$exports" != "$expected" ]; then
  echo "exports: '$exports', expected '$expected'"
  exit 1
fi
needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6) ;;
    *) echo "unexpected NEEDED entry: $lib"; exit 1 ;;
  esac
done
echo "$needed" | grep -q 'libc.so.6' || { echo "libc.so.6 missing from NEEDED"; exit 1; }
if readelf -d "$so" | grep -q SONAME; then
  echo "the module must have no internal library name"
  exit 1
fi
echo "exports: $exports; needs: $needed"
