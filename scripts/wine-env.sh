# Sourced (`. scripts/wine-env.sh`): sets up wine to run the Windows build's .exe files headless.
#   WINEPREFIX   build-windows/wineprefix, created on first use (~15 s, ~700 MB)
#   WINE         /usr/lib/wine/wine64 (Debian does not put it on PATH)
# and starts a persistent wineserver, warmed up, so each later program starts quickly and wine's
# background services are already running: started later, they would inherit a pipe that a tool
# reads a test program's output through (gtest_discover_tests would wait forever on it).
# wine_env_stop ends that wineserver.
_wine_env_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$_wine_env_root/build-windows/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the programs need neither .NET nor a browser engine.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
unset _wine_env_root

wine_env_start() {
  if [ ! -e "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Without a display no first-run dialog is shown (it would hold the start for ~20 s).
    env -u DISPLAY -u WAYLAND_DISPLAY "$WINE" wineboot --init >/dev/null 2>&1 || return 1
    "$WINESERVER" -w
  fi
  # Exits with 2, leaving things as they are, when this prefix's server is already running (taken
  # as a status here, so a script under set -e that sources this file goes on).
  local status=0
  "$WINESERVER" -p || status=$?
  case $status in 0 | 2) ;; *) return 1 ;; esac
  "$WINE" cmd /c exit >/dev/null 2>&1 </dev/null || return 1
}

wine_env_stop() {
  "$WINESERVER" -k 2>/dev/null || true
}

wine_env_start
