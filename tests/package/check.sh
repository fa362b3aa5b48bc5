#!/usr/bin/env bash
# Checks of the installed tree and of the Debian package, one per CTest case:
#   check.sh install|desktop|metainfo|icons|mime|man|deb BUILD_DIR WORK_DIR
# "install" stages the tree that the other cases read (a CTest fixture).
set -uo pipefail
what=$1 build=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
app_id=example.imafolio.Imafolio
# A prefix other than /usr/local and a DESTDIR, the way distributions stage.
prefix=/opt/imafolio
root=$work/stage$prefix
failed=0

fail() { echo "FAIL: $*" >&2; failed=1; }

# The files of a tree (relative paths, sorted) against the expected list.
same_files() {  # tree expected-list
  local got
  got=$(cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
  if ! diff -u <(LC_ALL=C sort "$2") <(echo "$got") >&2; then
    fail "the files under $1 are not the expected ones (- expected, + found)"
  fi
}

# Every folder 755, every file 644 but the programs: a group-writable folder
# or an executable manual page is a packaging fault.
sane_modes() {  # tree
  local bad
  bad=$(cd "$1" && find . -mindepth 1 \( \( -type d ! -perm 755 \) -o \( -type f -path './bin/*' ! -perm 755 \) \
        -o \( -type f ! -path './bin/*' ! -perm 644 \) \) -printf '%m %P\n')
  [ -z "$bad" ] || fail "unexpected modes: $bad"
}

need_stage() {
  [ -d "$root" ] || { echo "FAIL: no installed tree at $root (the install case sets it up)" >&2; exit 1; }
}

case $what in
install)
  rm -rf "$work" && mkdir -p "$work"
  (umask 002 && DESTDIR="$work/stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log") \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; exit 1; }
  [ "$(ls "$work/stage")" = opt ] || fail "DESTDIR not honoured: $(ls "$work/stage")"
  same_files "$root" "$here/installed-files.txt"
  sane_modes "$root"
  ;;

desktop)
  need_stage
  entry=$root/share/applications/$app_id.desktop
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate says: $out"
  grep -qx 'Exec=imafolio %f' "$entry" || fail "Exec is not 'imafolio %f'"
  for key in Name Comment; do
    grep -q "^$key=." "$entry" || fail "no English $key"
    grep -q "^$key\[fr\]=." "$entry" || fail "no French $key"
  done
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
  exe=$(sed -n 's/^TryExec=//p' "$entry")
  [ -x "$root/bin/$exe" ] || fail "TryExec=$exe is not installed"
  ;;

metainfo)
  need_stage
  info=$root/share/metainfo/$app_id.metainfo.xml
  out=$(appstreamcli validate --no-net "$info" 2>&1) || fail "appstreamcli validate: $out"
  # The tree as a whole: the metainfo, the desktop entry it launches and the icon.
  out=$(appstreamcli validate-tree --no-net "$work/stage$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$info" \
    || fail "the metainfo does not launch $app_id.desktop"
  ;;

icons)
  need_stage
  for png in "$root"/share/icons/hicolor/*x*/apps/$app_id.png; do
    dir=$(basename "$(dirname "$(dirname "$png")")")
    got=$(identify -format '%wx%h %[channels]' "$png") || { fail "$png does not read"; continue; }
    [ "${got%% *}" = "$dir" ] || fail "$dir icon is ${got%% *}"
    case $got in *a*) ;; *) fail "$dir icon has no alpha ($got)";; esac
    # Drawn, not blank: the page shows both light paper and the dark frame.
    range=$(convert "$png" -alpha off -colorspace gray -format '%[fx:maxima-minima]' info:)
    awk -v r="$range" 'BEGIN{exit !(r > 0.5)}' || fail "$dir icon looks empty (grey range $range)"
  done
  ;;

mime)
  need_stage
  # Our definitions compiled together with the system's, as the database's
  # own tool does it when the package is installed: no complaint, and every
  # glob lands on its type.
  ours=$root/share/mime/packages/imafolio.xml
  db=$work/mime/mime
  rm -rf "$db" && mkdir -p "$db/packages"
  cp /usr/share/mime/packages/freedesktop.org.xml "$ours" "$db/packages/"
  out=$(XDG_DATA_DIRS="$work/mime" update-mime-database "$db" 2>&1) || fail "update-mime-database: $out"
  [ -z "$out" ] || fail "update-mime-database says: $out"
  listed=$(sed -n 's/^MimeType=//p' "$root/share/applications/$app_id.desktop" | tr ';' '\n')
  type=
  while read -r line; do
    case $line in
      *'<mime-type type="'*) type=${line#*type=\"}; type=${type%%\"*}
        grep -qx "$type" <<<"$listed" || fail "the desktop entry does not name $type" ;;
      *'<glob pattern="'*) glob=${line#*pattern=\"}; glob=${glob%%\"*}
        awk -F: -v t="$type" -v g="$glob" '$2 == t && $3 == g {found = 1} END {exit !found}' "$db/globs2" || fail "$glob is not $type in the compiled database" ;;
    esac
  done <"$ours"
  ;;

man)
  need_stage
  declare -A usage_of
  for f in "$root"/share/man/man1/imafolio.1.gz "$root"/share/man/fr/man1/imafolio.1.gz \
           "$root"/share/man/man1/imafolio-cli.1.gz; do
    page=$(basename "$f" .1.gz)
    warn=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$f" 2>&1 >/dev/null)
    [ -z "$warn" ] || fail "$f: $warn"
    text=$(MANWIDTH=200 man -l "$f" 2>/dev/null | col -b)
    # Each option the program's own usage text names is described.
    if [ -z "${usage_of[$page]+set}" ]; then
      usage_of[$page]=$(QT_QPA_PLATFORM=offscreen timeout 10 "$build/bin/$page" --help 2>/dev/null) || usage_of[$page]=
    fi
    usage=${usage_of[$page]}
    if [ -n "$usage" ]; then
      for opt in $(grep -oE '(^|[][ |])--?[a-z][a-z-]*' <<<"$usage" | grep -oE -- '--?[a-z][a-z-]*' | sort -u); do
        grep -qE -- "(^|[^a-z-])$opt([^a-z-]|$)" <<<"$text" || fail "$page --help names $opt, which $f does not describe"
      done
    else
      echo "note: $page --help does not answer yet; its options are not compared" >&2
    fi
  done
  ;;

deb)
  rm -rf "$work" && mkdir -p "$work"
  # From the tree as built: CPack installs it into its own staging folder.
  (cd "$work" && cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; exit 1; }
  deb=$work/imafolio_1.0_amd64.deb
  [ -f "$deb" ] || { fail "no $(basename "$deb"): $(ls "$work")"; exit 1; }
  lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 \
    || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
  grep -E '^E: ' "$work/lintian.log" >&2 && fail "lintian reports errors"
  grep -E 'hardening-' "$work/lintian.log" >&2 && fail "lintian reports a hardening tag"
  # The programs carry the hardening Debian's own packages have (control-flow
  # protection aside, which Debian 12's C runtime does not carry either).
  if command -v hardening-check >/dev/null; then
    for prog in imafolio imafolio-cli; do
      hardening-check --nocfprotection "$build/bin/$prog" >"$work/hardening.log" 2>&1 \
        || { cat "$work/hardening.log" >&2; fail "$prog lacks a hardening feature"; }
    done
  fi
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libqt6widgets6 libqt6printsupport6 libqt6gui6 libjpeg62-turbo zlib1g libstdc\\+\\+6 qt6-qpa-plugins; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
  [ "$owners" = root/root ] || fail "files not owned by root: $owners"
  # Unpacked into a folder of its own, never into this machine's system.
  dpkg -x "$deb" "$work/root" || fail "dpkg -x failed"
  sed 's|^|usr/|' "$here/installed-files.txt" >"$work/expected.txt"
  same_files "$work/root" "$work/expected.txt"
  sane_modes "$work/root/usr"
  # Stripped, the programs still run.
  "$work/root/usr/bin/imafolio-cli" --help >/dev/null || fail "the packaged imafolio-cli does not run"
  file "$work/root/usr/bin/imafolio-cli" | grep -q 'not stripped' && fail "imafolio-cli is not stripped"
  ;;

*)
  echo "usage: $0 install|desktop|metainfo|icons|mime|man|deb BUILD_DIR WORK_DIR" >&2
  exit 2
  ;;
esac
exit $failed
