#!/usr/bin/env bash
# patchpacker.exe under wine on a folder with a symbolic link made on the Linux side, the only
# links wine 8 has (its CreateSymbolicLinkW reports success and makes nothing, and it cannot make
# junctions): wine shows such a link as the file or folder it leads to, so a link leading
# outside the folder is not seen as one there; a folder reached again through a link still is,
# by its identity, and the pack is refused.
# Usage: links.sh PATCHPACKER_EXE   (wine set up by scripts/wine-env.sh)
set -euo pipefail
exe=$1
wine=${WINE:-/usr/lib/wine/wine64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir -p "$work/source/sub" "$work/out"
printf 'read me\r\n' >"$work/source/readme.txt"
ln -s .. "$work/source/sub/loop"
status=0
# Bounded: a loop not found would walk on until the path is too long.
timeout 60 "$wine" "$exe" pack "$work/source" "$work/out/patch.7z" -q >"$work/pack.out" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$work/pack.out"; fail "pack of a folder with a loop exited with $status, not 1"; }
grep -q 'Folder reached again through a link: .*sub\\loop' "$work/pack.out" || {
  cat "$work/pack.out"
  fail "the message does not name the loop"
}
[ -z "$(ls -A "$work/out")" ] || fail "left in the output folder: $(ls -A "$work/out")"
echo "links passed"
