#!/bin/sh
# Saving as a user without privileges: a read-only file is not replaced unless with
# --force, a private file stays private, and a read-only file with several hard links
# is not split from them even with --force. Run as root, it drops to nobody through
# setpriv; the host program is copied where that user can run it.
#   unprivileged_save.sh SWAPWRIGHT-HOST
set -eu
host=$1
if [ "$(id -u)" != 0 ]; then
  echo "skipped: dropping to another user needs root"
  exit 77
fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "skipped: setpriv is missing (util-linux)"
  exit 77
fi
user=nobody
group=$(id -gn "$user")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$host" "$dir/swapwright-host"
mkdir "$dir/files"
chown "$user:$group" "$dir/files"

# Runs as the user inside the folder of files, with a state folder of its own.
as_user() {
  (cd "$dir/files" && setpriv --reuid="$user" --regid="$group" --clear-groups \
    env HOME="$dir/files" SWAPWRIGHT_HOST_DIR="$dir/files/state" "$@")
}
fail() {
  echo "FAIL: $*"
  exit 1
}
# inode, mode, owner, links
identity() { stat -c '%i %a %U %h' "$dir/files/$1"; }

as_user sh -c 'printf "read only\n" >ro.txt && chmod 444 ro.txt &&
  printf "private\n" >private.txt && chmod 600 private.txt &&
  printf "linked\n" >linked.txt && ln linked.txt other-name.txt && chmod 444 linked.txt'

before=$(identity ro.txt)
as_user "$dir/swapwright-host" open ro.txt >/dev/null
if as_user "$dir/swapwright-host" save >"$dir/out" 2>&1; then fail "a read-only file was saved"; fi
grep -q "read-only; save --force" "$dir/out" || fail "the refusal says: $(cat "$dir/out")"
[ "$(identity ro.txt)" = "$before" ] || fail "the read-only file was replaced: $(identity ro.txt)"
as_user "$dir/swapwright-host" save --force >/dev/null || fail "save --force was refused"
[ "$(stat -c '%a %U' "$dir/files/ro.txt")" = "444 $user" ] ||
  fail "save --force changed the mode or owner: $(identity ro.txt)"

as_user "$dir/swapwright-host" open private.txt >/dev/null
as_user "$dir/swapwright-host" save >/dev/null || fail "a private file was not saved"
[ "$(stat -c '%a %U' "$dir/files/private.txt")" = "600 $user" ] ||
  fail "the private file became $(identity private.txt)"

before=$(identity linked.txt)
as_user "$dir/swapwright-host" open linked.txt >/dev/null
if as_user "$dir/swapwright-host" save --force >"$dir/out" 2>&1; then
  fail "a read-only file with two names was saved without writing it in place"
fi
grep -q "hard links, which only writing it in place keeps" "$dir/out" ||
  fail "the refusal says: $(cat "$dir/out")"
[ "$(identity linked.txt)" = "$before" ] || fail "the linked file became $(identity linked.txt)"
[ "$(identity other-name.txt)" = "$before" ] || fail "its other name became $(identity other-name.txt)"
echo "a read-only file kept, a private one private, hard links kept, as $user"
