#!/usr/bin/env bash
# Cross-builds, with mingw-w64, what the Windows program is made of, from Debian 12's packages and
# Debian's own source packages (nothing prebuilt from elsewhere):
#   bin/7z.dll          the 7-Zip library, from the `7zip` source package
#   lib/liblzma.a       static, from `xz-utils`
#   lib/libsodium.a     static, from `libsodium`
#   lib/libgtest*.a     GoogleTest, from /usr/src/googletest
# with their headers in include/, and, with --bench only, 7zz.exe: 7-Zip's console from the same
# source, for the benchmarks to measure the Windows program against.
#
# They are built once per machine and kept outside the clone, in the cache folder
# ${PATCHPACKER_CACHE:-${XDG_CACHE_HOME:-~/.cache}/patchpacker}/windows-deps/<key>, where the key is a hash
# of everything that makes them: the Debian versions of the three source packages and of the cross
# compilers, GoogleTest's package, this script and the toolchain file. A fresh clone on the same machine
# finds them there; a new source version or a changed script builds a new entry beside the old.
# An entry is built in a folder of its own, its files' SHA-256 sums written last, and only then renamed
# to its key: an interrupted build is never taken. Every reuse checks the sums first, and an entry that
# fails them (damaged, partial, changed by hand) is removed and built again. build-windows/deps in the
# clone is a link to the entry in use (build-windows/deps-bench to 7zz.exe's, with --bench).
# Installing packages and adding the source entry need root: run it as root or as a user who may use sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${PATCHPACKER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/patchpacker}/windows-deps
host=x86_64-w64-mingw32
# The -posix compiler: the default one uses win32 threads (GoogleTest gets the -posix C++ compiler
# through the toolchain file).
cc=$host-gcc-posix
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

install_packages() {
  local packages=(
    mingw-w64 wine64        # the cross compilers, and wine to run what they make
    ccache                  # the compiler cache the program's own build goes through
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

# newest_source_version PACKAGE: the newest version of a source package that apt's lists hold,
# the one apt-get source would unpack; it is asked for by this exact version, so the key names what
# was built.
newest_source_version() {
  local best="" v
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  [ -n "$best" ] || { echo "No source package $1 in apt's lists" >&2; exit 1; }
  echo "$best"
}

# fetch PACKAGE VERSION: unpacks Debian's source package into the work folder; prints its folder.
fetch_source() {
  (cd "$work" && apt-get source -q --only-source "$1=$2" >&2)
  local d
  d=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | sort | tail -n 1)
  [ -n "$d" ] || { echo "Source of $1 not unpacked in $work" >&2; exit 1; }
  echo "$d"
}

# step NAME COMMAND...: runs the command and prints its time.
step() {
  local name=$1 start
  shift
  echo "== $name"
  start=$(date +%s)
  "$@"
  echo "== $name: $(($(date +%s) - start)) s"
}

build_7z_dll() {
  local dir
  dir=$(fetch_source 7zip "${versions[7zip]}")/CPP/7zip/Bundles/Format7zF
  # The makefile detects Windows by SystemDrive (absent here) and otherwise cleans with `del`
  # unless MSYSTEM is set; RC would default to windres.exe; Debian's tarball has no RAR sources.
  (cd "$dir" && nice -n 10 make -j"$jobs" -f ../../cmpl_gcc.mak IS_MINGW=1 MSYSTEM=1 \
    CROSS_COMPILE=$host- RC=$host-windres DISABLE_RAR=1)
  mkdir -p "$out/bin"
  cp "$dir/b/g/7z.dll" "$out/bin/7z.dll"
}

build_liblzma() {
  local dir
  dir=$(fetch_source xz-utils "${versions[xz-utils]}")
  (cd "$dir" &&
    nice -n 10 ./configure --host=$host CC=$cc --prefix="$out" --enable-static --disable-shared \
      --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
      --disable-scripts --disable-doc --disable-nls &&
    nice -n 10 make -j"$jobs" -C src/liblzma &&
    make -C src/liblzma install)
}

build_libsodium() {
  local dir
  dir=$(fetch_source libsodium "${versions[libsodium]}")
  (cd "$dir" &&
    { [ -x configure ] || nice -n 10 autoreconf -fi; } &&
    nice -n 10 ./configure --host=$host CC=$cc --prefix="$out" --enable-static --disable-shared &&
    nice -n 10 make -j"$jobs" &&
    make install)
}

build_googletest() {
  nice -n 10 cmake -S /usr/src/googletest -B "$work/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$out"
  nice -n 10 cmake --build "$work/googletest" -j"$jobs"
  cmake --install "$work/googletest"
}

# 7-Zip's own console program for Windows (7zz.exe), from the same source as 7z.dll: the
# benchmarks' measure for the Windows program (bench/benchmarks.py windows).
build_7zz_exe() {
  local dir
  dir=$(fetch_source 7zip "${versions[7zip]}")/CPP/7zip/Bundles/Alone2
  (cd "$dir" && nice -n 10 make -j"$jobs" -f ../../cmpl_gcc.mak IS_MINGW=1 MSYSTEM=1 \
    CROSS_COMPILE=$host- RC=$host-windres DISABLE_RAR=1)
  mkdir -p "$out/bin"
  cp "$dir/b/g/7zz.exe" "$out/bin/7zz.exe"
}

build_all() {
  step "7z.dll" build_7z_dll
  step "liblzma" build_liblzma
  step "libsodium" build_libsodium
  step "googletest" build_googletest
}

# entry_valid DIR: the entry is complete and every file in it is as it was built.
entry_valid() {
  [ -f "$1/SHA256SUMS" ] && (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}

# ensure_entry NAME BUILDER: the cache entry NAME, checked, or built anew by BUILDER into $out.
# Prints nothing on stdout; sets entry to its folder. A lock per entry keeps two clones on one
# machine from building the same entry at once (the second waits, then checks what the first made).
ensure_entry() {
  local name=$1 builder=$2
  entry=$cache/$name
  mkdir -p "$cache"
  exec 9>"$cache/$name.lock"
  flock 9
  if [ -d "$entry" ]; then
    if entry_valid "$entry"; then
      echo "== $name: cached and checked ($entry)"
      exec 9>&-
      return 0
    fi
    echo "== $name: damaged or incomplete, built again"
    rm -rf "$entry"
  fi
  out=$cache/$name.building
  work=$cache/$name.work
  rm -rf "$out" "$work"
  mkdir -p "$out" "$work"
  "$builder"
  (cd "$out" && find . -type f ! -name SHA256SUMS -print0 | sort -z | xargs -0 sha256sum >SHA256SUMS.part &&
    mv SHA256SUMS.part SHA256SUMS)
  mv "$out" "$entry"
  rm -rf "$work"
  exec 9>&-
}

# link_entry LINK TARGET: the clone's name for an entry (a folder left by an older layout is removed).
link_entry() {
  mkdir -p "$(dirname "$1")"
  [ -L "$1" ] || rm -rf "$1"
  ln -sfn "$2" "$1"
}

total_start=$(date +%s)
install_packages
add_deb_src
declare -A versions
for p in 7zip xz-utils libsodium; do versions[$p]=$(newest_source_version "$p"); done
# What makes the entry: the sources, the compilers and GoogleTest, and how they are built.
key_text=$(
  for p in 7zip xz-utils libsodium; do echo "source $p ${versions[$p]}"; done
  dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
    mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 googletest
  sha256sum <"$root/scripts/build-windows-deps.sh"
  sha256sum <"$root/cmake/mingw-w64.cmake"
)
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
ensure_entry "$key" build_all
link_entry "$root/build-windows/deps" "$entry"
if [ "${1:-}" = "--bench" ]; then
  ensure_entry "$key-7zz" build_7zz_exe
  link_entry "$root/build-windows/deps-bench" "$entry"
fi
echo "== all done in $(($(date +%s) - total_start)) s: build-windows/deps -> $(readlink "$root/build-windows/deps")"
