#!/usr/bin/env bash
# Starts the real program under Xvfb with a window manager and uses Suppr
# and Annuler as a person would: Suppr moves the picture's file into the
# desktop's trash (a private one under XDG_DATA_HOME) after its
# confirmation and the next picture shows; Ctrl+X then Ctrl+Z, and Ctrl+V
# then Ctrl+Z, bring back the view of before, pixel for pixel.
# Usage: FileCommands_test.sh PROGRAM [SCREENSHOT_FOLDER]
# Exits 77 (skipped) when Xvfb, openbox, xdotool or ImageMagick is missing.
set -u
prog=$(readlink -f "$1")
shots=${2:-}
. "$(dirname "$(readlink -f "$0")")/XSession.sh"
need_tools Xvfb openbox xdotool convert import compare

mkdir -p "$work/home" "$work/pics" "$work/data" && chmod 700 "$work/home"
convert -size 400x300 gradient:red-yellow "$work/pics/a.png"
convert -size 300x400 gradient:navy-white "$work/pics/b.png"
convert -size 200x200 xc:forestgreen "$work/pics/c.png"

start_x 1024x768
export XDG_DATA_HOME="$work/data"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The picture view (at 196, 88 in the window, 576 x 412) as a PNG.
view() {
  sleep 0.7
  import -window "$main" -crop 576x412+196+88 +repage "$work/$1.png"
  [ -n "$shots" ] && cp "$work/$1.png" "$shots/commands-$1.png"
}
same() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]; }
key() {
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool key "$@"
}

(cd "$work/pics" && exec "$prog") >"$work/app.log" 2>&1 &
app_pid=$!
main=$(window "IMAFOLIO") || { echo "FAIL: the main window did not show"; exit 1; }
sleep 1
view a

# Suppr on b.png, answered "Non", then "Oui".
key F3
view b
key Delete
box=$(window "^Confirmation$") || fail "Suppr asked nothing"
[ -n "${box:-}" ] && { xdotool windowactivate --sync "$box" 2>/dev/null; sleep 0.3; xdotool key Escape; }
sleep 0.5
[ -f "$work/pics/b.png" ] || fail "answering Non deleted the file"
key Delete
box=$(window "^Confirmation$") || fail "Suppr asked nothing the second time"
[ -n "${box:-}" ] && { xdotool windowactivate --sync "$box" 2>/dev/null; sleep 0.3; xdotool key Return; }
sleep 1
[ -f "$work/pics/b.png" ] && fail "b.png is still in its folder"
[ -f "$work/data/Trash/files/b.png" ] || fail "b.png is not in the trash"
[ -f "$work/data/Trash/info/b.png.trashinfo" ] || fail "the trash has no info for b.png"
view after-suppr
key F4
view c
same after-suppr c || fail "after Suppr the view is not the next picture, c.png"
echo "ok: Suppr"

# Couper then Annuler; Coller then Annuler.
key F1
view before-cut
key ctrl+x
view cut
same before-cut cut && fail "Couper left the picture on show"
key ctrl+z
view undone
same before-cut undone || fail "Annuler after Couper did not bring the picture back"
key F4
view other
key ctrl+v
view pasted
same other pasted && fail "Coller showed nothing new"
key ctrl+z
view unpasted
same other unpasted || fail "Annuler after Coller did not bring the picture of before back"
echo "ok: Annuler"

kill "$app_pid" 2>/dev/null
wait "$app_pid" 2>/dev/null
app_pid=
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
