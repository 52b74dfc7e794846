#!/usr/bin/env bash
# Builds the Debian package with CPack and checks its contents and control fields.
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
            ./usr/share/icons/hicolor/48x48/apps/patchpacker.png ./usr/share/doc/patchpacker/copyright; do
  grep -q " $path\$" <<< "$contents" || { echo "missing from the package: $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<< "$depends" || { echo "Depends lacks Qt 6 Widgets: $depends"; exit 1; }
grep -q 'libc6' <<< "$depends"
test "$(dpkg-deb -f "$deb" Section)" = utils
test -n "$(dpkg-deb -f "$deb" Maintainer)"
test -n "$(dpkg-deb -f "$deb" Description)"
echo "package checked: $(basename "$deb"), Depends: $depends"
