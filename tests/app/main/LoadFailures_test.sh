#!/usr/bin/env bash
# Starts the real program under Xvfb with a window manager on damaged
# pictures and checks that each says why it is not shown, once, in a box
# over the main window; a JPEG cut short is shown without a box.
# Usage: LoadFailures_test.sh PROGRAM TESTDATA [SCREENSHOT_FOLDER]
# Exits 77 (skipped) when Xvfb, openbox, xdotool or convert is missing.
set -u
prog=$(readlink -f "$1")
data=$(readlink -f "$2")
shots=${3:-}
. "$(dirname "$(readlink -f "$0")")/XSession.sh"
need_tools Xvfb openbox xdotool convert
[ -n "$shots" ] && ! command -v import >/dev/null && shots=

mkdir -p "$work/home" "$work/src" && chmod 700 "$work/home"

# The damaged files, made from good ones.
src=$work/src
convert -size 320x240 gradient:navy-gold -quality 90 "$src/good.jpg"
printf 'Ceci n'"'"'est pas une image.\n' >"$src/texte.jpg"
: >"$src/vide.jpg"
# Every header up to the start of scan and its 14-byte header, no data.
sos=$(grep -obUaP '\xff\xda' "$src/good.jpg" | head -n1 | cut -d: -f1)
head -c $((sos + 14)) "$src/good.jpg" >"$src/entetes.jpg"
head -c $(($(stat -c %s "$src/good.jpg") * 6 / 10)) "$src/good.jpg" >"$src/coupee.jpg"
convert -size 320x240 -seed 5 plasma:fractal "$src/good.png"
head -c $(($(stat -c %s "$src/good.png") * 6 / 10)) "$src/good.png" >"$src/coupee.png"
convert -size 320x240 gradient:navy-gold -colors 64 "$src/good.gif"
head -c $(($(stat -c %s "$src/good.gif") * 6 / 10)) "$src/good.gif" >"$src/coupee.gif"
cp "$data/gif/16-colours.gif" "$src/abimee.gif"
printf '\x0f' | dd of="$src/abimee.gif" bs=1 seek=$((0x58)) conv=notrunc status=none
cp "$data/heif/colour.heic" "$src/abimee.heic"
size=$(stat -c %s "$src/abimee.heic")
head -c $((size / 2)) /dev/zero | tr '\0' '\125' | dd of="$src/abimee.heic" bs=1 seek=$((size / 2)) conv=notrunc status=none
cp "$data/webp/colour.webp" "$src/abimee.webp"
size=$(stat -c %s "$src/abimee.webp")
head -c $((size - 30)) /dev/zero | tr '\0' '\125' | dd of="$src/abimee.webp" bs=1 seek=30 conv=notrunc status=none

start_x 1024x768
export IMAFOLIO_TRACE=1

failures=0
fail() { echo "FAIL($case): $*"; failures=$((failures + 1)); }

# The program's visible windows (the main window, and the box when it shows).
windows() { xdotool search --all --onlyvisible --pid "$app_pid" --name "IMAFOLIO" 2>/dev/null | wc -l; }

# Runs the program in a folder holding the given files; expect is the start
# of the one message the box must give, or "" for none.
check() {
  case=$1 expect=$2
  shift 2
  local dir="$work/$case" n
  rm -rf "$dir" && mkdir -p "$dir"
  for f in "$@"; do cp "$src/$f" "$dir/"; done
  (cd "$dir" && exec "$prog") >"$work/app.log" 2>&1 &
  app_pid=$!
  # Up to 20 s for the main window, then 3 s more for a box.
  for _ in $(seq 200); do [ "$(windows)" -ge 1 ] && break; sleep 0.1; done
  [ "$(windows)" -ge 1 ] || { fail "no main window"; kill -9 "$app_pid"; app_pid=; return; }
  for _ in $(seq 30); do [ "$(windows)" -ge 2 ] && break; sleep 0.1; done
  n=$(windows)
  [ -n "$shots" ] && sleep 0.5 && import -window root "$shots/load-$case.png"
  if [ -z "$expect" ]; then
    [ "$n" -eq 1 ] || fail "a box showed for a picture that loads"
  else
    # The box over the window: both are on screen together.
    [ "$n" -eq 2 ] || fail "$n window(s) on screen, not the window and its box"
    xdotool key Return
    sleep 1.5
    [ "$(windows)" -eq 1 ] || fail "a second box showed"
  fi
  local said
  said=$(grep -c '^imafolio-trace: error ' "$work/app.log")
  if [ -z "$expect" ]; then
    # A picture cut short is shown, and its status line says so.
    if [ "$said" -ne 0 ]; then fail "said: $(grep '^imafolio-trace: error ' "$work/app.log")"
    elif ! grep -q '^imafolio-trace: status .*tronquée' "$work/app.log"; then
      fail "status line: $(grep '^imafolio-trace: status ' "$work/app.log" | tail -n1)"
    else echo "ok: $case: shown without a box, $(grep '^imafolio-trace: status ' "$work/app.log" | tail -n1 | cut -d' ' -f3-)"; fi
  elif [ "$said" -ne 1 ]; then
    fail "$said messages: $(grep '^imafolio-trace: error ' "$work/app.log" | tr '\n' '|')"
  elif ! grep -q "^imafolio-trace: error $expect" "$work/app.log"; then
    fail "said $(grep '^imafolio-trace: error ' "$work/app.log"), not $expect"
  else
    echo "ok: $case: $(grep '^imafolio-trace: error ' "$work/app.log" | cut -d' ' -f3-)"
  fi
  kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=
}

check texte "texte.jpg : Erreur JPEG #" texte.jpg
check vide "vide.jpg : Erreur JPEG #" vide.jpg
check entetes "entetes.jpg : Erreur JPEG #" entetes.jpg
check gif "abimee.gif : Image GIF endommagée : " abimee.gif
check heic "abimee.heic : Image HEIF endommagée" abimee.heic
check webp "abimee.webp : Image WebP endommagée." abimee.webp
# The folder's first picture fails, the next one is fine: said once.
check first "abimee.webp : Image WebP endommagée." abimee.webp good.jpg
check coupee "" coupee.jpg
check coupee-png "" coupee.png
check coupee-gif "" coupee.gif

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
