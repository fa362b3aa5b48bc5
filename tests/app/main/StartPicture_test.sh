#!/usr/bin/env bash
# The picture the program is started with (as the desktop entry opens a
# file) is the one decoded first and the first one shown: no decode of the
# folder's first file comes before it. Checked through the program's trace
# lines (IMAFOLIO_TRACE=1): `decode NAME` as each decode starts, `state`
# as the window's state changes.
# Usage: StartPicture_test.sh PROGRAM
# Exits 77 (skipped) when Xvfb, openbox, xdotool or ImageMagick is missing.
set -u
prog=$(readlink -f "$1")
. "$(dirname "$(readlink -f "$0")")/XSession.sh"
need_tools Xvfb openbox xdotool convert

mkdir -p "$work/pics" "$work/elsewhere"
# Big enough that a decode of the first file would still be under way.
convert -size 2400x1600 plasma:fractal -seed 3 "$work/pics/a-premier.png"
convert -size 2400x1600 plasma:fractal -seed 4 -quality 90 "$work/pics/b-milieu.jpg"
convert -size 800x600 gradient:red-blue "$work/pics/c-dernier.bmp"
# A picture the file list leaves out (no extension, read by its content):
# opened as Ouvrir opens one.
convert -size 300x200 gradient:white-green "bmp:$work/pics/sans-extension"

start_x 1280x1024
export IMAFOLIO_TRACE=1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# The first state line that names a picture (the window may show empty
# before), and the first decode line.
first_state() { grep -m1 '^imafolio-trace: state file=[^ ]' "$work/app.log"; }
first_decode() { sed -n 's/^imafolio-trace: decode //p' "$work/app.log" | head -n1; }

# run DIR EXPECTED ARGS...: starts the program in DIR with ARGS, waits for a
# state line showing a picture, then checks it names EXPECTED and that the
# first decode was $decode's (none for a picture the list leaves out: the
# window reads that one itself).
run() {
  local dir=$1 expected=$2
  shift 2
  rm -f "$work/app.log"
  (cd "$dir" && exec "$prog" "$@") >"$work/app.log" 2>&1 &
  app_pid=$!
  local line=
  for _ in $(seq 200); do
    line=$(first_state)
    [ -n "$line" ] && break
    sleep 0.1
  done
  # The neighbours' decodes, after the first paint, are not looked at.
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=
  local label="start with ${*:-no picture}"
  if [ -z "$line" ]; then
    fail "$label: no picture was ever shown"
    sed -n 1,20p "$work/app.log"
    return
  fi
  case "$line" in
    *"file=$expected "*) ok "$label: the first picture shown is $expected" ;;
    *) fail "$label: the first picture shown: '$line'" ;;
  esac
  local seen
  seen=$(first_decode)
  if [ "$seen" = "$decode" ]; then
    ok "$label: first decode '${seen}'"
  else
    fail "$label: first decode '${seen}', expected '${decode}'"
  fi
}

decode=b-milieu.jpg run "$work/pics" b-milieu.jpg b-milieu.jpg
decode=c-dernier.bmp run "$work/elsewhere" c-dernier.bmp "$work/pics/c-dernier.bmp"
decode= run "$work/pics" sans-extension sans-extension
# Without a picture, the folder's first file, as ever.
decode=a-premier.png run "$work/pics" a-premier.png

stop_x
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
