#!/bin/sh
# Runs scripts/release.sh into a folder of its own and checks both archives.
# The zip: exactly the four files under one folder named for the version, the programs 32-bit
# Windows executables that carry that version, README and licence as in the tree.
# The tar.gz: exactly the four files under one folder, the program a static x86-64 executable
# that runs alone in an empty root (given root's chroot; elsewhere the ELF's lack of an
# interpreter and of needed libraries is what is checked) and saves FIXTURE's primary byte for
# byte as PRIMARY, the manual page and documents as in the tree.
# Usage: check_release.sh SOURCE_DIR WORK_DIR VERSION FIXTURE PRIMARY
set -eu
source_dir=$1
work=$2
version=$3
fixture=$4
primary=$5
name="quorvane-$version-win32"
rm -rf "$work"
mkdir -p "$work"
"$source_dir/scripts/release.sh" "$work/dist" >/dev/null
zip="$work/dist/$name.zip"

expected="$name/
$name/LICENSE.txt
$name/README.md
$name/quorvane-cli.exe
$name/quorvane.exe"
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  printf 'FAIL: the zip lists\n%s\ninstead of\n%s\n' "$listed" "$expected"
  exit 1
fi

unzip -q "$zip" -d "$work/unpacked"
for program in quorvane.exe quorvane-cli.exe; do
  file="$work/unpacked/$name/$program"
  # PE signature at the offset the MZ header names, machine i386 (0x14c).
  pe=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
  signature=$(od -An -c -j"$pe" -N4 "$file" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$file" | tr -d ' ')
  if [ "$(head -c2 "$file")" != "MZ" ] || [ "$signature" != 'PE\0\0' ] || [ "$machine" != 014c ]; then
    echo "FAIL: $program is not a 32-bit Windows executable ($signature, $machine)"
    exit 1
  fi
  # The version resource's texts are UTF-16.
  if ! strings -el "$file" | grep -qx "$version"; then
    echo "FAIL: $program carries no version text $version"
    exit 1
  fi
done
cmp "$work/unpacked/$name/README.md" "$source_dir/README.md"
cmp "$work/unpacked/$name/LICENSE.txt" "$source_dir/LICENSE"
echo "release zip $name.zip: listing, programs and documents as expected"

linux="quorvane-$version-linux-x86_64"
tarball="$work/dist/$linux.tar.gz"
expected="$linux/
$linux/LICENSE
$linux/README.md
$linux/quorvane-cli
$linux/quorvane-cli.1"
listed=$(tar -tzf "$tarball" | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  printf 'FAIL: the tar.gz lists\n%s\ninstead of\n%s\n' "$listed" "$expected"
  exit 1
fi
tar -xzf "$tarball" -C "$work/unpacked"
program="$work/unpacked/$linux/quorvane-cli"
description=$(file -b "$program")
case "$description" in
  *"ELF 64-bit"*x86-64*"statically linked"*stripped*) ;;
  *) echo "FAIL: quorvane-cli is not a static, stripped x86-64 executable: $description"; exit 1 ;;
esac
if readelf -l "$program" | grep -q 'program interpreter' || readelf -d "$program" | grep -q NEEDED; then
  echo "FAIL: quorvane-cli asks for a loader or libraries at run time"
  exit 1
fi
for doc in README.md LICENSE; do
  cmp "$work/unpacked/$linux/$doc" "$source_dir/$doc"
done
cmp "$work/unpacked/$linux/quorvane-cli.1" "$source_dir/docs/quorvane-cli.1"

if [ "$(id -u)" -eq 0 ] && command -v chroot >/dev/null; then
  # A root that holds nothing but the program and the image: no library, no loader, no /dev.
  jail="$work/jail"
  mkdir -p "$jail/out"
  cp "$program" "$jail/quorvane-cli"
  cp "$fixture" "$jail/disc.iso"
  if ! chroot "$jail" /quorvane-cli extract /disc.iso -o /out >"$work/saved" 2>&1; then
    echo "FAIL: the packed quorvane-cli does not run alone:"; cat "$work/saved"
    exit 1
  fi
  cmp "$jail/out/$(basename "$primary")" "$primary"
  echo "the packed quorvane-cli runs in an empty root and saves the primary byte for byte"
else
  echo "not root: the packed quorvane-cli was checked by its ELF headers, not run in an empty root"
fi
rm -rf "$work"
