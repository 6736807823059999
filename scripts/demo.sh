#!/usr/bin/env bash
# Installs what is missing, builds, and starts vardmon on a simulated board (the default demo
# board unless PYXDRV_SIM names another board file). Without a display it still builds, shows
# the board's readings with mbsensors, and says how to see the window.
set -euo pipefail
cd "$(dirname "$0")/.."
export PYXDRV_SIM=${PYXDRV_SIM:-$PWD/boards/demo.toml}

# Whether a display can be reached, found before the build so the build's output does not hide
# the answer. A local X display has its socket in /tmp/.X11-unix; a Wayland display has its
# socket in the runtime directory; a display on another host, or a Qt platform named outright,
# is taken as given.
have_display() {
  if [ -n "${QT_QPA_PLATFORM:-}" ]; then
    return 0
  fi
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    case $WAYLAND_DISPLAY in
      /*) [ -S "$WAYLAND_DISPLAY" ] && return 0 ;;
      *) [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY" ] && return 0 ;;
    esac
  fi
  if [ -n "${DISPLAY:-}" ]; then
    case $DISPLAY in
      :*)
        local number=${DISPLAY#:}
        number=${number%%.*}
        [ -S "/tmp/.X11-unix/X$number" ] && return 0
        ;;
      *) return 0 ;;
    esac
  fi
  return 1
}

if have_display; then
  scripts/setup.sh
  exec build/bin/vardmon "$@"
fi

echo "demo: no display (DISPLAY=${DISPLAY:-} WAYLAND_DISPLAY=${WAYLAND_DISPLAY:-}); building," \
  "then showing the board on the command line." >&2
scripts/setup.sh
echo
echo "\$ PYXDRV_SIM=${PYXDRV_SIM#"$PWD"/} build/bin/mbsensors"
build/bin/mbsensors || echo "(mbsensors ended with status $?)"
cat <<'TXT'

This is what vardmon shows on its hardware page. To see its window:
  - Headless: run it on a virtual display (Xvfb is installed by the set-up):
        xvfb-run -a scripts/demo.sh
    and watch it with a VNC server such as x11vnc if you like.
  - Over ssh: connect with `ssh -X` (X11 forwarding) and run scripts/demo.sh again.
  - On a desktop: run scripts/demo.sh from a terminal of the desktop session.
TXT
