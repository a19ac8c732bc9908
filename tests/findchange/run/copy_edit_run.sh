#!/usr/bin/env bash
# A copy editor's list of both kinds of query run by `swapwright` in terminal mode on
# the sample manuscript; the document it leaves must be the expected one.
#   copy_edit_run.sh SWAPWRIGHT SWAPWRIGHT_HOST MANUSCRIPT
set -euo pipefail
swapwright=$1 host=$2 manuscript=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SWAPWRIGHT_HOST_DIR=$work/state
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM SWAPWRIGHT_UI

cp "$manuscript" "$work/manuscript.txt"
"$host" open "$work/manuscript.txt" >/dev/null
lists=$("$host" scripts-folder | head -n 1)/VoriDizodiLists
mkdir -p "$lists"
cp "$here/Copy edit.txt" "$lists/"

printf 'Copy edit.txt\nrun\n' | "$swapwright" >"$work/out" 2>&1 || {
  cat "$work/out"
  exit 1
}
grep -q 'Script Complete' "$work/out" || {
  cat "$work/out"
  exit 1
}
"$host" show >"$work/result.txt"
diff -u "$here/manuscript.expected.txt" "$work/result.txt"
