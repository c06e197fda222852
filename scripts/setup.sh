#!/usr/bin/env bash
# Installs every tool and library the builds and the tests need (Debian packages and npm).
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential g++ cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libeigen3-dev libgcrypt20-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev
  wine wine64 xvfb xauth x11-utils pulseaudio pulseaudio-utils
  clang libclang-rt-14-dev
  sox flac libflac-dev libfftw3-dev python3 python3-scipy python3-numpy
  chromium
)

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v npm >/dev/null 2>&1; then
  $sudo_cmd apt-get install -y -qq --no-install-recommends nodejs npm
fi

# TypeScript compiler for the bindings checks, kept inside the repository's ignored folder.
if [ -f "$here/tools/package.json" ] && [ ! -x "$here/tools/node_modules/.bin/tsc" ]; then
  (cd "$here/tools" && npm install --no-audit --no-fund --silent)
fi
