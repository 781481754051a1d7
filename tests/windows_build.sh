#!/usr/bin/env bash
# Builds the Windows program from this source with a mingw-w64 toolchain and
# runs that build's own tests: for i686 (the shipping target) the inspection
# of the .exe, for x86_64 also every test that runs under Wine. Exit status
# 77, which CTest reports as a skip, when the cross compiler or Wine is not
# installed.
#
# usage: windows_build.sh ARCH SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]
#   ARCH  i686 or x86_64
set -u
[ $# -ge 3 ] || { echo "usage: $0 ARCH SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]" >&2; exit 2; }
arch=$1 source_dir=$2 build_dir=$3
shift 3

command -v "$arch-w64-mingw32-g++-posix" >/dev/null ||
    { echo "skipped: $arch-w64-mingw32-g++-posix is not installed (package g++-mingw-w64-${arch//_/-})"; exit 77; }
if [ "$arch" = x86_64 ] && ! command -v wine64 >/dev/null && [ ! -x /usr/lib/wine/wine64 ]; then
    echo "skipped: wine64 is not installed (package wine64)"
    exit 77
fi

cmake -S "$source_dir" -B "$build_dir" --toolchain "$source_dir/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$build_dir" &&
    ctest --test-dir "$build_dir" --output-on-failure
