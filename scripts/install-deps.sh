#!/usr/bin/env bash
# Installs what building, running and testing the tool need, from Debian 12's packages.
set -euo pipefail
packages=(
  cmake make g++ pkg-config
  ccache          # the compiler cache every build goes through, kept outside the clone
  clang-format    # the check of the C++ files' formatting that CI runs
  libgtest-dev googletest
  p7zip-full      # the 7-Zip library that is embedded into the program
  7zip            # 7zz, the independent reader the tests check archives with
  libarchive-tools  # bsdtar, a reader that shares no code with 7-Zip
  qt6-base-dev libgl1-mesa-dev
  libssl-dev      # OpenSSL's SHA-256, for release manifests
  libsodium-dev   # Ed25519, BLAKE2b and scrypt of signed patches (minisign's format)
  liblzma-dev     # the second decoder that verifies new archives
  minisign        # the reference tool the signing tests check our keys and signatures with
  xvfb xauth fonts-wqy-zenhei tzdata
  fonts-arphic-uming     # a Song (Ming) style CJK font, closest to the layout's SimSun
  fonts-wqy-microhei     # the CJK font wine draws right in place of the Win32 window's faces
  qt6-translations-l10n  # Qt's own dialog texts in the desktop's language
  desktop-file-utils     # desktop-file-validate, for the installation test
  dpkg-dev               # dpkg-shlibdeps, for the Debian package's dependencies
  lintian appstream man-db bash-completion  # checks of the package, metainfo, man page, completion
  strace                 # the publish order (flush, rename, flush the folder) the command-line tests observe
  python3 jq             # strict JSON readers the command-line tests read every --json output with
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
