#!/bin/sh
# A document on a file system mounted read-only: save refuses, --force too, and the
# message says that neither will work there rather than offering --force. Run as root,
# it mounts a small tmpfs in a mount namespace of its own, gone when the script ends.
#   readonly_mount.sh SWAPWRIGHT-HOST
set -eu
host=$1
if [ "${IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null 2>&1 ||
    ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: a mount namespace of its own needs root and unshare"
    exit 77
  fi
  IN_NAMESPACE=1 exec unshare -m --propagation private sh "$0" "$@"
fi
dir=$(mktemp -d)
trap 'umount "$dir/mnt" 2>/dev/null; rm -rf "$dir"' EXIT
mkdir "$dir/mnt"
mount -t tmpfs -o size=1m tmpfs "$dir/mnt" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
printf "one  two\n" >"$dir/mnt/doc.txt"
export SWAPWRIGHT_HOST_DIR="$dir/state"
fail() {
  echo "FAIL: $*"
  exit 1
}
"$host" open "$dir/mnt/doc.txt" >/dev/null
mount -o remount,ro "$dir/mnt"
for force in "" --force; do
  if "$host" save $force >"$dir/out" 2>&1; then fail "save $force wrote to a read-only mount"; fi
  grep -q "mounted read-only, so neither save nor save --force can write it" "$dir/out" ||
    fail "save $force says: $(cat "$dir/out")"
done
[ "$(cat "$dir/mnt/doc.txt")" = "one  two" ] || fail "the file changed"
"$host" documents | grep -q "doc.txt" || fail "the document is no longer open"
echo "a read-only mount refused by save and save --force, saying so"
