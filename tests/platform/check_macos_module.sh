#!/usr/bin/env bash
# The shipped macOS module, statically: an x86-64 Mach-O dynamic library with the install name
# combvane.vst3/Contents/MacOS/combvane, minimum OS 10.13, exporting exactly bundleEntry,
# bundleExit, GetPluginFactory and TCharToD, linked only against the system library; and the
# bundle's Info.plist and PkgInfo.
#   check_macos_module.sh OBJDUMP NM MODULE
set -euo pipefail
objdump="$1"
nm="$2"
lib="$3"

fail() {
  echo "FAIL: $*"
  exit 1
}

case "$lib" in
  */combvane.vst3/Contents/MacOS/combvane) ;;
  *) fail "$lib is not combvane.vst3/Contents/MacOS/combvane" ;;
esac
contents="$(dirname "$(dirname "$lib")")"

headers=$("$objdump" --macho --private-headers "$lib")
header=$(grep -A1 -E '^[[:space:]]*magic[[:space:]]+cputype' <<<"$headers" | tail -n 1)
read -r magic cputype _ _ filetype _ <<<"$header"
[ "$magic" = "MH_MAGIC_64" ] && [ "$cputype" = "X86_64" ] || fail "not 64-bit x86-64: $header"
[ "$filetype" = "DYLIB" ] || fail "file type $filetype, not DYLIB"

idname=$(grep -A3 'cmd LC_ID_DYLIB' <<<"$headers" | sed -n 's/^[[:space:]]*name \(.*\) (offset.*$/\1/p')
[ "$idname" = "combvane.vst3/Contents/MacOS/combvane" ] || fail "install name '$idname'"

minos=$(grep -A4 -E 'cmd LC_(VERSION_MIN_MACOSX|BUILD_VERSION)' <<<"$headers" |
  sed -n 's/^[[:space:]]*\(version\|minos\) \([0-9.]*\)$/\2/p' | head -n 1)
[ "$minos" = "10.13" ] || fail "minimum OS '$minos'"

# Every dylib load command but the module's own identity (LC_ID_DYLIB).
libs=$(grep -A2 -E 'cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB' <<<"$headers" |
  sed -n 's/^[[:space:]]*name \(.*\) (offset.*$/\1/p' | tr '\n' ' ')
[ "$libs" = "/usr/lib/libSystem.B.dylib " ] || fail "linked libraries: '$libs'"

exports=$("$objdump" --macho --exports-trie "$lib" | sed -n 's/^0x[0-9A-Fa-f]*[[:space:]]*\(_.*\)$/\1/p' |
  sort | tr '\n' ' ')
expected="_GetPluginFactory _TCharToD _bundleEntry _bundleExit "
[ "$exports" = "$expected" ] || fail "exports trie: '$exports', expected '$expected'"
# The symbol table agrees: no other external definition.
defined=$("$nm" -g --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$defined" = "$expected" ] || fail "external definitions: '$defined'"
# Every import binds to the system library.
stray=$("$nm" -m -u "$lib" | grep -v '(from libSystem)' || true)
[ -z "$stray" ] || fail "imports not from libSystem: $stray"

plist="$contents/Info.plist"
[ -f "$plist" ] || fail "no Contents/Info.plist"
value() {
  sed -n "/<key>$1<\/key>/{n;s/^[[:space:]]*<string>\(.*\)<\/string>[[:space:]]*$/\1/p;}" "$plist"
}
[ "$(value CFBundleExecutable)" = "combvane" ] || fail "CFBundleExecutable '$(value CFBundleExecutable)'"
[ "$(value CFBundlePackageType)" = "BNDL" ] || fail "CFBundlePackageType '$(value CFBundlePackageType)'"
[ "$(value CFBundleVersion)" = "1.3.0.1" ] || fail "CFBundleVersion '$(value CFBundleVersion)'"
[ "$(value CFBundleShortVersionString)" = "1.3.0.1" ] || fail "CFBundleShortVersionString"
[ -n "$(value CFBundleIdentifier)" ] || fail "no CFBundleIdentifier"
[ "$(value CFBundleSignature)" = "????" ] || fail "CFBundleSignature '$(value CFBundleSignature)'"
pkginfo="$contents/PkgInfo"
[ -f "$pkginfo" ] || fail "no Contents/PkgInfo"
[ "$(od -An -c "$pkginfo" | tr -d ' \n')" = 'BNDL????' ] && [ "$(wc -c <"$pkginfo")" -eq 8 ] ||
  fail "PkgInfo is not exactly the 8 bytes BNDL????"

echo "Mach-O $cputype $filetype, install name $idname, minimum OS $minos"
echo "links: $libs"
echo "exports: $exports"
echo "bundle: Info.plist ($(value CFBundleIdentifier) $(value CFBundleVersion)), PkgInfo BNDL????"
