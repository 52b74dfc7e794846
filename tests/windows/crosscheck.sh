#!/usr/bin/env bash
# The Windows program against Linux's own readers and signers, both ways:
#   - an archive that patchpacker.exe packs under wine extracts with Linux 7zz and with bsdtar
#     (libarchive, no code shared with 7-Zip) to the folder, byte for byte;
#   - patchpacker.exe lists and tests an archive that Linux 7zz made, also from standard input;
#   - minisign -V on Linux accepts what patchpacker.exe signed, and patchpacker.exe verify accepts
#     what minisign signed.
# Usage: crosscheck.sh PATCHPACKER_EXE   (wine set up by scripts/wine-env.sh)
set -euo pipefail
exe=$1
wine=${WINE:-/usr/lib/wine/wine64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
run() { "$wine" "$exe" "$@"; }

# A small patch tree: Chinese names, nested folders, an empty file, an empty folder, binary data.
src=$work/补丁
mkdir -p "$src/中文目录" "$src/sub/deeper" "$src/emptydir"
printf 'read me\r\n' >"$src/readme.txt"
: >"$src/empty.dat"
printf '说明' >"$src/中文目录/补丁说明.txt"
head -c 300000 /dev/urandom >"$src/sub/deeper/data.bin"
seq 1 20000 >"$src/sub/config.ini"

# 1. Packed under wine, read back on Linux.
run pack "$src" "$work/patch.z" -q >"$work/pack.out" 2>&1 || { cat "$work/pack.out"; fail "pack under wine"; }
7zz t "$work/patch.z" >/dev/null || fail "7zz t of the archive patchpacker.exe wrote"
mkdir "$work/by7zz" "$work/bybsdtar"
7zz x -o"$work/by7zz" "$work/patch.z" >/dev/null || fail "7zz x"
diff -r "$src" "$work/by7zz" || fail "7zz extracted other bytes"
bsdtar -xf "$work/patch.z" -C "$work/bybsdtar" || fail "bsdtar -x"
diff -r "$src" "$work/bybsdtar" || fail "bsdtar extracted other bytes"
# The listing read whole first: grep -q would end at the first match and, under pipefail, 7zz's
# broken pipe would fail the check.
listing=$(7zz l -slt "$work/patch.z") || fail "7zz l"
grep -q '^Method = LZMA:' <<<"$listing" || fail "the items are not LZMA"

# 2. Made on Linux, read under wine.
(cd "$src" && 7zz a -t7z -m0=LZMA -ms=off "$work/linux.z" . >/dev/null)
run list "$work/linux.z" >"$work/list.out" 2>&1 || { cat "$work/list.out"; fail "list under wine"; }
grep -q '补丁说明.txt' "$work/list.out" || { cat "$work/list.out"; fail "list lacks the Chinese name"; }
run test "$work/linux.z" >"$work/test.out" 2>&1 || { cat "$work/test.out"; fail "test under wine"; }
# Standard input: copied to a private file, then read as the archive.
run list - <"$work/linux.z" >"$work/stdin.out" 2>&1 || { cat "$work/stdin.out"; fail "list - under wine"; }
cmp -s "$work/list.out" "$work/stdin.out" || fail "list - differs from list of the file"

# 3. Signatures both ways.
run keygen -p "$work/exe.pub" -s "$work/exe.key" --no-password >/dev/null 2>&1 || fail "keygen under wine"
run pack "$src" "$work/signed.z" --sign "$work/exe.key" -q >"$work/sign.out" 2>&1 || {
  cat "$work/sign.out"
  fail "signed pack under wine"
}
minisign -V -q -p "$work/exe.pub" -m "$work/signed.z" || fail "minisign -V of what patchpacker.exe signed"
minisign -G -W -p "$work/linux.pub" -s "$work/linux.key" >/dev/null
minisign -S -W -s "$work/linux.key" -m "$work/linux.z" >/dev/null
run verify "$work/linux.z" -p "$work/linux.pub" >"$work/verify.out" 2>&1 || {
  cat "$work/verify.out"
  fail "patchpacker.exe verify of what minisign signed"
}
echo "crosscheck passed"
