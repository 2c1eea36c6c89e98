# Sourced by the scripts that run Windows programs: a private Wine prefix under the build
# tree, no runtime installers, quiet logs, and a display (Xvfb on a free number when none is
# given). Sets KW_WINE to the 64-bit loader, which in this 64-bit prefix also starts the
# i686 build's programs (through the 32-bit loader of wine32).
: "${KW_ROOT:=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
# One prefix per build folder (ctest passes KW_BINARY_DIR), so that test runs of different
# builds never share, or stop, each other's Wine session.
export WINEPREFIX="${WINEPREFIX:-${KW_BINARY_DIR:-$KW_ROOT/build}/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
export WINEARCH=win64
KW_WINE=/usr/lib/wine/wine64
KW_WINESERVER=/usr/lib/wine/wineserver
[ -x "$KW_WINE" ] || KW_WINE=$(command -v wine64 || command -v wine)

kw_start_xvfb() {
  # Reuses a display that answers; otherwise starts Xvfb on the first free number.
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n=90
  while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  KW_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "wine-env: Xvfb did not start" >&2
  return 1
}

kw_stop_xvfb() {
  if [ -n "${KW_XVFB_PID:-}" ]; then kill "$KW_XVFB_PID" 2>/dev/null || true; fi
}

# The prefix's settings, with the font map's text: a prefix made with other settings gets
# these on its next use.
kw_font_map="$KW_ROOT/report/export/font_map.txt"
kw_prefix_settings="3 $(md5sum < "$kw_font_map" | cut -c1-12)"
# Creates the prefix once: no crash dialogs, and the template and window face names drawn by
# the stand-ins of the font map that the exporters use (report/export/font_map.txt), so that
# Chinese texts draw and text takes the width it takes on Windows (a proportional font for
# a fixed-pitch face makes digits wider and pushes text out of narrow fields).
kw_prepare_prefix() {
  if [ "$(cat "$WINEPREFIX/.kw-ready" 2>/dev/null)" = "$kw_prefix_settings" ]; then return 0; fi
  mkdir -p "$WINEPREFIX"
  [ -f "$WINEPREFIX/system.reg" ] || "$KW_WINE" wineboot -i >/dev/null 2>&1 || true
  local reg="$WINEPREFIX/kw-setup.reg"
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    # Emptied first: a name the map no longer has keeps no stand-in from an earlier run.
    printf '[-HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    local name family path index wine
    while IFS=$'\t' read -r name family path index wine; do
      case $name in '' | '#'* | '*') continue ;; esac
      if [ "$wine" = replace ]; then printf '"%s"="%s"\r\n' "$name" "$family"; fi
    done < "$kw_font_map"
    # A virtual desktop: Wine draws window frames itself, with or without a window manager.
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n'
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="1024x768"\r\n'
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n"ShowCrashDialog"=dword:00000000\r\n'
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\r\n"Auto"="0"\r\n"Debugger"=""\r\n'
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } > "$reg"
  "$KW_WINE" regedit /S "$(winepath_w "$reg")" >/dev/null 2>&1 || "$KW_WINE" regedit /S "$reg" >/dev/null 2>&1
  "${KW_WINESERVER}" -w 2>/dev/null || true
  echo "$kw_prefix_settings" > "$WINEPREFIX/.kw-ready"
}

# Starts one Wine session for the programs that follow: a persistent wineserver (after the
# display exists: window creation fails in a session that started without one), then its
# helper processes (services, devices, the desktop) with their output on /dev/null. Left to
# the first test to start, they would inherit that test's output pipe, and ctest would wait
# for the pipe to close until the test's timeout.
kw_start_wine_session() {
  "$KW_WINESERVER" -p || return 1
  "$KW_WINE" wineboot </dev/null >/dev/null 2>&1
  "$KW_WINE" explorer.exe /desktop=Default,1024x768 </dev/null >/dev/null 2>&1 &
  # The desktop is up once its window exists; the tests find it then.
  local _
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Default - Wine desktop"' && return 0
    sleep 0.2
  done
  return 0
}

winepath_w() { echo "Z:${1//\//\\}"; }

# A Wine session for one script's run: on the display given when it answers, otherwise on a
# private Xvfb display; a Wine session still bound to another display cannot be reused, so
# it is ended first, and ended again by kw_end_session.
kw_begin_session() {
  KW_OWN_DISPLAY=0
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    "$KW_WINESERVER" -k 2>/dev/null || true
    KW_OWN_DISPLAY=1
  fi
  kw_start_xvfb || return 1
  kw_prepare_prefix
}

kw_end_session() {
  if ((${KW_OWN_DISPLAY:-0})); then
    "$KW_WINESERVER" -k 2>/dev/null || true
    kw_stop_xvfb
  fi
}
