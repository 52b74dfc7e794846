# Sourced by the project's scripts before they configure a build: the options every build of theirs
# is configured with (project_cmake_options), and the compiler cache.
#   warnings are errors (PATCHPACKER_WERROR): the project's own code builds without one, and the
#   scripts and CI keep it so; a packager's own build (plain cmake) only shows them.
#   ccache, when installed, for every compiler the build runs (Linux and mingw-w64). Its cache is
#   the user's (~/.cache/ccache, outside the clone), so a fresh clone on the same machine finds it
#   warm: paths are hashed relative to the clone (CCACHE_BASEDIR) and the build folder's own path is
#   left out of the hash (CCACHE_NOHASHDIR), so another clone's objects are taken. Their debugging
#   information then names the first clone's folder for the sources, which no test reads.
project_cmake_options=(-DPATCHPACKER_WERROR=ON)
if command -v ccache >/dev/null 2>&1; then
  project_cmake_options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export CCACHE_BASEDIR CCACHE_NOHASHDIR=1
fi
