#!/usr/bin/env bash
# Each layer under src/ includes only the layers below it. For every folder,
# the folders it must never include; any such include fails the test.
set -u
src=${1:?usage: LayerIncludes.sh SRC_DIR}
declare -A banned=(
  [platform/core]="platform/graphics platform/kinds platform/photo platform/qt pictures pdf report startup export browse cli app thumbnails"
  [platform/graphics]="platform/kinds platform/photo platform/qt pictures pdf report startup export browse cli app thumbnails"
  [platform/kinds]="platform/photo platform/qt pictures pdf report startup export browse cli app thumbnails"
  [platform/qt]="platform/photo pictures pdf report startup export browse cli app thumbnails"
  [platform/photo]="platform/qt pictures pdf report startup export browse cli app thumbnails"
  [pictures]="platform/qt pdf report startup export browse cli app thumbnails"
  [pdf/objects]="platform/graphics platform/kinds platform/photo platform/qt pictures pdf/document report startup export browse cli app thumbnails"
  [pdf/document]="platform/photo platform/qt pictures report startup export browse cli app thumbnails"
  [report]="platform/qt pictures startup export browse cli app thumbnails"
  [startup]="pdf report export browse cli app thumbnails"
  [export]="browse cli app thumbnails"
  [browse]="pictures platform/qt pdf report startup export cli app"
  [cli]="browse app"
  [thumbnails]="platform/qt pictures pdf report startup export browse cli app"
)
bad=0
for dir in "${!banned[@]}"; do
  for other in ${banned[$dir]}; do
    # Files of the folder itself, not of its subfolders that are layers of their own.
    hits=$(find "$src/$dir" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
           xargs -0 grep -Hn "#include \"$other/" 2>/dev/null)
    if [ -n "$hits" ]; then
      echo "$dir must not include $other:"; echo "$hits"; bad=1
    fi
  done
done
# Qt below the window program only in platform/qt.
for dir in platform/core platform/graphics platform/kinds platform/photo pictures pdf report startup export browse cli thumbnails; do
  hits=$(grep -rHn -E '#include <Q|#include <qt' "$src/$dir" --include='*.h' --include='*.cpp' | grep -v "^$src/platform/qt/")
  if [ -n "$hits" ]; then echo "$dir uses Qt:"; echo "$hits"; bad=1; fi
done
[ $bad -eq 0 ] && echo "layers hold"
exit $bad
