#!/usr/bin/env bash
# Sets up the machine if needed, builds Quorvane for Windows and starts its window: under Wine
# on Linux, as it is on Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$(uname -s)" in
  MINGW* | MSYS* | CYGWIN*)
    # On Windows the build is the same cross build (or a native mingw-w64 one); the program runs as it is.
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target quorvane
    exec build/windows/app/quorvane.exe
    ;;
esac

scripts/bootstrap.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target quorvane

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'TEXT'
Quorvane is built (build/windows/app/quorvane.exe), but it is a window program and there is
no display here (DISPLAY is not set).
Run this command from a desktop session, or start a virtual display first, for example:
    Xvfb :5 -screen 0 1024x768x24 &
    export DISPLAY=:5
and look at it with a VNC server or take a screenshot (import -window root shot.png).
TEXT
  exit 1
fi

# The build tree's own Wine prefix, made on the first start.
exec build/windows/wine-run.sh build/windows/app/quorvane.exe
