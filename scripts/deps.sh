#!/usr/bin/env bash
# Installs the Debian packages a task needs: `deps.sh build` for building the plug-in and the
# host, `deps.sh test` for the whole test suite as well. Package lists live in
# scripts/packages/{build,test}/*.txt, one topic per file. Needs root (or sudo).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kind="${1:-build}"
lists=("$here"/packages/build/*.txt)
if [ "$kind" = test ]; then
  lists+=("$here"/packages/test/*.txt)
fi
mapfile -t pkgs < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ -z "${COMBVANE_APT_UPDATED:-}" ]; then
  $sudo apt-get update -qq
fi
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
