# What the tests that drive the real program under Xvfb share; sourced, not
# run. They set app_pid to the program they start.
#   need_tools TOOL...   exit 77 (skipped) when one is missing
#   start_x WxH          a private display with openbox, a private home
#                        ($work/home), the program set to run on it
#   stop_x               the display and its window manager ended
#   window TITLE         waits up to 20 s for a visible window of app_pid
#                        whose title matches, prints its id
# $work is a fresh folder, removed with everything started at exit.

need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
}

work=$(mktemp -d)
xvfb_pid= wm_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" && chmod 700 "$work/home"

start_x() {
  rm -f "$work/display"
  # -displayfd picks a free display number.
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/home"
  export QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY
  openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  sleep 1
}

stop_x() {
  kill "$wm_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  wm_pid= xvfb_pid=
}

window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
