#!/usr/bin/env bash
# A plain install after the build that scripts/run-tool.sh makes, which builds the program alone:
# whatever the install takes (the compressed manual page and changelogs) is built with it.
#   check-plain-install.sh <build-dir>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# As a fresh build has them: none of the generated documents.
rm -f "$build"/app/documents/*.gz "$build"/debian/changelog.Debian.gz
cmake --build "$build" --target patchpacker > /dev/null
cmake --install "$build" --prefix "$prefix" > /dev/null
test -s "$prefix/share/man/man1/patchpacker.1.gz"
test -s "$prefix/share/doc/patchpacker/changelog.gz"
test -s "$prefix/share/doc/patchpacker/changelog.Debian.gz"
test -x "$prefix/bin/patchpacker"
