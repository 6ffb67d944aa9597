#!/usr/bin/env bash
# Runs the normal test suite N times at twice the cores' parallelism, as a busy shared machine
# would, and prints how often each test failed. Usage: tools/soak-tests.sh [N] (default 10).
# Builds the tests first (as `make test`); each run's output is kept in build/soak/run-<i>.log.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
jobs=$(( 2 * $(nproc) ))
make --no-print-directory build-tests >/dev/null || { echo "soak: the build failed" >&2; exit 2; }
mkdir -p build/soak
declare -A failed=()
passed=0
for (( i = 1; i <= runs; ++i )); do
  log=build/soak/run-$i.log
  start=$(date +%s)
  (cd build && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --timeout 300 --output-on-failure) >"$log" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  # ctest lists each failed test as "  <number> - <name> (<reason>)" after "The following tests FAILED:".
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+) \((.*)\)$/\1 (\2)/p')
  if (( rc == 0 )); then
    passed=$(( passed + 1 ))
    echo "run $i/$runs: passed in ${took} s"
  else
    echo "run $i/$runs: FAILED in ${took} s: $(echo "$names" | tr '\n' ' ')"
    [[ -z $names ]] && names="(ctest itself, exit $rc)"
    while IFS= read -r n; do
      [[ -n $n ]] && failed[$n]=$(( ${failed[$n]:-0} + 1 ))
    done <<<"$names"
  fi
done
echo "soak: $passed of $runs runs passed at -j $jobs"
for n in "${!failed[@]}"; do
  echo "  ${failed[$n]}x $n"
done | sort -rn
(( passed == runs ))
