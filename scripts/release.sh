#!/usr/bin/env bash
# scripts/release.sh [DIST]: builds the Windows programs from a clean tree (a fresh copy of the
# tracked files, nothing built before) and packs DIST/quorvane-<version>-win32.zip (default
# dist/): a folder quorvane-<version>-win32 with quorvane.exe, quorvane-cli.exe, README.md and
# LICENSE.txt. The version is the one of the project() line in CMakeLists.txt.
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
  cmake --build --preset windows -j 5 --target quorvane quorvane-cli >/dev/null)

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
