#!/usr/bin/env bash
# Installs what is missing, builds, and starts vardmon on a simulated board (the default demo
# board unless PYXDRV_SIM names another board file).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export PYXDRV_SIM=${PYXDRV_SIM:-$PWD/boards/demo.toml}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TXT'
vardmon needs a display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty).
  - On a desktop: run this command from a terminal of the desktop session.
  - Over ssh: connect with `ssh -X` (X11 forwarding).
  - Headless: start a virtual display and run it there, for example
        xvfb-run -a -s "-screen 0 1024x768x24" scripts/demo.sh
    (Xvfb is installed by this script; view it with a VNC server such as x11vnc if you like).
TXT
  exit 2
fi
exec build/bin/vardmon "$@"
