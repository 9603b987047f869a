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
  fonts-droid-fallback                             # Japanese, Chinese, Korean letters in Wine (scripts/wine-fonts.sh)
  zip unzip file                                   # the release archives (scripts/release.sh) and their test
  googletest python3                               # tests, built from source per target; fixture scripts
  zlib1g-dev libz-mingw-w64-dev                    # inflate for compressed images, both builds
  liblz4-dev lz4                                   # the tests' LZ4 compressors: library natively, program for fixtures
  genisoimage xorriso p7zip-full 7zip             # realistic images and independent extractors (7z, 7zz)
  bchunk                                           # an independent raw-to-ISO converter
  gzip pigz                                        # gzip streams by the real tools
  iat nrg2iso ccd2iso mdf2iso                      # independent readers of the burning tools' images
  strace time                                      # the benchmark and the hostile discs test: bytes read, peak memory
  e2fsprogs                                        # chattr: a folder even root cannot write, for a test
  binutils-mipsel-linux-gnu                        # real MIPS executables for the fixtures
  mame-tools                                       # chdman: CHD files made by the real maker
  liblzma-dev libflac-dev libzstd-dev zstd         # reference coders the own decoders are checked against
  flac                                             # the reference FLAC encoder: frame fixtures for both builds
  python3-zstandard python3-pycdlib                # fixture writers; an independent ISO 9660 reader
  groff man-db                                     # the manual page rendered and checked
  dosfstools mtools                                # a FAT image for saves without hard links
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
# Another install (the other README command started at the same time, or the system's own
# updates) holds the package manager's locks for a while: wait for them rather than fail at once.
# dpkg's lock has a time-out of its own; the lists and archives locks do not, so a run that
# failed on a lock is tried again, for up to ten minutes.
apt_waiting() {
  local tries=0 out
  while :; do
    if out=$(DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); then
      return 0
    fi
    if ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire' <<<"$out" || [ $tries -ge 120 ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    [ $tries -eq 0 ] && echo "bootstrap: waiting for another package install to finish" >&2
    tries=$((tries + 1))
    sleep 5
  done
}
apt_waiting update -qq
apt_waiting install -y -qq "${missing[@]}" >/dev/null
