#!/usr/bin/env bash
# The shipped macOS module, statically: a universal Mach-O with exactly two slices, x86-64
# (minimum macOS 10.13) and arm64 (minimum macOS 11), each a dynamic library with the install
# name combvane.vst3/Contents/MacOS/combvane, exporting exactly bundleEntry, bundleExit,
# GetPluginFactory and TCharToD, linked only against the system library, and carrying a code
# signature (checked in depth by check_macho_signature.py); and the bundle's Info.plist and
# PkgInfo.
#   check_macos_module.sh OBJDUMP NM LIPO MODULE
set -euo pipefail
objdump="$1"
nm="$2"
lipo="$3"
lib="$4"

fail() {
  echo "FAIL: $*"
  exit 1
}

case "$lib" in
  */combvane.vst3/Contents/MacOS/combvane) ;;
  *) fail "$lib is not combvane.vst3/Contents/MacOS/combvane" ;;
esac
contents="$(dirname "$(dirname "$lib")")"

archs=$("$lipo" -archs "$lib" | xargs)
[ "$archs" = "x86_64 arm64" ] || fail "slices '$archs', expected 'x86_64 arm64'"

expected="_GetPluginFactory _TCharToD _bundleEntry _bundleExit "
# check_slice ARCH CPUTYPE MINIMUM_OS
check_slice() {
  local arch="$1" want_cpu="$2" want_minos="$3"
  local headers header magic cputype filetype idname minos libs exports defined stray
  headers=$("$objdump" --macho --arch="$arch" --private-headers "$lib")
  header=$(grep -A1 -E '^[[:space:]]*magic[[:space:]]+cputype' <<<"$headers" | tail -n 1)
  read -r magic cputype _ _ filetype _ <<<"$header"
  [ "$magic" = "MH_MAGIC_64" ] && [ "$cputype" = "$want_cpu" ] || fail "$arch: not 64-bit $want_cpu: $header"
  [ "$filetype" = "DYLIB" ] || fail "$arch: file type $filetype, not DYLIB"

  idname=$(grep -A3 'cmd LC_ID_DYLIB' <<<"$headers" | sed -n 's/^[[:space:]]*name \(.*\) (offset.*$/\1/p')
  [ "$idname" = "combvane.vst3/Contents/MacOS/combvane" ] || fail "$arch: install name '$idname'"

  minos=$(grep -A4 -E 'cmd LC_(VERSION_MIN_MACOSX|BUILD_VERSION)' <<<"$headers" |
    sed -n 's/^[[:space:]]*\(version\|minos\) \([0-9.]*\)$/\2/p' | head -n 1)
  [ "$minos" = "$want_minos" ] || fail "$arch: minimum OS '$minos', expected $want_minos"

  grep -q 'cmd LC_CODE_SIGNATURE' <<<"$headers" || fail "$arch: no code signature"

  # Every dylib load command but the module's own identity (LC_ID_DYLIB).
  libs=$(grep -A2 -E 'cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB' <<<"$headers" |
    sed -n 's/^[[:space:]]*name \(.*\) (offset.*$/\1/p' | tr '\n' ' ')
  [ "$libs" = "/usr/lib/libSystem.B.dylib " ] || fail "$arch: linked libraries: '$libs'"

  exports=$("$objdump" --macho --arch="$arch" --exports-trie "$lib" |
    sed -n 's/^0x[0-9A-Fa-f]*[[:space:]]*\(_.*\)$/\1/p' | sort | tr '\n' ' ')
  [ "$exports" = "$expected" ] || fail "$arch: exports trie: '$exports', expected '$expected'"
  # The symbol table agrees: no other external definition.
  defined=$("$nm" --arch="$arch" -g --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$defined" = "$expected" ] || fail "$arch: external definitions: '$defined'"
  # Every import binds to the system library.
  stray=$("$nm" --arch="$arch" -m -u "$lib" | grep -v '(from libSystem)' || true)
  [ -z "$stray" ] || fail "$arch: imports not from libSystem: $stray"

  echo "$arch: Mach-O $cputype $filetype, install name $idname, minimum OS $minos, signed"
  echo "$arch: links $libs; exports $exports"
}
check_slice x86_64 X86_64 10.13
check_slice arm64 ARM64 11.0

plist="$contents/Info.plist"
[ -f "$plist" ] || fail "no Contents/Info.plist"
value() {
  sed -n "/<key>$1<\/key>/{n;s/^[[:space:]]*<string>\(.*\)<\/string>[[:space:]]*$/\1/p;}" "$plist"
}
[ "$(value CFBundleExecutable)" = "combvane" ] || fail "CFBundleExecutable '$(value CFBundleExecutable)'"
[ "$(value CFBundlePackageType)" = "BNDL" ] || fail "CFBundlePackageType '$(value CFBundlePackageType)'"
[ "$(value CFBundleVersion)" = "1.3.0.1" ] || fail "CFBundleVersion '$(value CFBundleVersion)'"
# The version users see has three parts (Apple documents no fourth); the build version has all four.
[ "$(value CFBundleShortVersionString)" = "1.3.0" ] ||
  fail "CFBundleShortVersionString '$(value CFBundleShortVersionString)'"
[ -n "$(value CFBundleIdentifier)" ] || fail "no CFBundleIdentifier"
[ "$(value CFBundleSignature)" = "????" ] || fail "CFBundleSignature '$(value CFBundleSignature)'"
pkginfo="$contents/PkgInfo"
[ -f "$pkginfo" ] || fail "no Contents/PkgInfo"
[ "$(od -An -c "$pkginfo" | tr -d ' \n')" = 'BNDL????' ] && [ "$(wc -c <"$pkginfo")" -eq 8 ] ||
  fail "PkgInfo is not exactly the 8 bytes BNDL????"

echo "bundle: Info.plist ($(value CFBundleIdentifier) $(value CFBundleVersion)), PkgInfo BNDL????"
