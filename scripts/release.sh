#!/usr/bin/env bash
# scripts/release.sh [DIST]: builds the programs from a clean tree (a fresh copy of the tracked
# files, nothing built before) and packs, in DIST (default dist/):
# - quorvane-<version>-win32.zip: a folder quorvane-<version>-win32 with quorvane.exe,
#   quorvane-cli.exe, README.md and LICENSE.txt;
# - quorvane-<version>-linux-x86_64.tar.gz: a folder quorvane-<version>-linux-x86_64 with a
#   static, stripped quorvane-cli, its manual page quorvane-cli.1, README.md and LICENSE.
# The version is the one of the project() line in CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(realpath -m "${1:-dist}")

scripts/bootstrap.sh
version=$(sed -n 's/^project(quorvane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "release: no version in the project() line of CMakeLists.txt" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: note: the tree has uncommitted changes; they are in this build" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$work/src"

# Tests and benchmarks are not shipped, so they are not built; optimised, without debug info.
(cd "$work/src" &&
  cmake --preset windows -DQUORVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build --preset windows -j 5 --target quorvane quorvane-cli >/dev/null &&
  cmake --preset release >/dev/null &&
  cmake --build --preset release -j 5 --target quorvane-cli >/dev/null)

name="quorvane-$version-win32"
stage="$work/$name"
mkdir "$stage"
cp "$work/src/build/windows/app/quorvane.exe" "$work/src/build/windows/cli/quorvane-cli.exe" "$stage/"
cp README.md "$stage/README.md"
cp LICENSE "$stage/LICENSE.txt"

mkdir -p "$dist"
rm -f "$dist/$name.zip"
(cd "$work" && zip -q -X -r "$dist/$name.zip" "$name")
echo "$dist/$name.zip"

# Owner and times of the files are the packer's business, not the user's.
linux="quorvane-$version-linux-x86_64"
stage="$work/$linux"
mkdir "$stage"
strip -o "$stage/quorvane-cli" "$work/src/build/release/cli/quorvane-cli"
cp docs/quorvane-cli.1 README.md LICENSE "$stage/"
rm -f "$dist/$linux.tar.gz"
tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$dist/$linux.tar.gz" "$linux"
echo "$dist/$linux.tar.gz"
