#!/bin/sh
# Runs scripts/release.sh into a folder of its own and checks the zip: exactly the four files
# under one folder named for the version, the programs 32-bit Windows executables that carry
# that version, README and licence as in the tree.
# Usage: check_release_zip.sh SOURCE_DIR WORK_DIR VERSION
set -eu
source_dir=$1
work=$2
version=$3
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
rm -rf "$work"
echo "release zip $name.zip: listing, programs and documents as expected"
