#!/bin/bash
# Runs the end-to-end suites with one hidden-window process kept alive for
# their whole run (so no program start waits for Wine's desktop to come and
# go), and ends it afterwards. By hand, name modules or tests to run only those
# (with the prefix's server started, as tools/wine_env.sh's wine_server_start does).
#   run_suites.sh BUILD_DIR [--own-prefix NAME] [--except MODULE,...]
#                 [test_upgrade | test_upgrade.Upgrade.test_x ...]
# --own-prefix NAME: in a prefix of its own, BUILD_DIR/NAME (made when
#   missing), whose server starts here and stops at the end: a second Windows,
#   so that these suites can run beside others that install Orvexa. It uses
#   Wine's null graphics driver whatever the build's prefix uses (an Xvfb
#   display is the build prefix's to start).
# --except: every module but those named (a module added later runs by
#   default, wherever the others are split).
set -uo pipefail
build="$(cd "$1" && pwd)"
shift
prefix_name=""
except=""
while [ $# -gt 0 ]; do
  case "$1" in
    --own-prefix) prefix_name="$2"; shift 2 ;;
    --except) except="$2"; shift 2 ;;
    *) break ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
if [ -n "$prefix_name" ]; then
  source "$here/../../tools/wine_env.sh" "$build" null "$prefix_name"
  wine_prefix_init || exit 1
  wine_server_start || exit 1
  trap 'wine_keep_desktop_stop; wine_server_stop' EXIT
else
  source "$here/../../tools/wine_env.sh" "$build"
  trap wine_keep_desktop_stop EXIT
fi
wine_keep_desktop_start "$build"
export RIZEZUVU_BUILD="${RIZEZUVU_BUILD:-$build}"
export RIZEZUVU_SOURCE="${RIZEZUVU_SOURCE:-$(cd "$here/../.." && pwd)}"
modules=("$@")
if [ -n "$except" ] && [ ${#modules[@]} -eq 0 ]; then
  for file in "$here"/test_*.py; do
    module="$(basename "$file" .py)"
    [[ ",$except," == *",$module,"* ]] || modules+=("$module")
  done
fi
if [ ${#modules[@]} -gt 0 ]; then
  cd "$here" && python3 -m unittest -v "${modules[@]}"
else
  python3 -m unittest discover -s "$here" -p "test_*.py" -v
fi
