#!/usr/bin/env bash
# The installer under wine, as an operator's machine runs it: installed silently for all users, the
# program started from where it was installed and packing a folder, then uninstalled silently,
# leaving no file, Start-menu entry or entry in the list of programs behind.
#   bash installer.sh <patchpacker-x.y.z-setup.exe> <patchpacker.exe it carries>
# Needs WINE and WINEPREFIX (scripts/wine-env.sh).
set -uo pipefail
setup=$1
program=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\PatchPacker'
unix() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
installed=$(unix 'C:\Program Files\PatchPacker')
menu=$(unix 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
[ -n "$installed" ] && [ -n "$menu" ] || fail "wine does not map its folders"
[ ! -e "$installed" ] || fail "$installed is there before the installer runs"
# Whatever a failed run leaves is removed, so the next run starts from the same prefix.
work=$(mktemp -d)
clean_up() {
  rm -rf "$work" "$installed" "$menu/登陆器补丁打包工具.lnk"
  "$WINE" reg delete "$key" /f >/dev/null 2>&1
}
trap clean_up EXIT
cd "$work" || exit 1

timeout 120 "$WINE" "$setup" /S || fail "the installer failed"
cmp -s "$installed/patchpacker.exe" "$program" || fail "the installed program differs from the one built"
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/登陆器补丁打包工具.lnk" ] || fail "no Start-menu entry for all users"
timeout 60 "$WINE" reg export "$key" entry.reg /y >/dev/null 2>&1 || fail "not in the list of programs"
iconv -f UTF-16 -t UTF-8 entry.reg >entry.txt || fail "the exported entry is not UTF-16"
for line in '"DisplayName"="登陆器补丁打包工具"' '"UninstallString"="\"C:\\Program Files\\PatchPacker\\uninstall.exe\""' \
  '"InstallLocation"="C:\\Program Files\\PatchPacker"'; do
  grep -qF "$line" entry.txt || fail "the list of programs lacks $line: $(cat entry.txt)"
done

# Started from where it was installed, with a current folder elsewhere, it packs and lists.
mkdir -p 补丁/data && printf 'hello' >补丁/data/a.txt
timeout 120 "$WINE" 'C:\Program Files\PatchPacker\patchpacker.exe' pack -q 补丁 out.z || fail "the installed program did not pack"
listing=$(timeout 60 "$WINE" 'C:\Program Files\PatchPacker\patchpacker.exe' list out.z) || fail "it did not list"
grep -q 'data/a.txt' <<<"$listing" || fail "the listing lacks the file: $listing"
7zz t out.z >/dev/null || fail "7zz finds the archive unsound"

# The uninstaller runs from a copy of itself in the temporary folder and returns at once.
timeout 60 "$WINE" 'C:\Program Files\PatchPacker\uninstall.exe' /S || fail "the uninstaller failed"
for _ in $(seq 60); do
  [ -e "$installed" ] || break
  sleep 1
done
[ ! -e "$installed" ] || fail "left behind: $(ls -A "$installed")"
[ ! -e "$menu/登陆器补丁打包工具.lnk" ] || fail "the Start-menu entry is left behind"
if timeout 60 "$WINE" reg query "$key" >/dev/null 2>&1; then fail "the entry in the list of programs is left behind"; fi
echo "installed, run and uninstalled"
