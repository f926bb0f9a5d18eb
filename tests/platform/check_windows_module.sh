#!/usr/bin/env bash
# The shipped Windows module, statically: a DLL whose export table names it "combvane.vst3" and
# lists exactly DllMain (ordinal 1) and GetPluginFactory (ordinal 2), importing only the kernel
# library and the C run-time, in the bundle folder hosts look in.
#   check_windows_module.sh OBJDUMP MODULE
set -euo pipefail
objdump="$1"
dll="$2"

fail() {
  echo "FAIL: $*"
  exit 1
}

case "$dll" in
  */combvane.vst3/Contents/x86_64-win/combvane.vst3) ;;
  *) fail "$dll is not combvane.vst3/Contents/x86_64-win/combvane.vst3" ;;
esac
headers=$("$objdump" -p "$dll")
grep -q 'file format pei-x86-64' <<<"$("$objdump" -f "$dll")" || fail "not a PE32+ x86-64 file"
grep -Eq '^Characteristics .*' <<<"$headers" || fail "no PE header"
grep -q 'DLL' <<<"$(sed -n '/^Characteristics/,/^$/p' <<<"$headers")" || fail "not a DLL"

name=$(sed -n 's/^Name[[:space:]]*[0-9a-f]*[[:space:]]*\(.*\)$/\1/p' <<<"$headers" | head -n 1)
[ "$name" = "combvane.vst3" ] || fail "export table names the module '$name'"

# "[Ordinal/Name Pointer] Table" lists the names by ordinal (counted from the base, here 1).
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)$/\1/p' <<<"$headers")
[ "$base" = "1" ] || fail "ordinal base is '$base'"
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' | tr '\n' ';')
[ "$exports" = "0 DllMain;1 GetPluginFactory;" ] ||
  fail "exports (index from base 1): '$exports', expected DllMain @1 and GetPluginFactory @2"
count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-f]*\)$/\1/p' <<<"$headers" |
  head -n 1)
[ "$count" = "00000002" ] || fail "export address table holds $count entries"

dlls=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$headers" | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || fail "imports from: '$dlls'"

echo "module name: $name"
echo "exports: DllMain @1, GetPluginFactory @2"
echo "imports from: $dlls"
