# Sourced by the project's scripts: a throw-away Wine prefix inside the build
# folder, quiet and headless.
#   source tools/wine_env.sh BUILD_DIR [null|xvfb|x11] [PREFIX_NAME]
# null (default): Wine's null graphics driver, no X server at all.
# xvfb: Wine's X11 driver on an Xvfb display started here (for screenshots);
#       unmanaged windows, so closing a window does not stall.
# x11:  Wine's X11 driver on the user's own $DISPLAY, for a person to watch.
# PREFIX_NAME: the prefix's folder in BUILD_DIR (wineprefix unless named): a
# second prefix is a second Windows, with a server and installations of its
# own, so that suites that install Orvexa can run side by side.
wine_build_dir="$(cd "${1:?build folder}" && pwd)"
wine_display_mode="${2:-null}"
export WINEPREFIX="$wine_build_dir/${3:-wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# The loader, named explicitly: with wine32 installed, Debian's "wine" is the
# 32-bit loader (which hands 64-bit programs on to wine64) and the prefix is
# a WoW64 one; without it only wine64 exists. A prefix made by one fails
# under the other, so the prefix records which made it.
# A kernel without 32-bit support can't start the 32-bit loader at all:
# then wine64 alone, and no 32-bit Windows program runs here
# (wine_runs_32bit says so).
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  export WINE=/usr/lib/wine/wine
else
  export WINE=/usr/lib/wine/wine64
fi
wine_runs_32bit() { [ "$WINE" = /usr/lib/wine/wine ]; }
wine_prefix_stamp="loader=$WINE $("$WINE" --version 2>/dev/null)"

# Runs wineboot with the arguments given. Its output is kept out of sight,
# unless Wine can't start: then it starts it once more with Wine's own
# errors shown, and when that fails too, prints them and the exit code.
wine_boot() {
  local log="$wine_build_dir/wineboot.log" code=0
  "$WINE" wineboot "$@" > "$log" 2>&1 || code=$?
  [ "$code" = 0 ] && return 0
  echo "wine_env: Wine could not start in $WINEPREFIX (wineboot $* ended with $code); once more, with its errors shown" >&2
  code=0
  WINEDEBUG=err+all "$WINE" wineboot "$@" > "$log" 2>&1 || code=$?
  if [ "$code" = 0 ]; then echo "wine_env: it started the second time" >&2; return 0; fi
  echo "wine_env: Wine can't start (wineboot ended with $code again); its errors:" >&2
  tail -20 "$log" | sed 's/^/   /' >&2
  echo "   (a missing DLL, status c0000135, is a prefix made half-way: remove $WINEPREFIX and run again)" >&2
  return 1
}

# Every prefix starts as a copy of one that wineboot made, kept beside the
# build folders (build-wineprefix-template) and made again when the loader or
# Wine changes: a prefix booted anew costs 7 to 20 processor-seconds (a WoW64
# one the most), a copy a fraction of one, and the test command makes five.
# Nothing in a new prefix names its own folder (its drive C: is a relative
# link), so a copy is the same Windows as one booted where it lies.
wine_template_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-wineprefix-template"

wine_prefix_copy_template() {
  local made copied=true
  # One maker at a time: the prefixes of a test command are made side by
  # side, and each waits here for the first to have made the template.
  exec {wine_template_lock}> "$wine_template_dir.lock"
  flock "$wine_template_lock"
  if [ "$(cat "$wine_template_dir/.rizezuvu-prefix" 2>/dev/null)" != "$wine_prefix_stamp" ]; then
    rm -rf "$wine_template_dir"
    if ! (export WINEPREFIX="$wine_template_dir" && wine_boot -i && wineserver -w); then
      (export WINEPREFIX="$wine_template_dir" && wineserver -k 2>/dev/null)
      rm -rf "$wine_template_dir"
      exec {wine_template_lock}>&-
      return 1
    fi
    echo "$wine_prefix_stamp" > "$wine_template_dir/.rizezuvu-prefix"
  fi
  # Copied aside, then renamed into place: a copy cut short is never taken
  # for a prefix.
  made="$WINEPREFIX.copying-$$"
  rm -rf "$made" "$WINEPREFIX"
  cp -a "$wine_template_dir" "$made" && mv -T "$made" "$WINEPREFIX" || copied=false
  exec {wine_template_lock}>&-
  $copied || { rm -rf "$made"; echo "wine_env: could not copy $wine_template_dir to $WINEPREFIX" >&2; return 1; }
}

wine_prefix_init() {
  local stamp_file="$WINEPREFIX/.rizezuvu-prefix"
  if [ -f "$WINEPREFIX/system.reg" ] && [ "$(cat "$stamp_file" 2>/dev/null)" != "$wine_prefix_stamp" ]; then
    echo "wine_env: $WINEPREFIX was made by another loader or Wine; making it anew" >&2
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine_prefix_copy_template || return 1
  fi
  # Debian's Wine does not read its own fonts (fonts-wine) from its data
  # folder; without Tahoma and Marlett dialogs fall back to another face and
  # the caption's close box shows a letter. Wine reads the prefix's Fonts folder.
  if [ -d /usr/share/wine/fonts ]; then
    cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  if [ "$wine_display_mode" = xvfb ]; then
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d Y /f >/dev/null 2>&1
  elif [ "$wine_display_mode" = x11 ]; then
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f >/dev/null 2>&1
  else
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  fi
  # The driver choice takes effect once the server has restarted.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# Starts a persistent server and boots the prefix, so nothing started later
# (such as ctest) inherits a server that keeps its output pipes open.
wine_server_start() {
  if [ "$wine_display_mode" = xvfb ]; then
    export DISPLAY=:97
    Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    wine_xvfb_pid=$!
    sleep 1
  fi
  wineserver -p >/dev/null 2>&1
  wine_boot || return 1
}

# Keeps Wine's desktop process up with one hidden window until
# wine_keep_desktop_stop: otherwise every program start waits for the desktop
# to come and go. Returns once the keeper's window is up: a desktop that a
# test's program started first would hold that test's output pipes open for
# as long as the keeper keeps it.
#   wine_keep_desktop_start BUILD_DIR   (the folder holding keep_desktop.exe)
wine_keep_desktop_start() {
  local ready tries tenths
  ready="$(mktemp -u /tmp/rizezuvu-desktop-XXXXXX)"
  # A keeper that ends before its window is up is started again (seen once
  # under load: its window could not be made).
  for tries in 1 2 3; do
    "$WINE" "$1/keep_desktop.exe" "Z:${ready//\//\\}" >/dev/null 2>&1 &
    wine_keeper_pid=$!
    for tenths in $(seq 600); do
      [ -e "$ready" ] && break
      kill -0 "$wine_keeper_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ -e "$ready" ] && break
    kill -0 "$wine_keeper_pid" 2>/dev/null && break
    wait "$wine_keeper_pid" 2>/dev/null || true
    sleep 1
  done
  [ -e "$ready" ] || echo "wine_keep_desktop_start: the desktop keeper never came up" >&2
  rm -f "$ready"
}

wine_keep_desktop_stop() {
  if [ -n "${wine_keeper_pid:-}" ]; then
    kill -9 "$wine_keeper_pid" 2>/dev/null || true
    wait "$wine_keeper_pid" 2>/dev/null || true
    unset wine_keeper_pid
  fi
}

wine_server_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ -n "${wine_xvfb_pid:-}" ]; then
    kill "$wine_xvfb_pid" 2>/dev/null || true
    wait "$wine_xvfb_pid" 2>/dev/null || true
    unset wine_xvfb_pid
  fi
}
