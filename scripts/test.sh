#!/usr/bin/env bash
# Sets up the machine if needed, builds both configurations and runs every test:
# the portable core natively under the sanitizers, everything for Windows under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh || exit 1
jobs=$(nproc)

status=0
step() { echo "== $*"; "$@" || status=1; }

step cmake --preset native
step cmake --build --preset native -j "$jobs"
step ctest --preset native -j "$jobs"

# The end-to-end tests' immutable folder, should a killed run have left it so.
[ -d build/windows/tests/app/readonly ] && chattr -i build/windows/tests/app/readonly 2>/dev/null
step cmake --preset windows
step cmake --build --preset windows -j "$jobs"

export WINEPREFIX="$PWD/build/windows/wineprefix"
. scripts/wine-session.sh
trap wine_session_end EXIT
wine_session_begin || exit 1
step ctest --preset windows -j "$jobs"

if [ $status -ne 0 ]; then
  echo "== some step failed"
fi
exit $status
