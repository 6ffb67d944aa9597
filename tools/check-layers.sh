#!/usr/bin/env bash
# Fails when a file includes a header of a folder that comes later in the layer order.
# Folders of src/ in order; a file in src/X or tests/X may include only folders up to X
# (tests may also include the test harness). Usage: tools/check-layers.sh [root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
order=(model platform net update speech assistant ui text canvas face notes style aipanel tour board app)
declare -A ranks=()
for i in "${!order[@]}"; do ranks[${order[$i]}]=$i; done
bad=0
# A folder missing from the order would go unchecked.
for top in src tests; do
  for path in "$root/$top"/*/; do
    name=$(basename "$path")
    [[ $top == tests && $name == harness ]] && continue
    if [[ -z ${ranks[$name]+set} ]]; then
      echo "layering: $top/$name/ has no place in the layer order" >&2
      bad=1
    fi
  done
done
for top in src tests; do
  for dir in "${order[@]}"; do
    [[ -d "$root/$top/$dir" ]] || continue
    own=${ranks[$dir]}
    while IFS=: read -r file line inc; do
      target=${inc#*\"}; target=${target%%/*}
      r=${ranks[$target]:--1}
      if (( r > own )); then
        echo "layering: ${file#$root/}:$line includes $target/, which comes after $dir/" >&2
        bad=1
      fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$root/$top/$dir" \
               --include='*.h' --include='*.cpp' | sed -E 's/^([^:]*):([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2:"\3/')
  done
done
(( bad == 0 )) && echo "layering: every include follows the folder order"
exit $bad
