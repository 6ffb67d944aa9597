#!/usr/bin/env bash
# Installs the Debian packages of tools/packages.txt that are missing: those the program needs, and
# with --tests also those below the list's "[tests]" line, which only the tests and benchmarks need.
# Quick no-op when all are there: one dpkg-query over the whole list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
section='/^\[tests\]/Q'
[[ ${1:-} == --tests ]] && section='/^\[tests\]/d'
mapfile -t pkgs < <(sed -e "$section" "$here/packages.txt" | grep -vE '^\s*(#|$)' | sed -E 's/\s+//g' | sort -u)
[[ ${#pkgs[@]} -gt 0 ]] || exit 0
# dpkg-query names an unknown package on stderr and fails; the packages it knows are listed.
declare -A installed=()
while read -r name status; do
  [[ "$status" == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null || true)
missing=()
for p in "${pkgs[@]}"; do
  [[ -n ${installed[${p%%:*}]:-} ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
