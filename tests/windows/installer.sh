#!/usr/bin/env bash
# The installer under wine, as an operator's machine runs it: installed silently for all users, the
# program started from where it was installed and packing a folder, then uninstalled silently,
# leaving no file, Start-menu entry or entry in the list of programs behind. On the way: the installer
# speaks Simplified Chinese with the program's icon and themed controls; installed again while the
# program runs, it refuses and changes nothing; installed again into another folder (/D=), it
# uninstalls the earlier copy first; installed again without a folder, it replaces the copy where
# it is.
#   bash installer.sh <patchpacker-x.y.z-setup.exe> <patchpacker.exe it carries>
# Needs WINE and WINEPREFIX (scripts/wine-env.sh).
set -uo pipefail
setup=$(realpath "$1")
program=$(realpath "$2")
icon=$(cd "$(dirname "$0")/../../resources/icons" && pwd)/patchpacker.ico
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\PatchPacker'
unix() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
installed=$(unix 'C:\Program Files\PatchPacker')
second=$(unix 'C:\PatchPacker2')
menu=$(unix 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')
[ -n "$installed" ] && [ -n "$menu" ] || fail "wine does not map its folders"
[ ! -e "$installed" ] || fail "$installed is there before the installer runs"
# Whatever a failed run leaves is removed, so the next run starts from the same prefix.
work=$(mktemp -d)
clean_up() {
  exec 3>&- 2>/dev/null
  rm -rf "$work" "$installed" "$second" "$menu/登陆器补丁打包工具.lnk"
  "$WINE" reg delete "$key" /f >/dev/null 2>&1
}
trap clean_up EXIT
cd "$work" || exit 1

# What the operator sees: the version block in Simplified Chinese (language 0804, as the installer's
# texts), the common controls of the theme (version 6) in its manifest, and the program's icon.
strings -el "$setup" | grep -qx '0804[0-9a-f]\{4\}' || fail "the installer's language is not Simplified Chinese"
grep -aq 'Microsoft.Windows.Common-Controls' "$setup" || fail "the installer's controls are not themed"
python3 - "$setup" "$icon" <<'PY' || fail "the installer does not carry the program's icon"
import struct, sys
setup, icon = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
count = struct.unpack_from("<H", icon, 4)[0]
entries = [struct.unpack_from("<II", icon, 6 + 16 * i + 8) for i in range(count)]
sys.exit(0 if all(icon[offset:offset + size] in setup for size, offset in entries) else 1)
PY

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
grep -qF 'data\a.txt' <<<"$listing" || fail "the listing lacks the file: $listing"
7zz t out.z >/dev/null || fail "7zz finds the archive unsound"

# Installed again while the installed program runs (reading its standard input, held open here):
# refused with status 5, the running copy as it was.
mkfifo input
"$WINE" 'C:\Program Files\PatchPacker\patchpacker.exe' list - <input >/dev/null 2>&1 &
running=$!
exec 3>input
sleep 3
touch -d '2001-01-01' "$installed/patchpacker.exe"
status=0
timeout 120 "$WINE" "$setup" /S || status=$?
[ "$status" -eq 5 ] || fail "installed over the running program with status $status"
[ "$(stat -c %Y "$installed/patchpacker.exe")" = "$(date -d 2001-01-01 +%s)" ] || fail "the running program was overwritten"
exec 3>&-
wait "$running"

# Installed again into another folder: the earlier copy is uninstalled first, so the one entry in
# the list of programs names the new folder and no copy is left without one.
timeout 120 "$WINE" "$setup" /S '/D=C:\PatchPacker2' || fail "the installer failed into another folder"
[ ! -e "$installed" ] || fail "the earlier copy is left behind: $(ls -A "$installed")"
cmp -s "$second/patchpacker.exe" "$program" || fail "not installed into the folder given"
timeout 60 "$WINE" reg export "$key" entry.reg /y >/dev/null 2>&1 || fail "not in the list of programs"
iconv -f UTF-16 -t UTF-8 entry.reg | grep -qF '"InstallLocation"="C:\\PatchPacker2"' || fail "the entry names another folder"
[ -f "$menu/登陆器补丁打包工具.lnk" ] || fail "no Start-menu entry after installing into another folder"
# And again without a folder: the copy is replaced where it is.
touch -d '2001-01-01' "$second/patchpacker.exe"
timeout 120 "$WINE" "$setup" /S || fail "the installer failed over the installed copy"
[ ! -e "$installed" ] || fail "installed beside the copy instead of over it"
[ "$(stat -c %Y "$second/patchpacker.exe")" != "$(date -d 2001-01-01 +%s)" ] || fail "the copy was not replaced"

# The uninstaller runs from a copy of itself in the temporary folder and returns at once.
timeout 60 "$WINE" 'C:\PatchPacker2\uninstall.exe' /S || fail "the uninstaller failed"
for _ in $(seq 60); do
  [ -e "$second" ] || break
  sleep 1
done
[ ! -e "$second" ] || fail "left behind: $(ls -A "$second")"
[ ! -e "$installed" ] || fail "left behind: $(ls -A "$installed")"
[ ! -e "$menu/登陆器补丁打包工具.lnk" ] || fail "the Start-menu entry is left behind"
if timeout 60 "$WINE" reg query "$key" >/dev/null 2>&1; then fail "the entry in the list of programs is left behind"; fi
echo "installed, run and uninstalled"
