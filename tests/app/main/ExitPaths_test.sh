#!/usr/bin/env bash
# Starts the real program under Xvfb with a window manager, ends it by every
# way a person can, and checks that it exits with status 0 each time.
# Usage: ExitPaths_test.sh PROGRAM [PICTURE_FOLDER]
# Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
set -u
prog=$(readlink -f "$1")
. "$(dirname "$(readlink -f "$0")")/XSession.sh"
need_tools Xvfb openbox xdotool


mkdir -p "$work/pics" "$work/home" && chmod 700 "$work/home"
if [ -n "${2:-}" ]; then
  cp "$2"/* "$work/pics/"
elif command -v convert >/dev/null; then
  convert -size 300x200 gradient:red-yellow "$work/pics/petit.bmp"
fi

# A private display.
start_x 1024x768

failures=0

start() {
  (cd "$work/pics" && exec "$prog") >"$work/app.log" 2>&1 &
  app_pid=$!
  main=$(window "IMAFOLIO") || { echo "FAIL($1): the main window did not show"; return 1; }
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  sleep 0.5
}

# Answers the confirmation with Return (its default button is "Oui").
confirm() {
  local box
  box=$(window "^Confirmation$") || { echo "FAIL($1): no confirmation asked"; return 1; }
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  sleep 0.3
  xdotool key "${2:-Return}"
}

# Waits up to 20 s for the program to end and checks its status.
ends_with_zero() {
  for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "FAIL($1): still running"
    failures=$((failures + 1))
    return
  fi
  wait "$app_pid"
  local rc=$?
  app_pid=
  if [ "$rc" -ne 0 ]; then
    echo "FAIL($1): exit status $rc"
    cat "$work/app.log"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

# Alt+X, answered "Non" first: the program stays; then "Oui".
if start alt-x; then
  xdotool key alt+x
  if confirm alt-x Escape; then
    sleep 0.5
    if kill -0 "$app_pid" 2>/dev/null; then
      xdotool windowactivate --sync "$main" 2>/dev/null || true
      xdotool key alt+x
      confirm alt-x && ends_with_zero "Alt+X"
    else
      echo "FAIL(alt-x): answering Non ended the program"; failures=$((failures + 1))
    fi
  else failures=$((failures + 1)); fi
else failures=$((failures + 1)); fi

# The context menu of the picture view: its last item is " Quitter".
if start menu; then
  # The picture view sits at (196, 88) in the window, 576 x 412.
  xdotool mousemove --window "$main" 484 294 click 3
  sleep 0.7
  xdotool key Up Return
  confirm menu && ends_with_zero "menu Quitter" || failures=$((failures + 1))
else failures=$((failures + 1)); fi

# The "Quitter" button of the bottom banner.
if start button; then
  xdotool mousemove --window "$main" 548 557 click 1
  confirm button && ends_with_zero "button Quitter" || failures=$((failures + 1))
else failures=$((failures + 1)); fi

# The window manager's close (Alt+F4 in openbox): no confirmation.
if start wm-close; then
  xdotool key alt+F4
  ends_with_zero "window manager close"
else failures=$((failures + 1)); fi

[ "$failures" -eq 0 ] || { echo "$failures exit path(s) failed"; exit 1; }
