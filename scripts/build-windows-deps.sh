#!/usr/bin/env bash
# Cross-builds, with mingw-w64, what the Windows program is made of, from Debian 12's packages and
# Debian's own source packages (nothing prebuilt from elsewhere):
#   build-windows/deps/bin/7z.dll          the 7-Zip library, from the `7zip` source package
#   build-windows/deps/lib/liblzma.a       static, from `xz-utils`
#   build-windows/deps/lib/libsodium.a     static, from `libsodium`
#   build-windows/deps/lib/libgtest*.a     GoogleTest, from /usr/src/googletest
#   build-windows/deps/bin/7zz.exe         with --bench only: 7-Zip's console, from `7zip`, for the
#                                          benchmarks to measure the Windows program against
# with their headers in build-windows/deps/include. The sources are unpacked in build-windows/src.
# Each step is skipped when what it makes is already there, so a second run only checks. Installing
# packages and adding the source entry need root: run it as root or as a user who may use sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
src=$out/src
obj=$out/obj
deps=$out/deps
host=x86_64-w64-mingw32
# The -posix compiler: the default one uses win32 threads (GoogleTest gets the -posix C++ compiler
# through the toolchain file).
cc=$host-gcc-posix
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# step NAME DONE-FILE COMMAND...: runs the command unless DONE-FILE exists, and prints its time.
step() {
  local name=$1 done_file=$2 start
  shift 2
  if [ -e "$done_file" ]; then
    echo "== $name: already there ($done_file)"
    return 0
  fi
  echo "== $name"
  start=$(date +%s)
  "$@"
  echo "== $name: $(($(date +%s) - start)) s"
}

install_packages() {
  local packages=(
    mingw-w64 wine64        # the cross compilers, and wine to run what they make
    dpkg-dev                # apt-get source unpacks with dpkg-source
    autoconf automake libtool make cmake  # libsodium's tarball has no configure script
    nsis                    # the installer
    googletest              # GoogleTest's source, in /usr/src/googletest
    7zip libarchive-tools minisign  # the Linux readers and signer the Windows program is checked against
    xvfb xauth fonts-wqy-zenhei  # a display for the Win32 window's tests, and a Chinese font for it
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "== packages: all installed"
    return 0
  fi
  local start
  start=$(date +%s)
  echo "== packages: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  echo "== packages: $(($(date +%s) - start)) s"
}

# True when apt already knows a source entry (deb-src) in any of its lists.
have_deb_src() {
  grep -hqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

# Adds deb-src for the same Debian archives and suites the machine installs binary packages from:
# the deb822 entries signed with Debian's archive key, and the one-line "deb" entries of
# sources.list that point at a Debian archive.
add_deb_src() {
  if have_deb_src; then
    echo "== deb-src: already listed"
    return 0
  fi
  local entries="" f stanzas
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # One stanza per blank-line-separated block; keep those of Debian's archive, typed deb-src.
    stanzas=$(awk -v RS= -v ORS='\n\n' '
      /debian-archive-keyring/ && /(^|\n)Types:[^\n]*deb/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
      }' "$f")
    [ -z "$stanzas" ] || entries+="$stanzas"$'\n\n'
  done
  local lines=""
  if [ -e /etc/apt/sources.list ]; then
    lines=$(sed -nE 's|^[[:space:]]*deb[[:space:]]+(.*/debian(-security)?/?[[:space:]].*)$|deb-src \1|p' \
      /etc/apt/sources.list)
  fi
  if [ -z "$entries" ] && [ -z "$lines" ]; then
    echo "No Debian archive found in apt's sources to add a deb-src entry for" >&2
    exit 1
  fi
  if [ -n "$entries" ]; then
    printf '%s\n' "$entries" | $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  fi
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines" | $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  fi
  echo "== deb-src: added; apt-get update"
  $sudo apt-get update
}

# fetch PACKAGE: unpacks Debian's source package into build-windows/src/PACKAGE-VERSION, then
# leaves a stamp. A folder left by an interrupted unpack is removed first: apt-get source would
# not unpack over it.
fetch_source() {
  find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" -exec rm -rf {} +
  (cd "$src" && apt-get source --only-source "$1")
  touch "$src/.$1.unpacked"
}

source_dir() {
  local d
  d=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n 1)
  [ -n "$d" ] || { echo "Source of $1 not found in $src" >&2; exit 1; }
  echo "$d"
}

build_7z_dll() {
  local dir
  dir=$(source_dir 7zip)/CPP/7zip/Bundles/Format7zF
  # The makefile detects Windows by SystemDrive (absent here) and otherwise cleans with `del`
  # unless MSYSTEM is set; RC would default to windres.exe; Debian's tarball has no RAR sources.
  (cd "$dir" && nice -n 10 make -j"$jobs" -f ../../cmpl_gcc.mak IS_MINGW=1 MSYSTEM=1 \
    CROSS_COMPILE=$host- RC=$host-windres DISABLE_RAR=1)
  mkdir -p "$deps/bin"
  cp "$dir/b/g/7z.dll" "$deps/bin/7z.dll.part"
  mv "$deps/bin/7z.dll.part" "$deps/bin/7z.dll"
}

build_liblzma() {
  local dir
  dir=$(source_dir xz-utils)
  (cd "$dir" &&
    nice -n 10 ./configure --host=$host CC=$cc --prefix="$deps" --enable-static --disable-shared \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
      --disable-scripts --disable-doc --disable-nls &&
    nice -n 10 make -j"$jobs" -C src/liblzma &&
    make -C src/liblzma install)
}

build_libsodium() {
  local dir
  dir=$(source_dir libsodium)
  (cd "$dir" &&
    { [ -x configure ] || nice -n 10 autoreconf -fi; } &&
    nice -n 10 ./configure --host=$host CC=$cc --prefix="$deps" --enable-static --disable-shared &&
    nice -n 10 make -j"$jobs" &&
    make install)
}

# 7-Zip's own console program for Windows (7zz.exe), from the same source as 7z.dll: the
# benchmarks' measure for the Windows program (bench/benchmarks.py windows). Only with --bench.
build_7zz_exe() {
  local dir
  dir=$(source_dir 7zip)/CPP/7zip/Bundles/Alone2
  (cd "$dir" && nice -n 10 make -j"$jobs" -f ../../cmpl_gcc.mak IS_MINGW=1 MSYSTEM=1 \
    CROSS_COMPILE=$host- RC=$host-windres DISABLE_RAR=1)
  mkdir -p "$deps/bin"
  cp "$dir/b/g/7zz.exe" "$deps/bin/7zz.exe.part"
  mv "$deps/bin/7zz.exe.part" "$deps/bin/7zz.exe"
}

build_googletest() {
  nice -n 10 cmake -S /usr/src/googletest -B "$obj/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps"
  nice -n 10 cmake --build "$obj/googletest" -j"$jobs"
  cmake --install "$obj/googletest"
}

total_start=$(date +%s)
install_packages
add_deb_src
mkdir -p "$src" "$obj" "$deps"
step "source 7zip" "$src/.7zip.unpacked" fetch_source 7zip
step "source xz-utils" "$src/.xz-utils.unpacked" fetch_source xz-utils
step "source libsodium" "$src/.libsodium.unpacked" fetch_source libsodium
step "7z.dll" "$deps/bin/7z.dll" build_7z_dll
step "liblzma" "$deps/lib/liblzma.a" build_liblzma
step "libsodium" "$deps/lib/libsodium.a" build_libsodium
step "googletest" "$deps/lib/libgtest.a" build_googletest
if [ "${1:-}" = "--bench" ]; then
  step "7zz.exe" "$deps/bin/7zz.exe" build_7zz_exe
fi
echo "== all done in $(($(date +%s) - total_start)) s: $deps"
