#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what an operator's desktop needs: the
# program, a valid desktop entry, its icon, the documents, and that the installed program runs.
#   check-install.sh <build-dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

entry="$prefix/share/applications/patchpacker.desktop"
desktop-file-validate "$entry"
grep -qx 'Name=登陆器补丁打包工具' "$entry"
grep -qx 'Exec=patchpacker' "$entry"
icon=$(sed -n 's/^Icon=//p' "$entry")
test -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
# A PNG's width and height stand in bytes 16 to 23, big-endian.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for size in 48 128; do
  test "$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png")" = "${size}x${size}"
done
test -s "$prefix/share/doc/patchpacker/README.md"
grep -q 'LGPL-2.1' "$prefix/share/doc/patchpacker/copyright"

# The installed program carries its library: it tests an archive by itself...
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
echo "inside" > "$work/a.txt"
(cd "$work" && 7zz a -t7z t.7z a.txt > /dev/null)
test "$("$prefix/bin/patchpacker" test "$work/t.7z")" = "$work/t.7z: 1 items OK"
"$prefix/bin/patchpacker" --version | grep -q '^patchpacker [0-9]'
# ...and its window comes up on the offscreen platform and stays until it is stopped.
status=0
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work" timeout 3 "$prefix/bin/patchpacker" > "$work/out" 2>&1 || status=$?
test "$status" -eq 124 || { cat "$work/out"; echo "the window ended with status $status"; exit 1; }
echo "installation checked"
