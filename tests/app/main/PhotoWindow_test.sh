#!/usr/bin/env bash
# Drives the real program under Xvfb with a window manager as a person looks
# at photos: resize and maximise, 100 %, zoom by keys and wheel, drag, turn,
# full screen, browsing, pages, and the window remembered at the next start. Each
# step is checked through the program's state lines (IMAFOLIO_TRACE=1) and
# the 100 % view against the file's own pixels in a screenshot.
# Usage: PhotoWindow_test.sh PROGRAM
# Exits 77 (skipped) when Xvfb, openbox, xdotool or ImageMagick is missing.
set -u
prog=$(readlink -f "$1")
. "$(dirname "$(readlink -f "$0")")/XSession.sh"
need_tools Xvfb openbox xdotool xwininfo convert compare import


mkdir -p "$work/pics" "$work/home" && chmod 700 "$work/home"
convert -size 3000x2000 -seed 5 plasma:fractal -quality 92 "$work/pics/photo.jpg"
convert -size 300x200 gradient:red-yellow "$work/pics/petit.bmp"
convert -size 400x600 gradient:white-blue "$work/pics/rond.png"

start_x 1920x1080
export IMAFOLIO_TRACE=1
unset QT_SCALE_FACTOR

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# The last state line, and one of its fields.
state() { grep '^imafolio-trace: state ' "$work/app.log" | tail -n1; }
field() { state | sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
# Waits up to 10 s for the last state line to match an extended regex.
wait_state() {
  for _ in $(seq 100); do
    state | grep -Eq "$1" && return 0
    sleep 0.1
  done
  echo "  last state: $(state)"
  return 1
}
# drawn=X,Y,WxH as four numbers.
drawn() { field drawn | tr ',x' '  '; }


start() {
  (cd "$1" && shift && exec "$prog" "$@") >"$work/app.log" 2>&1 &
  app_pid=$!
  main=$(window "IMAFOLIO") || { fail "the main window did not show"; return 1; }
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  sleep 0.5
}

# Where the picture view sits in the window's client area at width W.
view_origin() {
  local lw=$((($1 - 792) / 6))
  [ "$lw" -gt 148 ] && lw=148
  echo "$((196 + lw)) 88"
}

start "$work/pics" photo.jpg || exit 1

# At start-up: the design size, the picture fitted as the display rule says.
if wait_state 'file=photo.jpg index=2/3 .* zoom=19\.2 rotation=0 window=792x593 view=576x412 drawn=0,14,576x384'; then
  ok "start-up fitted"
else fail "start-up state"; fi
case "$(xdotool getwindowname "$main")" in
  "photo.jpg — IMAFOLIO") ok "title" ;;
  *) fail "title is '$(xdotool getwindowname "$main")'" ;;
esac

# Resized: the view takes the growth, the picture is fitted again.
xdotool windowsize "$main" 1400 900
if wait_state 'window=1400x900 '; then
  read -r x y w h <<<"$(drawn)"
  if [ "$w" -gt 576 ] && [ "$w" -le 3000 ] && [ $((w * 2)) -ge $((h * 3 - 3)) ] && [ $((w * 2)) -le $((h * 3 + 3)) ]; then
    ok "resized: drawn ${w}x${h}"
  else fail "resized: drawn $(field drawn)"; fi
else fail "resize"; fi

# Maximised with the window manager (a double click on the title bar).
ay=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left Y: *//p')
ax=$(xwininfo -id "$main" | sed -n 's/.*Absolute upper-left X: *//p')
xdotool mousemove $((ax + 300)) $((ay - 8)) click --repeat 2 --delay 80 1
if wait_state 'window=1920x'; then
  read -r x y w h <<<"$(drawn)"
  vw=$(field view | cut -dx -f1)
  vh=$(field view | cut -dx -f2)
  if [ "$w" -gt 1000 ] && [ "$w" -le "$vw" ] && [ "$h" -le "$vh" ] && [ "$w" -le 3000 ]; then
    ok "maximised: drawn ${w}x${h} in ${vw}x${vh}"
  else fail "maximised: $(state)"; fi
else fail "maximise"; fi
win_w=$(field window | cut -dx -f1)

# 1: the picture's own pixels.
xdotool key 1
if wait_state 'zoom=100 rotation=0 .* drawn=-?[0-9]+,-?[0-9]+,3000x2000'; then
  ok "1 gives 100 %"
  read -r x y w h <<<"$(drawn)"
  read -r ox oy <<<"$(view_origin "$win_w")"
  # A crop at the middle of the view, against the same crop of the file.
  vx=400 vy=300
  same=
  for _ in $(seq 20); do
    sleep 0.5
    import -window "$main" "$work/shot.png" 2>/dev/null || continue
    convert "$work/shot.png" -crop "120x90+$((ox + vx))+$((oy + vy))" +repage "$work/shown.png"
    convert "$work/pics/photo.jpg" -crop "120x90+$((vx - x))+$((vy - y))" +repage "$work/file.png"
    ae=$(compare -metric AE -fuzz 2% "$work/shown.png" "$work/file.png" null: 2>&1)
    [ "${ae%% *}" = 0 ] && { same=1; break; }
  done
  [ -n "$same" ] && ok "100 % shows the file's pixels" || fail "100 % crop differs in $ae pixels"
else fail "1 -> 100 %"; fi

# + and -, by steps of 1.25.
xdotool key plus
wait_state 'zoom=125 ' && ok "+ zooms in" || fail "+"
xdotool key minus
xdotool key minus
wait_state 'zoom=80 ' && ok "- zooms out" || fail "-"

# The wheel over the picture, around the pointer; then down to fit.
read -r ox oy <<<"$(view_origin "$win_w")"
xdotool mousemove --window "$main" $((ox + 300)) $((oy + 200))
xdotool click 4
wait_state 'zoom=100 ' && ok "wheel zooms in" || fail "wheel up"
xdotool click --repeat 12 --delay 30 5
if wait_state 'zoom=[0-9.]+ rotation=0 .* drawn=[0-9]+,[0-9]+,'; then
  read -r x y w h <<<"$(drawn)"
  [ "$w" -le 3000 ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && ok "wheel down to fit" || fail "wheel down: $(state)"
else fail "wheel down"; fi

# A drag pans the picture at 100 %.
xdotool key 1
wait_state 'zoom=100 ' || fail "1 again"
read -r x0 y0 w h <<<"$(drawn)"
xdotool mousemove --window "$main" $((ox + 600)) $((oy + 400)) mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --window "$main" $((ox + 600 - 20 * i)) $((oy + 400 - 10 * i))
  sleep 0.03
done
xdotool mouseup 1
if wait_state "drawn=$((x0 - 200)),$((y0 - 100)),3000x2000"; then ok "drag pans"; else fail "drag"; fi

# R turns a quarter clockwise, fitted again; Shift+R back.
xdotool key r
if wait_state 'rotation=90 '; then
  read -r x y w h <<<"$(drawn)"
  [ "$h" -gt "$w" ] && ok "R turns" || fail "R: $(state)"
else fail "R"; fi
import -window root "$work/turned.png" 2>/dev/null
xdotool key shift+r
wait_state 'rotation=0 ' && ok "Shift+R turns back" || fail "Shift+R"

# F11: full screen, with its own zoom; F11 again comes back.
xdotool key F11
if wait_state 'window=1920x1080 view=1900x1060 '; then
  ok "F11 full screen"
  xdotool key 1
  wait_state 'zoom=100 .*window=1920x1080 ' && ok "1 in full screen" || fail "1 in full screen"
  xdotool key F11
  wait_state "window=${win_w}x[0-9]+ view=[0-9]+x[0-9]+ " && ok "F11 back" || fail "F11 back"
else fail "F11"; fi

# Browsing shows the next picture fitted and upright.
xdotool key 1
xdotool key F3
wait_state 'file=rond.png index=3/3 page=1/1 zoom=100 rotation=0 ' && ok "F3 browses, fitted" || fail "F3"

xdotool key alt+x
box=$(window "^Confirmation$") && xdotool windowactivate --sync "$box" 2>/dev/null; sleep 0.3
xdotool key Return
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "still running after Quitter"; else
  wait "$app_pid"; rc=$?; app_pid=
  [ "$rc" -eq 0 ] && ok "exit 0" || fail "exit status $rc"
fi

# The next start without a place: the folder and the maximised window come back.
conf="$XDG_CONFIG_HOME/imafolio/imafolio.conf"
grep -q '^maximised=true' "$conf" 2>/dev/null && ok "settings written" || fail "no settings in $conf"
start "$work" || exit 1
wait_state 'file=petit.bmp index=1/3 .*window=1920x' && ok "folder and maximised state remembered" || fail "restart"
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=
# A folder given on the command line wins; a remembered folder gone falls back.
rm -rf "$work/pics"
mkdir -p "$work/other" && convert -size 64x48 xc:green "$work/other/vert.png"
start "$work/other" || exit 1
wait_state 'file=vert.png index=1/1 ' && ok "gone folder falls back to the current one" || fail "gone folder"
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=

# A TIFF of three pages: PgDn and PgUp step through them, named in the state.
mkdir -p "$work/tiff"
convert -size 120x80 xc:red xc:green -size 90x60 xc:blue "$work/tiff/pages.tif"
start "$work/tiff" pages.tif || exit 1
if wait_state 'file=pages.tif index=1/1 page=1/3 .* drawn=[0-9]+,[0-9]+,120x80'; then
  xdotool key Next
  wait_state 'file=pages.tif index=1/1 page=2/3 ' && ok "PgDn shows page 2" || fail "PgDn"
  xdotool key Next
  wait_state 'page=3/3 .* drawn=[0-9]+,[0-9]+,90x60' && ok "PgDn shows page 3" || fail "PgDn to 3"
  xdotool key Prior
  wait_state 'page=2/3 ' && ok "PgUp" || fail "PgUp"
else fail "a TIFF of three pages"; fi
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=

# At a scale factor of 2 on a screen twice as dense: fitted in device
# pixels, and 100 % puts one picture pixel on one device pixel.
stop_x
start_x 3840x2160
rm -rf "$XDG_CONFIG_HOME"
convert -size 3000x2000 -seed 9 plasma:fractal -quality 92 "$work/other/grand.jpg"
export QT_SCALE_FACTOR=2
start "$work/other" grand.jpg || exit 1
if wait_state 'file=grand.jpg .* zoom=38\.4 rotation=0 window=792x593 view=576x412 drawn=0,14,576x384'; then
  ok "scale 2: fitted in device pixels"
else fail "scale 2 start-up"; fi
xdotool key 1
if wait_state 'zoom=100 .* drawn=-?[0-9]+,-?[0-9]+,1500x1000'; then
  read -r x y w h <<<"$(drawn)"
  same=
  for _ in $(seq 20); do
    sleep 0.5
    import -window "$main" "$work/shot.png" 2>/dev/null || continue
    # Device pixels: the view at (196, 88) logical, a crop at (200, 150) in it.
    convert "$work/shot.png" -crop "160x120+$((2 * (196 + 200)))+$((2 * (88 + 150)))" +repage "$work/shown.png"
    convert "$work/other/grand.jpg" -crop "160x120+$((2 * (200 - x)))+$((2 * (150 - y)))" +repage "$work/file.png"
    ae=$(compare -metric AE -fuzz 2% "$work/shown.png" "$work/file.png" null: 2>&1)
    [ "${ae%% *}" = 0 ] && { same=1; break; }
  done
  [ -n "$same" ] && ok "scale 2: 100 % is one picture pixel per device pixel" || fail "scale 2: crop differs in $ae pixels"
else fail "scale 2: 1 -> 100 %"; fi
kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; app_pid=
unset QT_SCALE_FACTOR

[ "$failures" -eq 0 ] || { echo "$failures step(s) failed"; exit 1; }
echo "all steps passed"
