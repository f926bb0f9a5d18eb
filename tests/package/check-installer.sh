#!/usr/bin/env bash
# The Windows installer of the package target, run under Wine in a fresh Wine prefix of its own:
#
#   check-installer.sh PACKAGE_DIR WINDOWS_TREE LINUX_TREE WORK_DIR
#
# 1. combvane-<version>-setup.exe is a 64-bit (PE32+) program;
# 2. `setup.exe /S` installs without asking (here twice, as a reinstallation would): the
#    package's Windows bundle, file for file, in the common VST 3 folder, its factory presets
#    (if any) in the VST 3 preset folder, the uninstaller, and nothing else in the prefix's
#    folders; the uninstall registration (what the system's list of installed programs shows);
# 3. the installed bundle passes the Windows build's host-level tests and renders exactly what
#    the Linux build renders;
# 4. `uninstall.exe /S _?=<its folder>` removes it without asking: the bundle and the
#    registration at once; its own file and folders, which it cannot delete while it runs, at
#    the next start of Windows (here: of the Wine prefix); after that, the prefix's folders are
#    exactly as before the installation.
set -euo pipefail
package="$(realpath "$1")"
windows_tree="$(realpath "$2")"
linux_tree="$(realpath "$3")"
work="$4"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
fail() {
  echo "check-installer: $*" >&2
  exit 1
}

setup="$(ls "$package"/combvane-*-setup.exe)"
archive="$(ls "$package"/combvane-*[0-9].zip)"
echo "--- $(basename "$setup")"
file -b "$setup" | grep -q '^PE32+ executable (GUI) x86-64' || fail "not a 64-bit installer: $(file -b "$setup")"

export WINEPREFIX="$(realpath -m "$work")/wine"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
run() { bash "$root/cmake/toolchains/wine-run.sh" "$WINEPREFIX" "$@"; }
# Commands that only read get a second try: a Wine process can die at start-up, without any
# output, while a fresh prefix's services are still coming up (the windows test preset reruns a
# failed test once for the same reason).
run_reading() {
  local status=0
  run "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "check-installer: $(basename "$1") ended with status $status; once more" >&2
    sleep 1
    run "$@"
  fi
}
# A fresh prefix: stop the server of an earlier run's prefix before deleting it.
if [ -d "$WINEPREFIX" ]; then
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
fi
rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
drive="$WINEPREFIX/drive_c"
vst3="$drive/Program Files/Common Files/VST3"
app="$drive/Program Files/Quimbrel/combvane"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\combvane'

# The folders an installer may touch, without Wine's own temporary files.
snapshot() {
  (cd "$drive" && find "Program Files" "Program Files (x86)" ProgramData users \
     -path '*/Temp' -prune -o -print 2>/dev/null | LC_ALL=C sort)
}
run_reading cmd /c exit 0 # creates the prefix
snapshot >"$work/before.txt"
grep -q '^Program Files/Common Files/VST3' "$work/before.txt" &&
  fail "the fresh prefix already has a VST 3 folder"

# 2. Silent installation, twice: installing over an installation must still leave the uninstaller
# knowing which shared folders the first one created.
run "$setup" /S || fail "setup.exe /S ended with status $?"
run "$setup" /S || fail "setup.exe /S over an installation ended with status $?"
mkdir -p "$work/archive"
(cd "$work/archive" && cmake -E tar xf "$archive")
expected="$(ls -d "$work"/archive/*/Windows/combvane.vst3)"
diff -r "$expected" "$vst3/combvane.vst3" || fail "the installed bundle differs from the package's"
[ -f "$app/uninstall.exe" ] || fail "no uninstaller in $app"
# The factory presets, if the package has any, for all users in the VST 3 preset folder.
presets="$(dirname "$(dirname "$expected")")/Presets"
presets_dir="ProgramData/VST3 Presets/Quimbrel/Lumendrift comb filter example"
if [ -d "$presets" ]; then
  diff -r "$presets" "$drive/$presets_dir" || fail "the installed presets differ from the package's"
fi
snapshot >"$work/installed.txt"
{
  echo "Program Files/Common Files/VST3"
  (cd "$expected/.." && find combvane.vst3) | sed 's|^|Program Files/Common Files/VST3/|'
  printf '%s\n' "Program Files/Quimbrel" "Program Files/Quimbrel/combvane" \
    "Program Files/Quimbrel/combvane/uninstall.exe"
  if [ -d "$presets" ]; then
    printf '%s\n' "ProgramData/VST3 Presets" "ProgramData/VST3 Presets/Quimbrel" "$presets_dir"
    (cd "$presets" && find . -type f) | sed "s|^\.|$presets_dir|"
  fi
} | cat - "$work/before.txt" | LC_ALL=C sort >"$work/installed-expected.txt"
diff "$work/installed-expected.txt" "$work/installed.txt" ||
  fail "the installation changed other files than its own (< expected, > found)"
echo "installed files:"
comm -13 "$work/before.txt" "$work/installed.txt" | sed 's|^|  C:/|'

run_reading reg query "$key" >"$work/registry.raw" || fail "no uninstall registration"
tr -d '\r' <"$work/registry.raw" >"$work/registry.txt"
version="$(basename "$setup" | sed 's/^combvane-\(.*\)-setup\.exe$/\1/')"
uninstaller='C:\Program Files\Quimbrel\combvane\uninstall.exe'
while IFS='|' read -r name type value; do
  grep -qxF "    $name    $type    $value" "$work/registry.txt" ||
    { cat "$work/registry.txt"; fail "registration: $name is not $value"; }
done <<EOF
DisplayName|REG_SZ|Lumendrift comb filter example
DisplayVersion|REG_SZ|$version
Publisher|REG_SZ|Quimbrel
InstallLocation|REG_SZ|C:\\Program Files\\Quimbrel\\combvane
UninstallString|REG_SZ|"$uninstaller"
QuietUninstallString|REG_SZ|"$uninstaller" /S
NoModify|REG_DWORD|0x1
NoRepair|REG_DWORD|0x1
EOF
echo "uninstall registration:"
grep '^    ' "$work/registry.txt"

# 3. The installed bundle, loaded by the Windows build's host-level tests.
export COMBVANE_BUNDLE='C:\Program Files\Common Files\VST3\combvane.vst3'
for t in module/combvane_factory_host_test platform/combvane_platform_host_test \
         controller/combvane_controller_host_test processor/combvane_processor_host_test; do
  run_reading "$windows_tree/tests/$t.exe" --gtest_brief=1 >"$work/$(basename "$t").txt" 2>&1 ||
    { cat "$work/$(basename "$t").txt"; fail "$t failed on the installed bundle"; }
  tail -1 "$work/$(basename "$t").txt" | sed "s|^|$(basename "$t"): |"
done
"$linux_tree/tests/platform/combvane_render" --bundle "$linux_tree/combvane.vst3" \
  --out "$work/reference.txt"
run_reading "$windows_tree/tests/platform/combvane_render.exe" --bundle "$COMBVANE_BUNDLE" \
  --compare "$work/reference.txt" || fail "the installed bundle renders differently"
echo "the installed bundle renders exactly as the Linux build"

# 4. Silent uninstallation, started in place. _?= must be the last argument, unquoted even with
# spaces, which only a command line of cmd gives.
printf '@"%s" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$uninstaller" \
  'C:\Program Files\Quimbrel\combvane' >"$work/uninstall.bat"
run cmd /c "Z:$(echo "$work/uninstall.bat" | tr / '\\')" || fail "uninstall.exe /S failed"
# From here plain wine while the uninstaller's Wine session still runs: wine-run.sh starts
# wineboot, which, like a start of Windows, carries out the deletions scheduled for it.
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall registration is still there"
snapshot >"$work/uninstalled.txt"
printf '%s\n' "Program Files/Quimbrel" "Program Files/Quimbrel/combvane" \
  "Program Files/Quimbrel/combvane/uninstall.exe" | cat - "$work/before.txt" | LC_ALL=C sort |
  diff - "$work/uninstalled.txt" || fail "the uninstaller left other files (> found)"
wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' \
  /v PendingFileRenameOperations | tr -d '\r' >"$work/pending.txt"
# Each entry of the list ends in \0 (a folder's name in a backslash).
for p in 'Quimbrel\combvane\uninstall.exe' 'Quimbrel\combvane\' 'Quimbrel\'; do
  grep -qF "\\??\\C:\\Program Files\\$p\\0" "$work/pending.txt" ||
    { cat "$work/pending.txt"; fail "$p is not scheduled for deletion"; }
done
wineboot -r >/dev/null 2>&1
snapshot >"$work/restarted.txt"
diff "$work/before.txt" "$work/restarted.txt" ||
  fail "after the uninstallation and a restart, the prefix differs (> left behind)"
echo "uninstalled: nothing left"
