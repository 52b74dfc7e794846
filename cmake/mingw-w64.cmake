# Toolchain for the Windows (x86-64) build, made on Debian with mingw-w64 and run under wine:
#   cmake -S . -B build-windows/NAME -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Libraries and headers are looked up only in the folder scripts/build-windows-deps.sh fills
# (build-windows/deps, or PATCHPACKER_WINDOWS_DEPS) and in mingw-w64's own sysroot, never in the
# Linux system's. Test programs run through wine: source scripts/wine-env.sh first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
# The -posix compilers: the default ones use win32 threads and have no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

get_filename_component(_project_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(PATCHPACKER_WINDOWS_DEPS "${_project_root}/build-windows/deps" CACHE PATH
    "Prefix holding the cross-built 7z.dll, liblzma, libsodium and GoogleTest")

set(CMAKE_FIND_ROOT_PATH "${PATCHPACKER_WINDOWS_DEPS}" /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run the .exe files through wine. wine64 is not on PATH in Debian.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
