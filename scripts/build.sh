#!/usr/bin/env bash
# Builds one configuration of the back end into build/<kind>:
#   native   the Linux build on the simulated machine (RelWithDebInfo)
#   asan     the native build with AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the native build with ThreadSanitizer
#   windows  the Windows x64 build (mingw-w64), run under Wine
#   fuzz     the libFuzzer targets (clang, with address and undefined-behaviour sanitizers)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-native}"
jobs="${JOBS:-$(nproc)}"
build="$root/build/$kind"

common=(-S "$root/backend" -B "$build" -G Ninja)
case "$kind" in
  native)  cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
  asan)    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DMORLINEX_SANITIZE=address,undefined >/dev/null ;;
  tsan)    cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORLINEX_SANITIZE=thread >/dev/null ;;
  windows) cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_TOOLCHAIN_FILE="$root/backend/cmake/mingw-w64-x86_64.cmake" >/dev/null ;;
  fuzz)    CC=clang-16 CXX=clang++-16 cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DMORLINEX_FUZZ=ON -DMORLINEX_BUILD_TESTS=OFF >/dev/null ;;
  *) echo "unknown build kind: $kind (native, asan, tsan, windows, fuzz)" >&2; exit 2 ;;
esac
cmake --build "$build" -j "$jobs"
