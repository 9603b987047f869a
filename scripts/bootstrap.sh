#!/usr/bin/env bash
# Installs every Debian package that building and testing need; does nothing when all are there.
# Run as root on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev   # native build, sanitizers, fuzzing
  util-linux                                       # prlimit: a real file size limit for a test
  g++-mingw-w64-i686 mingw-w64-i686-dev            # the 32-bit Windows build
  wine wine32:i386 xvfb imagemagick x11-utils      # running and watching it
  fonts-wine                                       # Wine's Tahoma and Marlett (scripts/wine-session.sh)
  zip unzip                                        # the release zip (scripts/release.sh) and its test
  googletest python3                               # tests, built from source per target; fixture scripts
  genisoimage xorriso p7zip-full 7zip             # realistic images and independent extractors (7z, 7zz)
  bchunk                                           # an independent raw-to-ISO converter
  strace time                                      # the benchmark: bytes read, peak memory
  e2fsprogs                                        # chattr: a folder even root cannot write, for a test
  binutils-mipsel-linux-gnu                        # real MIPS executables for the fixtures
)

missing=()
for p in "${packages[@]}"; do
  # dpkg names foreign-architecture packages with their suffix; native ones without.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "bootstrap: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
echo "bootstrap: installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
