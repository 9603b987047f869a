#!/bin/sh
# Maps a host folder as a CD-ROM drive letter in the tests' private Wine prefix, so that drive
# tests walk it the way the application walks a disc: through a letter that GetDriveTypeA
# reports as DRIVE_CDROM.
# Usage: map-cdrom-drive.sh PREFIX WINE_RUN LETTER FOLDER
#   WINE_RUN is the build tree's wine wrapper; LETTER a single letter; FOLDER is created.
set -eu
prefix=$1
wine_run=$2
letter=$(printf '%s' "$3" | tr 'A-Z' 'a-z')
folder=$4

# Wine programs may start the prefix's services, which live as long as the server: none of them
# may keep this step's output open, or the test runner waits for them. Their messages go to a log.
log="$folder.log"
wine_quiet() {
  if ! "$wine_run" "$@" </dev/null >>"$log" 2>&1; then
    echo "failed: $*" >&2
    cat "$log" >&2
    exit 1
  fi
}

mkdir -p "$folder"
: >"$log"
ln -sfn "$folder" "$prefix/dosdevices/$letter:"
wine_quiet reg.exe add 'HKLM\Software\Wine\Drives' /v "$letter:" /t REG_SZ /d cdrom /f

# Wine reports a newly added letter as a CD-ROM drive only once its server has been started
# again; restarting the prefix's services alone is not enough. Nothing else runs in the prefix meanwhile (this is a setup step of
# every Windows test).
export WINEPREFIX="$prefix"
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true

# Inside a test session (scripts/wine-session.sh) the server is meant to persist for the run:
# start the new one for it and leave its pid where wine_session_end stops it. Without a session
# the next Wine program starts a server of its own, as Wine always does.
if [ -n "${QUORVANE_WINE_SESSION_PIDS:-}" ]; then
  wineserver -f -p </dev/null >/dev/null 2>&1 &
  echo $! >>"$QUORVANE_WINE_SESSION_PIDS"
fi
wine_quiet reg.exe query 'HKLM\Software\Wine\Drives' /v "$letter:"
echo "drive $letter: maps $folder as a CD-ROM drive"
