#!/bin/sh
# Runs a test program under Wine at another system DPI, in a Wine prefix of
# its own: Wine takes the DPI from the registry when the prefix's server
# starts, so the prefix that the other tests share cannot change it while
# they run. The prefix is made, set and started again here, and removed at
# the end. Arguments: the DPI, the prefix's folder, the program, then its
# arguments.
set -eu
dpi=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix"
# No Mono or Gecko: the boot would offer to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="

stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
cleanup() {
  stop_server
  rm -rf "$prefix"
}
trap cleanup EXIT
rm -rf "$prefix"
wine wineboot -u >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# As for the shared prefix: without a window manager an unmanaged window is
# hidden and destroyed at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# The next start of the server reads the new DPI.
stop_server
status=0
wine "$@" || status=$?
exit "$status"
