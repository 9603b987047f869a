#!/usr/bin/env bash
# Sets up the machine if needed, builds Quorvane for Windows and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

echo "Built the Windows core and its tests in build/windows."
echo "The Quorvane window itself is not part of this build yet; this command will start it once it is."
