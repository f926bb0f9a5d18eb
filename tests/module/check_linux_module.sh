#!/usr/bin/env bash
# A shipped Linux module, statically (any architecture, with the build machine's readelf): the
# expected machine, exactly its entry points exported (the VST 3 module's four unless others are
# named), nothing needed but the C library and the C math library, no internal library name, and
# no symbol version newer than GLIBC_2.17, so that it loads on glibc 2.17 and later.
#   check_linux_module.sh MODULE MACHINE [EXPORT...]   MACHINE as readelf names it, e.g. AArch64
set -euo pipefail
so="$1"
machine="$2"
shift 2
if [ $# -eq 0 ]; then
  set -- GetPluginFactory ModuleEntry ModuleExit TCharToD
fi
baseline="2.17"

fail() {
  echo "FAIL: $*"
  exit 1
}

got=$(readelf -h "$so" | sed -n 's/^[[:space:]]*Machine:[[:space:]]*//p')
[ "$got" = "$machine" ] || fail "machine '$got', expected '$machine'"

syms=$(readelf -W --dyn-syms "$so")
# Defined global and weak symbols: everything exported. Columns: Num Value Size Type Bind Vis Ndx Name.
exports=$(awk '$5 ~ /^(GLOBAL|WEAK)$/ && $7 != "UND" && NF >= 8 {print $8}' <<<"$syms" | sort | tr '\n' ' ')
expected="$(printf '%s\n' "$@" | sort | tr '\n' ' ')"
[ "$exports" = "$expected" ] || fail "exports: '$exports', expected '$expected'"

needed=$(readelf -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libm.so.6 " ] || fail "NEEDED: '$needed', expected libc.so.6 and libm.so.6"
if readelf -d "$so" | grep -q SONAME; then
  fail "the module must have no internal library name"
fi

# Every version the module requires (the version needs) and every version an import binds.
versions=$( (readelf -V -W "$so" | sed -n 's/^.*Name: \([A-Z_]*[0-9.]*\)[[:space:]].*$/\1/p'
             awk '$7 == "UND" {print $8}' <<<"$syms" | sed -n 's/^.*@\([A-Za-z_]*[0-9.]*\).*$/\1/p') |
  sort -u)
highest=""
for v in $versions; do
  case "$v" in
    GLIBC_[0-9]*) ;;
    *) fail "symbol version $v is not glibc's" ;;
  esac
  n="${v#GLIBC_}"
  if [ "$(printf '%s\n%s\n' "$baseline" "$n" | sort -V | tail -n 1)" != "$baseline" ]; then
    fail "needs $v, newer than GLIBC_$baseline: $(awk -v v="@$v" '$7 == "UND" && index($8, v) {print $8}' <<<"$syms" | tr '\n' ' ')"
  fi
  if [ -z "$highest" ] || [ "$(printf '%s\n%s\n' "${highest#GLIBC_}" "$n" | sort -V | tail -n 1)" = "$n" ]; then
    highest="$v"
  fi
done
[ -n "$highest" ] || fail "no glibc symbol versions found"

echo "machine: $machine; exports: $exports; needs: $needed; highest version: $highest"
