# Sourced by the test and run scripts: a display and a persistent Wine server for one run,
# both stopped again by wine_session_end (only what this run started).
# Needs WINEPREFIX set.

wine_session_xvfb_pid=""
wine_session_server_pid=""
# Setup steps that restart the Wine server (the CD-ROM drive of the tests) start the new one for
# this session and append its pid to this file, so that wine_session_end stops it as well.
QUORVANE_WINE_SESSION_PIDS=""

wine_session_begin() {
  export WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  if [ -z "${DISPLAY:-}" ]; then
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
    wine_session_xvfb_pid=$!
    local display
    read -r -t 20 display <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$display" ]; then
      echo "could not start Xvfb" >&2
      return 1
    fi
    export DISPLAY=":$display"
  fi
  mkdir -p "$WINEPREFIX"
  QUORVANE_WINE_SESSION_PIDS=$(mktemp)
  export QUORVANE_WINE_SESSION_PIDS
  # -f keeps the server in the foreground of its own job, so its pid is ours to stop; if a
  # server already runs for this prefix, the new one exits at once and is left alone.
  wineserver -f -p </dev/null >/dev/null 2>&1 &
  wine_session_server_pid=$!
  sleep 0.3
  if ! kill -0 "$wine_session_server_pid" 2>/dev/null; then
    wine_session_server_pid=""
  fi
  # The first start creates the prefix; do it once, before anything runs in parallel, and link
  # Wine's own fonts into it, which this Wine does not find by itself (scripts/wine-prefix.sh).
  sh "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX"
  # An existing prefix is brought up to date with the installed Wine.
  wine wineboot.exe </dev/null >/dev/null 2>&1 || true
}

wine_session_end() {
  local restarted=""
  if [ -n "$QUORVANE_WINE_SESSION_PIDS" ] && [ -f "$QUORVANE_WINE_SESSION_PIDS" ]; then
    restarted=$(cat "$QUORVANE_WINE_SESSION_PIDS")
  fi
  if [ -n "$wine_session_server_pid" ] || [ -n "$restarted" ]; then
    # Stops the prefix's server: the session's own, or the one a setup step started for it.
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$wine_session_server_pid" ]; then
    wait "$wine_session_server_pid" 2>/dev/null || true
    wine_session_server_pid=""
  fi
  # A server started by a setup step is no child of this shell: wait until it is gone (or only a
  # zombie that nobody reaps is left), at most ten seconds each.
  local pid tries
  for pid in $restarted; do
    tries=0
    while kill -0 "$pid" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null &&
      [ $tries -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  done
  if [ -n "$QUORVANE_WINE_SESSION_PIDS" ]; then
    rm -f "$QUORVANE_WINE_SESSION_PIDS"
    QUORVANE_WINE_SESSION_PIDS=""
  fi
  if [ -n "$wine_session_xvfb_pid" ]; then
    kill "$wine_session_xvfb_pid" 2>/dev/null || true
    wait "$wine_session_xvfb_pid" 2>/dev/null || true
    wine_session_xvfb_pid=""
  fi
}

# Xvfb runs no window manager, and Wine leaves window frames and captions to one by default;
# undecorated, Wine draws them itself, as Windows would. For screenshots: call after
# wine_session_begin.
wine_session_undecorated() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
}
