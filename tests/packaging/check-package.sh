#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it as Debian would: lintian reports no tag at
# all, not even pedantic ones; the control fields name the computed dependencies, the CJK font,
# Qt's translations and the library the program carries; the stripped program in the package
# still finds its embedded library.
#   check-package.sh <build-dir>
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/patchpacker_*.deb)
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/patchpacker ./usr/share/applications/patchpacker.desktop \
            ./usr/share/icons/hicolor/scalable/apps/patchpacker.svg \
            ./usr/share/icons/hicolor/48x48/apps/patchpacker.png ./usr/share/doc/patchpacker/copyright \
            ./usr/share/doc/patchpacker/changelog.gz ./usr/share/doc/patchpacker/changelog.Debian.gz \
            ./usr/share/man/man1/patchpacker.1.gz ./usr/share/bash-completion/completions/patchpacker \
            ./usr/share/metainfo/io.github.patchpacker.metainfo.xml; do
  grep -q " $path\$" <<< "$contents" || { echo "missing from the package: $path"; exit 1; }
done

# lintian ends with status 2 on any tag it reports (E: error, W: warning, I: information,
# P: pedantic, X: experimental); overridden tags do not count. Another status: it could not check.
status=0
report=$(lintian -EvIL +pedantic --tag-display-limit 0 --fail-on error,warning,info,pedantic,experimental \
         "$deb" 2>&1) || status=$?
test "$status" -eq 0 || { echo "$report"; echo "lintian: status $status"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
grep -q 'libqt6widgets6' <<< "$depends" || { echo "Depends lacks Qt 6 Widgets: $depends"; exit 1; }
grep -q 'libc6' <<< "$depends"
grep -q 'fonts-wqy-zenhei | fonts-noto-cjk | fonts-arphic-uming' <<< "$depends" ||
  { echo "Depends lacks a CJK font: $depends"; exit 1; }
test "$(field Recommends)" = qt6-translations-l10n
# The embedded library's Debian source and version, as the package that owns it says.
library=$(sed -n 's/^SEVENZIP_LIBRARY_FILE:FILEPATH=//p' "$build/CMakeCache.txt")
owner=$(dpkg-query -S "$library" | cut -d: -f1)
built_using=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$owner")
test "$(field Built-Using)" = "$built_using" || { echo "Built-Using: '$(field Built-Using)', expected '$built_using'"; exit 1; }
test "$(field Section)" = utils
test -n "$(field Maintainer)"
description=$(field Description)
! grep -q ';' <<< "$description" || { echo "a CMake list in the description: $description"; exit 1; }

# The program's changelog has an entry for the packaged version.
root="$out/root"
dpkg-deb -x "$deb" "$root"
version=$(field Version)
zcat "$root/usr/share/doc/patchpacker/changelog.gz" | grep -q "^## $version (" ||
  { echo "CHANGELOG.md has no entry for $version"; exit 1; }

# Stripping leaves the library in the program: it lists and tests an archive made by 7zz.
! readelf -S "$root/usr/bin/patchpacker" | grep -q '\.symtab' || { echo "the program is not stripped"; exit 1; }
echo "inside" > "$out/a.txt"
(cd "$out" && 7zz a -t7z t.7z a.txt > /dev/null)
"$root/usr/bin/patchpacker" list "$out/t.7z" | grep -q 'a\.txt'
test "$("$root/usr/bin/patchpacker" test "$out/t.7z")" = "$out/t.7z: 1 items OK (1 file, 0 folders)"
echo "package checked: $(basename "$deb"), Depends: $depends"
