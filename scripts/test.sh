#!/usr/bin/env bash
# The whole test suite: installs what it needs, then runs every suite in scripts/suites/ in
# order (each builds its own tree under build/). Exits non-zero if any suite fails.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
cd "$root"
bash "$here/deps.sh" test || exit 1
export COMBVANE_ROOT="$root"
failed=()
for suite in "$here"/suites/*.sh; do
  name="$(basename "$suite" .sh)"
  echo "=== suite $name"
  start=$(date +%s)
  if bash "$suite"; then
    echo "=== suite $name passed ($(( $(date +%s) - start )) s)"
  else
    echo "=== suite $name FAILED ($(( $(date +%s) - start )) s)"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
