#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what an operator's desktop and shell need:
# the program, a valid desktop entry and AppStream metainfo, its icon, the documents, a manual page
# that covers every command and option, a bash completion that completes them, and that the
# installed program runs.
#   check-install.sh <build-dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

entry="$prefix/share/applications/patchpacker.desktop"
desktop-file-validate "$entry"
grep -qx 'Name=Launcher Patch Packer' "$entry"
grep -qx 'Name\[zh_CN\]=登陆器补丁打包工具' "$entry"
grep -qx 'Exec=patchpacker %f' "$entry"  # a folder dropped on the icon opens the window with it
metainfo="$prefix/share/metainfo/io.github.patchpacker.metainfo.xml"
report=$(appstreamcli validate --no-net --pedantic "$metainfo") || { echo "$report"; exit 1; }
! grep -q '^[EWIP]: ' <<< "$report" || { echo "$report"; exit 1; }
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
test "$launchable" = "$(basename "$entry")"
icon=$(sed -n 's/^Icon=//p' "$entry")
test -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
# A PNG's width and height stand in bytes 16 to 23, big-endian.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for size in 48 128; do
  test "$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png")" = "${size}x${size}"
done
test -s "$prefix/share/doc/patchpacker/README.md"
grep -q 'LGPL-2.1' "$prefix/share/doc/patchpacker/copyright"
zcat "$prefix/share/doc/patchpacker/changelog.gz" | grep -q '^## '

# The manual page renders without a warning and names every command and option of --help.
page="$prefix/share/man/man1/patchpacker.1.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
test -z "$warnings" || { echo "man: $warnings"; exit 1; }
manual=$(MANWIDTH=200 man --nh --nj -l "$page" 2> /dev/null)
usage=$("$prefix/bin/patchpacker" --help)
for word in $(sed -n 's/^  patchpacker \([a-z][a-z-]*\).*/\1/p' <<< "$usage" | sort -u) \
            $(grep -o -- '--[a-z][a-z-]*' <<< "$usage" | sort -u); do
  grep -qw -- "$word" <<< "$manual" || { echo "the manual page does not mention $word"; exit 1; }
done

# The installed program carries its library: it tests an archive by itself...
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
echo "inside" > "$work/a.txt"
(cd "$work" && 7zz a -t7z t.7z a.txt > /dev/null)
test "$("$prefix/bin/patchpacker" test "$work/t.7z")" = "$work/t.7z: 1 items OK (1 file, 0 folders)"
"$prefix/bin/patchpacker" --version | grep -q '^patchpacker [0-9]'
# ...and its window comes up on the offscreen platform and stays until it is stopped.
status=0
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work" timeout 3 "$prefix/bin/patchpacker" > "$work/out" 2>&1 || status=$?
test "$status" -eq 124 || { cat "$work/out"; echo "the window ended with status $status"; exit 1; }

# The bash completion parses, and completes commands, each command's options, and a folder or a
# file where the command takes one (option values are not counted as arguments).
completion="$prefix/share/bash-completion/completions/patchpacker"
bash -n "$completion"
mkdir -p "$work/tree/sub"
touch "$work/tree/file.z"
t=$work/tree
completes() {  # completes <expected words> <command line words, the last one being typed>
  local expected=$1
  shift
  local got
  got=$(bash -c 'source /usr/share/bash-completion/bash_completion
                 source "$1"
                 shift
                 COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
                 _patchpacker patchpacker "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
                 printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" 2>&1 | sort | paste -sd' ')
  test "$got" = "$expected" || { echo "completion of '$*': '$got', expected '$expected'"; exit 1; }
}
completes "pack" patchpacker pa
completes "diff help keygen list manifest pack test verify" patchpacker ""
completes "pack" patchpacker help pa
completes "--help --json --quiet" patchpacker test --
completes "--version" patchpacker --v
completes "--help --json" patchpacker list --
completes "--fail-on-removed --follow-outside-links --help --json --quiet --reuse --since --since-key --volume-size" patchpacker pack --
completes "$t/sub" patchpacker pack "$t/"
completes "$t/file.z $t/sub" patchpacker pack "$t/sub" "$t/"
completes "$t/sub" patchpacker pack --since "$t/file.z" "$t/"
completes "$t/sub" patchpacker pack --reuse "$t/file.z" "$t/"
completes "$t/file.z $t/sub" patchpacker pack --reuse "$t/"
completes "$t/sub" patchpacker --quiet pack "$t/"
completes "$t/file.z" patchpacker list "$t/f"
completes "$t/file.z" patchpacker manifest -o "$t/f"
completes "$t/file.z" patchpacker verify -p "$t/f"
completes "$t/sub" patchpacker manifest -o x.json --sign key "$t/"
completes "$t/file.z $t/sub" patchpacker diff "$t/"
completes "$t/sub" patchpacker diff "$t/file.z" "$t/"
completes "" patchpacker pack --volume-size ""
echo "installation checked"
