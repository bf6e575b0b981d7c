#!/usr/bin/env bash
# Runs a command on a private virtual desktop, as a student's computer has one: an Xvfb display of
# its own with a window manager (openbox), and Qt's and the web engine's own defaults (no platform,
# no engine flags set). The display and the window manager end with the command.
#   bench/on-desktop.sh <command> [arguments...]
# ZUV_DESKTOP_SIZE sets the screen (1920x1080, a laptop's); the command's exit status is kept.
set -euo pipefail

size=${ZUV_DESKTOP_SIZE:-1920x1080}
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
finish() {
  for pid in "$wm_pid" "$xvfb_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to 20 s until `test` passes; fails, with what `process` said in `log`, when it ends first.
wait_for() {
  local what=$1 test=$2 pid=$3 log=$4
  for _ in $(seq 200); do
    eval "$test" && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; echo "on-desktop: $what ended at start" >&2; exit 1; }
    sleep 0.1
  done
  echo "on-desktop: $what was not ready within 20 s" >&2
  exit 1
}

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for Xvfb '[ -s "$work/display" ]' "$xvfb_pid" "$work/xvfb.log"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QTWEBENGINE_CHROMIUM_FLAGS

# The window manager runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for openbox '[ -e "$work/wm-ready" ]' "$wm_pid" "$work/openbox.log"

status=0
"$@" || status=$?
exit "$status"
